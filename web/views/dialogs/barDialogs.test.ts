import { model } from '@coderline/alphatab';
import { describe, expect, it } from 'vitest';
import { makeBarClip } from '../../document/clipboard';
import { perform, at, scoreOf, setBeats } from '../../document/testkit';
import { addTrackAt } from '../../document/ops/tracks';
import { relinkScore } from '../../document/model';
import { withEnding } from './AlternateEndingsDialog';
import { barFindings, findingText, listedFindings } from './BarCheckDialog';
import { barRange, copiedBarsText } from './BarRangeDialog';
import { withCurrent } from './choices';
import { dialogTable } from './DialogHost';
import { keyLabel } from './KeySignatureDialog';
import { pasteSummary } from './PasteBarsDialog';

describe('the bar dialogs in the host', () => {
  it('are shown for their ids', () => {
    for (const id of ['copyBars', 'cutBars', 'clearBars', 'pasteBars', 'timeSig', 'keySig', 'altEndings', 'barCheck'] as const)
      expect(dialogTable[id], id).not.toBeNull();
  });
});

describe('the bar range', () => {
  it.each([
    [4, 4, 8, [3, 3]],
    [5, 3, 8, [2, 4]],
    [3, 5, 8, [2, 4]],
    [0, 9, 8, [0, 7]],
    [1, 8, 8, [0, 7]],
  ])('from %i to %i in %i bars is bars %j counted from 0', (a, b, count, range) => {
    expect(barRange(a, b, count)).toEqual(range);
  });

  it('is named on the status line after a copy', () => {
    expect(copiedBarsText(2, 4, true)).toBe('Copied bars 3–5 (all tracks)');
    expect(copiedBarsText(3, 3, false)).toBe('Copied bars 4–4 (active track)');
  });

  it('of a clip is summed up in the paste dialog', () => {
    const score = scoreOf([['_'], ['_'], ['_']]);
    expect(pasteSummary(makeBarClip(score, 0, 1, null), 4)).toBe('2 bar(s) of all tracks at bar 5.');
    expect(pasteSummary(makeBarClip(score, 2, 2, 0), 0)).toBe('1 bar(s) of one track at bar 1.');
  });
});

describe('the bar settings', () => {
  it('list the fifteen keys from seven flats to seven sharps by their major names', () => {
    expect(Array.from({ length: 15 }, (_, i) => keyLabel(i - 7))).toEqual([
      'C♭ (7♭)', 'G♭ (6♭)', 'D♭ (5♭)', 'A♭ (4♭)', 'E♭ (3♭)', 'B♭ (2♭)', 'F (1♭)', 'C (no accidentals)',
      'G (1♯)', 'D (2♯)', 'A (3♯)', 'E (4♯)', 'B (5♯)', 'F♯ (6♯)', 'C♯ (7♯)',
    ]);
  });

  it('tick and untick one ending at a time, leaving the other bits', () => {
    expect(withEnding(withEnding(0, 1, true), 3, true)).toBe(5);
    expect(withEnding(5, 1, false)).toBe(4);
    expect(withEnding(0b1000_0000, 8, false)).toBe(0);
    expect(withEnding(4, 3, true)).toBe(4);
  });

  it('show a current value that is none of the choices as a choice of its own', () => {
    const dens = [1, 2, 4].map((d) => ({ value: d, label: String(d) }));
    expect(withCurrent(dens, 4).map((c) => c.label)).toEqual(['1', '2', '4']);
    expect(withCurrent(dens, 64)).toEqual([...dens, { value: 64, label: '64' }]);
  });
});

describe('the bar check', () => {
  const grace = () => {
    const beat = new model.Beat();
    beat.graceType = model.GraceType.BeforeBeat;
    beat.duration = model.Duration.Eighth;
    const note = new model.Note();
    note.fret = 3;
    note.string = 1;
    beat.addNote(note);
    return beat;
  };

  it('finds nothing in a score of empty and full bars', () => {
    expect(barFindings(scoreOf([['_'], ['1 0s1'], ['4', '4', '2 3s2']]))).toEqual([]);
  });

  it('reports short and long bars track by track, grace-only bars as short', () => {
    const score = scoreOf([['2 0s1'], ['1 0s1', '4 2s1'], ['_'], ['_']]);
    perform(score, at(0, 0), addTrackAt({ name: 'Bass', tuning: [43, 38, 33, 28] }, 1));
    setBeats(score, 1, 3, ['1', '4']);
    score.tracks[0].staves[0].bars[2].voices[0].beats = [grace()];
    relinkScore(score);
    const found = barFindings(score);
    expect(found.map((f) => findingText(score, f))).toEqual([
      `Track 1 (${score.tracks[0].name}), bar 1: too short`,
      `Track 1 (${score.tracks[0].name}), bar 2: too long`,
      `Track 1 (${score.tracks[0].name}), bar 3: too short`,
      'Track 2 (Bass), bar 4: too long',
    ]);
  });

  it('lists the first 300 of 301 findings', () => {
    const score = scoreOf(Array.from({ length: 301 }, () => ['4 0s1']));
    expect(barFindings(score)).toHaveLength(301);
    const listed = listedFindings(score);
    expect(listed).toHaveLength(300);
    expect(listed.at(-1)).toEqual({ track: 0, bar: 299, over: false });
  });
});
