import * as alphaTab from '@coderline/alphatab';
import { describe, expect, it } from 'vitest';
import type { Cursor } from '../cursor';
import { beatOf } from '../model';
import { at, beatsText, perform, scoreOf } from '../testkit';
import type { EditOp } from './edit';
import {
  appendBeat, backspaceBeat, copyBeatToEnd, deleteBeat, deleteNoteOrBeat, durationLadder, insertBeat, setDuration,
  stepDuration, toggleDot, toggleTriplet,
} from './durations';

const { Duration } = alphaTab.model;

interface Case {
  name: string;
  bars: string[][];
  cursor: Cursor;
  op: EditOp;
  beats: string[][];
  after?: Cursor;
  input?: alphaTab.model.Duration;
}

const runCases = (cases: Case[]) =>
  it.each(cases.map((c) => [c.name, c] as const))('%s', (_name, c) => {
    const score = scoreOf(c.bars);
    const ctx = { duration: Duration.Eighth };
    const cursor = perform(score, c.cursor, c.op, ctx);
    expect(c.beats.map((_, bar) => beatsText(score, 0, bar))).toEqual(c.beats);
    expect(cursor).toEqual(c.after ?? c.cursor);
    expect(ctx.duration).toBe(c.input ?? Duration.Eighth);
  });

it('marks every beat operation as changing the cursor track only', () => {
  const ops = [setDuration(Duration.Half), stepDuration(true), toggleDot, toggleTriplet, insertBeat, deleteBeat,
    deleteNoteOrBeat, backspaceBeat, appendBeat, copyBeatToEnd];
  expect(ops.map((op) => op.scope)).toEqual(ops.map(() => 'track'));
});

describe('durations', () => {
  runCases([
    { name: 'set on a note beat, keeping its dot', bars: [['4. 3s1']], cursor: at(0, 0), op: setDuration(Duration.Half), beats: [['2. 3s1']], input: Duration.Half },
    { name: 'set on a placeholder, which stays one', bars: [['_']], cursor: at(0, 0), op: setDuration(Duration.Whole), beats: [['_']], input: Duration.Whole },
    { name: 'shorter from a quarter', bars: [['4t 3s1']], cursor: at(0, 0), op: stepDuration(true), beats: [['8t 3s1']], input: Duration.Eighth },
    { name: 'longer from a quarter', bars: [['4 3s1']], cursor: at(0, 0), op: stepDuration(false), beats: [['2 3s1']], input: Duration.Half },
    { name: 'shorter at the sixty-fourth end', bars: [['64']], cursor: at(0, 0), op: stepDuration(true), beats: [['64']], input: Duration.SixtyFourth },
    { name: 'longer at the whole end', bars: [['1']], cursor: at(0, 0), op: stepDuration(false), beats: [['1']], input: Duration.Whole },
    { name: 'dot on', bars: [['4']], cursor: at(0, 0), op: toggleDot, beats: [['4.']] },
    { name: 'dot off', bars: [['4.']], cursor: at(0, 0), op: toggleDot, beats: [['4']] },
    { name: 'double dot off', bars: [['4..']], cursor: at(0, 0), op: toggleDot, beats: [['4']] },
    { name: 'triplet on', bars: [['8 1s1']], cursor: at(0, 0), op: toggleTriplet, beats: [['8t 1s1']] },
    { name: 'triplet off', bars: [['8t 1s1']], cursor: at(0, 0), op: toggleTriplet, beats: [['8 1s1']] },
  ]);

  it('steps a duration off the ladder as if it were a quarter', () => {
    for (const [shorter, expected] of [[true, Duration.Eighth], [false, Duration.Half]] as const) {
      const score = scoreOf([['4']]);
      beatOf(score, 0, 0, 0)!.duration = Duration.OneHundredTwentyEighth;
      const ctx = { duration: Duration.Quarter };
      perform(score, at(0, 0), stepDuration(shorter), ctx);
      expect([beatOf(score, 0, 0, 0)!.duration, ctx.duration]).toEqual([expected, expected]);
    }
  });

  it('replaces a 5:4 tuplet by a triplet', () => {
    const score = scoreOf([['8']]);
    const beat = beatOf(score, 0, 0, 0)!;
    beat.tupletNumerator = 5;
    beat.tupletDenominator = 4;
    perform(score, at(0, 0), toggleTriplet);
    expect([beat.tupletNumerator, beat.tupletDenominator]).toEqual([3, 2]);
  });

  it('runs from whole to sixty-fourth', () => {
    expect(durationLadder.map(String)).toEqual(['1', '2', '4', '8', '16', '32', '64']);
  });
});

