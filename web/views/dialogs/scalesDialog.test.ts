import { afterAll, describe, expect, it } from 'vitest';
import { editor } from '../../document/editor';
import { quickScore } from '../../document/factories';
import { relinkScore } from '../../document/model';
import { setBeats } from '../../document/testkit';
import { finderRange, findInBars, listenPitch, matchText } from './ScalesDialog';

describe('the scale finder of the Scales dialog', () => {
  it.each([
    ['from 8 to 3 searches bars 3 to 8', 8, 3, false, { first: 2, last: 7, track: 1 }],
    ['a to bar beyond the score stops at the last bar', 2, 99, false, { first: 1, last: 9, track: 1 }],
    ['both at 0 search no bar', 0, 0, false, { first: 0, last: -1, track: 1 }],
    ['all tracks name no track', 1, 10, true, { first: 0, last: 9, track: null }],
  ])('%s', (_, from, to, all, range) => {
    expect(finderRange(from, to, 10, all, 1)).toEqual(range);
  });

  const before = editor.score;
  afterAll(() => editor.load(before));

  it('keeps 40 proposals, all without incidents when no bar is searched', () => {
    const score = quickScore('guitar');
    setBeats(score, 0, 0, ['1 1s1 2s1']); // F and F#, outside every pentatonic on C
    relinkScore(score);
    editor.load(score);
    const none = findInBars(0, 0, false, 0);
    expect(none).toHaveLength(40);
    expect(none.every((m) => m.incidents === 0)).toBe(true);
    expect(matchText(none[0])).toBe('C Pentatonic Major Scale [0]');
    expect(findInBars(1, 1, false, 0)[0].incidents).toBe(0);
    expect(findInBars(1, 1, false, 0).find((m) => m.root === 0 && m.name === 'Pentatonic Major Scale')).toBeUndefined();
  });
});

describe('the note buttons of the Scales dialog', () => {
  it('sound A# major from A#4 up to A5', () => {
    expect([0, 2, 4, 5, 7, 9, 11].map((step) => listenPitch(10, step))).toEqual([70, 72, 74, 75, 77, 79, 81]);
  });
});
