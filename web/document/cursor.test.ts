import * as alphaTab from '@coderline/alphatab';
import { describe, expect, it } from 'vitest';
import {
  barEndCursor, barStartCursor, clampCursor, cursorOnTrack, gotoBarCursor, markerBars, moveString,
  nextMarkerCursor, prevMarkerCursor, stepLeft, stepRight,
} from './cursor';
import { createTrack, quickScore } from './factories';
import { relinkScore } from './model';
import { at, hasCorpus, loadCorpus, noCorpusMessage, scoreOf, setBeats } from './testkit';

const full = ['4 0s1', '4', '4', '4'];

describe('clamping', () => {
  const score = scoreOf([['1'], ['1'], ['1'], ['4', '4', '2']]);

  it.each([
    ['everything too large', { track: 5, bar: 9, beat: 7, string: 9 }, { track: 0, bar: 3, beat: 2, string: 6 }],
    ['everything negative', { track: -1, bar: -2, beat: -3, string: -4 }, { track: 0, bar: 0, beat: 0, string: 1 }],
    ['a valid position', { track: 0, bar: 3, beat: 1, string: 4 }, { track: 0, bar: 3, beat: 1, string: 4 }],
  ])('%s', (_name, cursor, expected) => {
    expect(clampCursor(score, cursor)).toEqual(expected);
  });

  it('limits the string to six lines on a drum track', () => {
    expect(clampCursor(quickScore('band'), at(0, 0, 9, 2)).string).toBe(6);
  });
});

describe('stepping right', () => {
  it.each([
    ['inside a bar', [full, full], at(0, 1), { kind: 'move', cursor: at(0, 2) }],
    ['from the last beat of a short bar that is not the last', [['4 0s1', '4'], full], at(0, 1), { kind: 'appendBeat' }],
    ['from the last beat of a short last bar', [full, ['2 3s2']], at(1, 0), { kind: 'appendBeat' }],
    ['from a full bar to the next', [full, full], at(0, 3), { kind: 'move', cursor: at(1, 0) }],
    ['from an empty bar to the next', [['_'], full], at(0, 0), { kind: 'move', cursor: at(1, 0) }],
    ['from the empty last bar', [full, ['_']], at(1, 0), { kind: 'none' }],
    ['from the full last bar', [full, full], at(1, 3), { kind: 'appendBar' }],
    ['from an over-full last bar', [full, ['1 0s1', '4']], at(1, 1), { kind: 'appendBar' }],
  ])('%s', (_name, bars, cursor, result) => {
    expect(stepRight(scoreOf(bars), cursor)).toEqual(result);
  });
});

describe('stepping left and the ends of a bar', () => {
  const score = scoreOf([['4', '4', '2'], full]);

  it.each([
    ['inside a bar', at(1, 2), at(1, 1)],
    ['from beat 0 of bar 1 to the last beat of bar 0', at(1, 0), at(0, 2)],
    ['from the very start', at(0, 0), at(0, 0)],
  ])('%s', (_name, cursor, expected) => {
    expect(stepLeft(score, cursor)).toEqual(expected);
  });

  it('goes to the first and the last beat of the bar', () => {
    expect(barStartCursor(at(1, 2, 3))).toEqual(at(1, 0, 3));
    expect(barEndCursor(score, at(1, 0, 3))).toEqual(at(1, 3, 3));
  });

  it('moves between strings within the track', () => {
    expect(moveString(score, at(0, 0, 6), 1).string).toBe(6);
    expect(moveString(score, at(0, 0, 1), -1).string).toBe(1);
    expect(moveString(score, at(0, 0, 3), 1).string).toBe(4);
  });

  it('jumps to a bar, clamped', () => {
    expect(gotoBarCursor(score, at(0, 2, 4), 1)).toEqual(at(1, 0, 4));
    expect(gotoBarCursor(score, at(0, 2, 4), 9)).toEqual(at(1, 0, 4));
  });
});

describe('moving to another track', () => {
  const band = () => {
    const score = quickScore('band');
    setBeats(score, 0, 0, ['4', '8', '8', '4 0s1', '4']); // starts 0, 960, 1440, 1920, 2880
    setBeats(score, 1, 0, ['8', '4', '4.', '4']); // starts 0, 480, 1440, 2880
    relinkScore(score);
    return score;
  };

  it.each([
    ['top guitar string to the bass top string', at(0, 0, 6, 0), 1, at(0, 0, 4, 1)],
    ['lowest guitar string, clamped to string 1', at(0, 0, 1, 0), 1, at(0, 0, 1, 1)],
    ['bass string 2 to guitar string 4', at(0, 0, 2, 1), 0, at(0, 0, 4, 0)],
    ['the beat at tick 960 onto the bass beat at 480', at(0, 1, 6, 0), 1, at(0, 1, 4, 1)],
    ['the beat at tick 1920 onto the bass beat at 1440', at(0, 3, 6, 0), 1, at(0, 2, 4, 1)],
  ])('%s', (_name, cursor, track, expected) => {
    expect(cursorOnTrack(band(), cursor, track)).toEqual(expected);
  });

  it('returns the cursor as it was for its own track or past the last track from the last', () => {
    const score = band();
    const own = at(0, 9, 9, 1);
    expect(cursorOnTrack(score, own, 1)).toBe(own);
    const last = at(0, 9, 9, 2);
    expect(cursorOnTrack(score, last, 7)).toBe(last);
  });

  it('keeps the bar when the other track holds only empty bars', () => {
    const score = quickScore('guitar');
    score.addTrack(createTrack(score, { name: 'Bass', tuning: [43, 38, 33, 28] }));
    relinkScore(score);
    expect(cursorOnTrack(score, at(2, 0, 6, 0), 1)).toEqual(at(2, 0, 4, 1));
  });
});

describe('markers', () => {
  const score = scoreOf(Array.from({ length: 9 }, () => ['1']));
  for (const i of [2, 7]) {
    score.masterBars[i].section = new alphaTab.model.Section();
    score.masterBars[i].section!.text = `Part ${i}`;
  }

  it('lists the marker bars', () => {
    expect(markerBars(score)).toEqual([2, 7]);
  });

  it.each([
    ['back from bar 7', prevMarkerCursor, 7, 2],
    ['back from bar 1', prevMarkerCursor, 1, 1],
    ['back from inside marker bar 2', prevMarkerCursor, 2, 2],
    ['on from bar 2', nextMarkerCursor, 2, 7],
    ['on from bar 7', nextMarkerCursor, 7, 7],
  ])('%s', (_name, move, bar, expected) => {
    expect(move(score, at(bar, 0, 3)).bar).toBe(expected);
  });
});

describe.skipIf(!hasCorpus)('on real scores', () => {
  it('steps right until the music ends or asks for more, and back left over the same beats', () => {
    const score = loadCorpus('guitarpro5/canon.gp5');
    relinkScore(score);
    for (let track = 0; track < score.tracks.length; track++) {
      const positions = [];
      let cursor = clampCursor(score, at(0, 0, 1, track));
      for (;;) {
        positions.push(cursor);
        const step = stepRight(score, cursor);
        if (step.kind !== 'move') break;
        cursor = step.cursor;
      }
      const back = [cursor];
      while (cursor.bar > 0 || cursor.beat > 0) back.push((cursor = stepLeft(score, cursor)));
      expect(back.reverse()).toEqual(positions);
      for (const p of positions) expect(clampCursor(score, p)).toEqual(p);
    }
  });
});
if (!hasCorpus) it.skip(noCorpusMessage, () => {});
