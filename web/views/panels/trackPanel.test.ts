import { model } from '@coderline/alphatab';
import { describe, expect, it } from 'vitest';
import { relinkScore } from '../../document/model';
import { addTrackAt } from '../../document/ops/tracks';
import { at, perform, scoreOf } from '../../document/testkit';
import { gmProgramNames, instrumentChoices, instrumentLabel } from './gmPrograms';
import { RUN_BARS, cellCursor, cellTitle, fillTable, followScroll, markerList, panTitle, runsOf, trackLabel } from './trackPanel';

describe('the bar overview', () => {
  it('shows a bar of rests that fills it as empty, but flags rests that are too short or too long', () => {
    const score = scoreOf([
      ['_'], // the empty bar of a new score
      ['1'], // a whole rest
      ['2', '2'], // rests filling it
      ['2'], // a rest, too short
      ['1', '4'], // rests, too long
      ['4 3s1'], // a note, too short
      ['1 3s1'], // full
      ['1 3s1', '4 5s2'], // too long
    ]);
    const fills = fillTable(score)[0];
    expect(fills).toEqual(['empty', 'empty', 'empty', 'short', 'over', 'short', 'full', 'over']);
    expect(fills.map((f, bar) => cellTitle(0, bar, f)).slice(2, 5)).toEqual([
      'Track 1, bar 3',
      'Track 1, bar 4 - too short',
      'Track 1, bar 5 - too long',
    ]);
  });

  it('cuts a row into runs and hands on each run whose values did not change', () => {
    const row = Array.from({ length: 2 * RUN_BARS + 5 }, (_, i) => (i % 3 === 0 ? 'full' : 'empty'));
    const first = runsOf(row);
    expect(first.map((r) => r.length)).toEqual([RUN_BARS, RUN_BARS, 5]);
    expect(first.flat()).toEqual(row);
    // one bar changed, one bar added: only the runs holding them are new
    const next = [...row, 'short'];
    next[RUN_BARS + 1] = 'over';
    const second = runsOf(next, first);
    expect(second.flat()).toEqual(next);
    expect(second.map((r, i) => r === first[i])).toEqual([true, false, false]);
    // fewer bars: the shorter last run is new, the others are kept
    const third = runsOf(next.slice(0, RUN_BARS + 3), second);
    expect(third.map((r, i) => r === second[i])).toEqual([true, false]);
  });

  it('lists the markers with their text, else their letter, else a dot, each up to the next', () => {
    const score = scoreOf(Array.from({ length: 10 }, () => ['_']));
    const section = (bar: number, text: string, marker: string) => {
      const s = new model.Section();
      s.text = text;
      s.marker = marker;
      score.masterBars[bar].section = s;
    };
    section(1, 'Intro', 'A');
    section(4, '', 'B');
    section(7, '', '');
    expect(markerList(score)).toEqual([
      { bar: 1, text: 'Intro', span: 3 },
      { bar: 4, text: 'B', span: 3 },
      { bar: 7, text: '•', span: 3 },
    ]);
    expect(markerList(scoreOf([['_']]))).toEqual([]);
  });

  it('puts the cursor on the first beat of a clicked cell: its own string on its track, else the top string', () => {
    const score = scoreOf([['4 0s1', '4 0s1'], ['4 0s1', '4 0s1']]);
    perform(score, at(0, 0), addTrackAt({ name: 'Bass', tuning: [43, 38, 33, 28] }, 1));
    relinkScore(score);
    const cursor = { track: 0, bar: 0, beat: 1, string: 2 };
    expect(cellCursor(score, cursor, 0, 1)).toEqual({ track: 0, bar: 1, beat: 0, string: 2 });
    expect(cellCursor(score, cursor, 1, 1)).toEqual({ track: 1, bar: 1, beat: 0, string: 4 });
    // a track without strings still gets a string to clamp
    score.tracks[1].staves[0].stringTuning = new model.Tuning('', [], false);
    expect(cellCursor(score, cursor, 1, 0).string).toBe(1);
  });

  it.each([
    ['wholly visible: no scroll', 0, 300, 30, 600, null],
    ['at the right edge exactly', 0, 570, 30, 600, null],
    ['past the right edge: a third of the way in', 0, 600, 30, 600, 400],
    ['left of the view', 900, 300, 30, 600, 100],
    ['near the start never below 0', 900, 60, 30, 600, 0],
  ])('keeps the followed bar in view: %s', (_name, scroll, x, cell, visible, result) => {
    expect(followScroll(scroll, x, cell, visible)).toBe(result);
  });
});

describe('the mixer rows', () => {
  it('name an unnamed track by its number and read the pan from −8 to 8', () => {
    const score = scoreOf([['_']]);
    score.tracks[0].name = '';
    expect(trackLabel(score.tracks[0])).toBe('Track 1');
    score.tracks[0].name = 'Lead';
    expect(trackLabel(score.tracks[0])).toBe('Lead');
    expect([0, 8, 16].map(panTitle)).toEqual(['Pan -8', 'Pan 0', 'Pan 8']);
  });

  it('list the 128 instruments by number from 001 and name', () => {
    expect(gmProgramNames).toHaveLength(128);
    expect(instrumentChoices).toHaveLength(128);
    expect([0, 25, 33, 127].map(instrumentLabel)).toEqual([
      '001 Acoustic Grand Piano',
      '026 Steel Guitar',
      '034 Fingered Bass',
      '128 Gunshot',
    ]);
    expect(instrumentChoices.every((c, i) => c.value === i)).toBe(true);
  });
});