describe('inserting and removing beats', () => {
  runCases([
    { name: 'insert on a placeholder fills it', bars: [['_']], cursor: at(0, 0), op: insertBeat, beats: [['8']] },
    { name: 'insert before a dotted eighth triplet', bars: [['4 0s1', '8.t 3s2']], cursor: at(0, 1), op: insertBeat, beats: [['4 0s1', '8.t', '8.t 3s2']] },
    { name: 'delete the only beat', bars: [['1 3s1']], cursor: at(0, 0), op: deleteBeat, beats: [['_']] },
    { name: 'delete the last of three', bars: [['4', '4', '2 3s1']], cursor: at(0, 2), op: deleteBeat, beats: [['4', '4']], after: at(0, 1) },
    { name: 'delete a middle beat', bars: [['4', '4 1s1', '2']], cursor: at(0, 1), op: deleteBeat, beats: [['4', '2']] },
    { name: 'delete note or beat: a note', bars: [['1 3s1 5s2']], cursor: at(0, 0, 1), op: deleteNoteOrBeat, beats: [['1 5s2']] },
    { name: 'delete note or beat: a rest', bars: [['2', '2 5s2']], cursor: at(0, 0, 1), op: deleteNoteOrBeat, beats: [['2 5s2']] },
    { name: 'delete note or beat: a note on another string', bars: [['1 5s2']], cursor: at(0, 0, 1), op: deleteNoteOrBeat, beats: [['1 5s2']] },
    { name: 'backspace inside a bar', bars: [['4', '4 1s1', '2']], cursor: at(0, 2), op: backspaceBeat, beats: [['4', '4 1s1']], after: at(0, 1) },
    { name: 'backspace on beat 0 of the bar at index 3', bars: [['1'], ['1'], ['2', '2'], ['1 1s1']], cursor: at(3, 0), op: backspaceBeat, beats: [['1'], ['1'], ['2', '2'], ['_']], after: at(2, 1) },
    { name: 'backspace on beat 0 of the first bar', bars: [['2 1s1', '2']], cursor: at(0, 0), op: backspaceBeat, beats: [['2']], after: at(0, 0) },
    { name: 'append a rest like the last beat', bars: [['4 0s1', '8.t 1s1']], cursor: at(0, 0), op: appendBeat, beats: [['4 0s1', '8.t 1s1', '8.t']], after: at(0, 2) },
    { name: 'copy the last beat to the end', bars: [['4', '2 3s1 5s2']], cursor: at(0, 1), op: copyBeatToEnd, beats: [['4', '2 3s1 5s2', '2 3s1 5s2']], after: at(0, 2) },
  ]);

  it('copies a beat with its effects, grace, text and fresh ids', () => {
    const score = scoreOf([['1 7s3'], ['8 7s3', '8 9s3', '4 7s3']]);
    const [grace, main] = [0, 1].map((i) => beatOf(score, 0, 1, i)!);
    grace.graceType = alphaTab.model.GraceType.BeforeBeat;
    main.text = 'let it ring';
    main.notes[0].isPalmMute = true;
    beatOf(score, 0, 1, 2)!.notes[0].isTieDestination = true;
    perform(score, at(1, 0), appendBeat);
    for (const beat of [0, 1, 2]) perform(score, at(1, beat), copyBeatToEnd);
    const beats = score.tracks[0].staves[0].bars[1].voices[0].beats;
    const copies = beats.slice(-3);
    expect(copies.map((b) => [b.graceType, b.text, b.notes[0].isPalmMute, b.notes[0].isTieDestination])).toEqual([
      [alphaTab.model.GraceType.BeforeBeat, null, false, false],
      [alphaTab.model.GraceType.None, 'let it ring', true, false],
      [alphaTab.model.GraceType.None, null, false, true],
    ]);
    const ids = beats.flatMap((b) => [`b${b.id}`, ...b.notes.map((n) => `n${n.id}`)]);
    expect(new Set(ids).size).toBe(ids.length);
  });
});
