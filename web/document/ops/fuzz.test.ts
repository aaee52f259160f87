import * as alphaTab from '@coderline/alphatab';
import { describe, expect, it } from 'vitest';
import { type Cursor, clampCursor, cursorOnTrack, gotoBarCursor, moveString, stepLeft, stepRight } from '../cursor';
import { relinkScore } from '../model';
import { gp7RoundTrip, hasCorpus, linkProblems, loadCorpus, noCorpusMessage, perform, seededRandom } from '../testkit';
import * as bars from './bars';
import * as durations from './durations';
import type { EditContext, EditOp } from './edit';
import * as notes from './notes';

type Score = alphaTab.model.Score;

type Step = [name: string, act: (score: Score, cursor: Cursor, ctx: EditContext) => Cursor];

function steps(next: () => number): Step[] {
  const int = (lo: number, hi: number) => lo + Math.floor(next() * (hi - lo + 1));
  const sign = () => (next() < 0.5 ? -1 : 1);
  const edit = (name: string, make: (score: Score, cursor: Cursor) => EditOp): Step => [
    name,
    (score, cursor, ctx) => perform(score, cursor, make(score, cursor), ctx),
  ];
  const move = (name: string, to: (score: Score, cursor: Cursor) => Cursor): Step => [
    name,
    (score, cursor) => clampCursor(score, to(score, cursor)),
  ];
  const bar = (score: Score) => int(0, score.masterBars.length - 1);
  return [
    move('right', (s, c) => {
      const step = stepRight(s, c);
      if (step.kind === 'move') return step.cursor;
      if (step.kind === 'appendBeat') return perform(s, c, durations.appendBeat);
      if (step.kind === 'appendBar') return perform(s, c, bars.appendBar);
      return c;
    }),
    move('left', stepLeft),
    move('string', (s, c) => moveString(s, c, sign())),
    move('track', (s, c) => cursorOnTrack(s, c, int(0, s.tracks.length))),
    move('bar', (s, c) => gotoBarCursor(s, c, bar(s))),
    edit('setFret', (s, c) => notes.setFret(s.tracks[c.track].staves[0].isPercussion ? int(0, 130) : int(0, 32))),
    edit('deleteNote', () => notes.deleteNote),
    edit('makeRest', () => notes.makeRest),
    edit('moveNoteToString', () => notes.moveNoteToString(sign())),
    edit('shiftSemitone', () => notes.shiftSemitone(sign())),
    edit('tieNote', () => notes.tieNote),
    edit('tieBeat', () => notes.tieBeat),
    edit('setDuration', () => durations.setDuration(durations.durationLadder[int(0, 6)])),
    edit('stepDuration', () => durations.stepDuration(next() < 0.5)),
    edit('toggleDot', () => durations.toggleDot),
    edit('toggleTriplet', () => durations.toggleTriplet),
    edit('insertBeat', () => durations.insertBeat),
    edit('deleteBeat', () => durations.deleteBeat),
    edit('deleteNoteOrBeat', () => durations.deleteNoteOrBeat),
    edit('backspaceBeat', () => durations.backspaceBeat),
    edit('appendBeat', () => durations.appendBeat),
    edit('copyBeatToEnd', () => durations.copyBeatToEnd),
    edit('appendBar', () => bars.appendBar),
    edit('insertBarAtCursor', () => bars.insertBarAtCursor),
    edit('deleteBarRange', (s, c) => bars.deleteBarRange(c.bar, Math.min(c.bar + int(0, 2), s.masterBars.length - 1))),
    edit('clearBarRange', (s, c) => bars.clearBarRange(c.bar, Math.min(c.bar + int(0, 1), s.masterBars.length - 1), next() < 0.5)),
    edit('setTimeSignature', () => bars.setTimeSignature(int(1, 32), [1, 2, 4, 8, 16, 32][int(0, 5)])),
    edit('setKeySignature', () => bars.setKeySignature(int(-7, 7), next() < 0.5)),
    edit('toggleRepeatOpen', () => bars.toggleRepeatOpen),
    edit('setRepeatCount', () => bars.setRepeatCount(int(0, 4))),
    edit('setAlternateEndings', () => bars.setAlternateEndings(int(0, 255))),
    edit('toggleDoubleBar', () => bars.toggleDoubleBar),
    edit('setMarker', () => bars.setMarker(next() < 0.3 ? '' : `M${int(1, 9)}`)),
    edit('setTempo', () => bars.setTempo(int(20, 400))),
  ];
}

const runs: [file: string, count: number, seed: number][] = [
  ['guitarpro7/repeat-close-alternate-endings.gp', 900, 1],
  ['guitarpro7/time-signatures.gp', 900, 2],
  ['guitarpro5/percussion-all.gp5', 900, 3],
  ['guitarpro5/grace.gp5', 600, 4],
  ['guitarpro7/fermata.gp', 600, 5],
  ['guitarpro5/nightwish.gp5', 150, 6],
];

describe.skipIf(!hasCorpus)('random edits on real scores', () => {
  it.each(runs)('%s survives %i random operations (seed %i)', (file, count, seed) => {
    const score = loadCorpus(file);
    relinkScore(score);
    const next = seededRandom(seed);
    // typing and stepping on dominate, as when a guitarist writes, so the note edits find notes
    const all = steps(next).flatMap((s) => (s[0] === 'setFret' || s[0] === 'right' ? [s, s, s, s] : [s]));
    const ctx: EditContext = { duration: alphaTab.model.Duration.Quarter };
    let cursor = clampCursor(score, { track: 0, bar: 0, beat: 0, string: 1 });
    for (let i = 0; i < count; i++) {
      const [name, act] = all[Math.floor(next() * all.length)];
      const where = `step ${i} (${name} at ${JSON.stringify(cursor)})`;
      try {
        cursor = act(score, cursor, ctx);
      } catch (e) {
        throw new Error(`${where} threw: ${(e as Error).stack}`);
      }
      expect(linkProblems(score).slice(0, 3), where).toEqual([]);
      expect(clampCursor(score, cursor), where).toEqual(cursor);
    }
    const back = gp7RoundTrip(score);
    expect(back.masterBars.length).toBe(score.masterBars.length);
    expect(linkProblems(back)).toEqual([]);
  });
});
if (!hasCorpus) it.skip(noCorpusMessage, () => {});
