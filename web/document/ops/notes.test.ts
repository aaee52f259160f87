import * as alphaTab from '@coderline/alphatab';
import { describe, expect, it } from 'vitest';
import type { Cursor } from '../cursor';
import { quickScore } from '../factories';
import { beatOf, relinkScore } from '../model';
import { at, beatsText, perform, scoreOf, setBeats } from '../testkit';
import { type EditOp, noteAtCursor, trackScoped } from './edit';
import { deleteNote, makeRest, moveNoteToString, setFret, shiftSemitone, tieBeat, tieNote } from './notes';

const { model } = alphaTab;
const eighthInput = () => ({ duration: model.Duration.Eighth });

interface Case {
  name: string;
  bars: string[][];
  cursor: Cursor;
  op: EditOp;
  beats: string[][];
  after?: Cursor;
}

const runCases = (cases: Case[]) =>
  it.each(cases.map((c) => [c.name, c] as const))('%s', (_name, c) => {
    const score = scoreOf(c.bars);
    const cursor = perform(score, c.cursor, c.op, eighthInput());
    expect(c.beats.map((_, bar) => beatsText(score, 0, bar))).toEqual(c.beats);
    expect(cursor).toEqual(c.after ?? c.cursor);
  });

describe('the operation contract', () => {
  it('marks every note operation as changing the cursor track only', () => {
    for (const op of [setFret(3), deleteNote, makeRest, moveNoteToString(1), shiftSemitone(-1), tieNote, tieBeat]) {
      expect(op.scope).toBe('track');
      expect(op.header).toBeUndefined();
    }
  });

  it('marks an operation in place', () => {
    const op: EditOp = (_s, c) => c;
    expect(trackScoped(op)).toBe(op);
    expect(op.scope).toBe('track');
  });
});

describe('setting frets', () => {
  runCases([
    { name: 'on a placeholder makes a note of the input duration', bars: [['_']], cursor: at(0, 0, 3), op: setFret(5), beats: [['8 5s3']] },
    { name: 'on a rest keeps its duration', bars: [['2', '2']], cursor: at(0, 1, 2), op: setFret(0), beats: [['2', '2 0s2']] },
    { name: 'beside another note adds one', bars: [['1 3s1']], cursor: at(0, 0, 6), op: setFret(12), beats: [['1 3s1 12s6']] },
    { name: 'over a note changes its fret', bars: [['1 3s1']], cursor: at(0, 0, 1), op: setFret(30), beats: [['1 30s1']] },
    { name: 'above 30 changes nothing', bars: [['_']], cursor: at(0, 0, 1), op: setFret(31), beats: [['_']] },
    { name: 'below 0 changes nothing', bars: [['1 3s1']], cursor: at(0, 0, 1), op: setFret(-1), beats: [['1 3s1']] },
  ]);

  it('refuses a string the track lacks', () => {
    const score = scoreOf([['_']]);
    const op = setFret(3);
    expect(op(score, at(0, 0, 7), eighthInput())).toEqual(at(0, 0, 7));
    expect(beatsText(score, 0, 0)).toEqual(['_']);
  });

  it('makes a dead or tied note a plain note, keeping its other effects', () => {
    const score = scoreOf([['2 5s2', '2 7s2']]);
    const [dead, tied] = [0, 1].map((b) => beatOf(score, 0, 0, b)!.notes[0]);
    dead.isDead = true;
    dead.vibrato = model.VibratoType.Slight;
    tied.isTieDestination = true;
    tied.isLetRing = true;
    relinkScore(score);
    perform(score, at(0, 0, 2), setFret(9));
    perform(score, at(0, 1, 2), setFret(9));
    expect([dead.fret, dead.isDead, dead.vibrato]).toEqual([9, false, model.VibratoType.Slight]);
    expect([tied.fret, tied.isTieDestination, tied.isLetRing]).toEqual([9, false, true]);
  });
});

describe('setting drums', () => {
  const drums = () => {
    const score = quickScore('band');
    const track = score.tracks[2];
    track.percussionArticulations = track.percussionArticulations.filter((a) => a.outputMidiNumber !== 38);
    return { score, track };
  };
  const line = (score: alphaTab.model.Score, beat: number, string: number) =>
    beatOf(score, 2, 0, beat)!.notes.find((n) => n.string === string);

  it('puts drum 38 on line 3, learning an articulation for it once', () => {
    const { score, track } = drums();
    const size = track.percussionArticulations.length;
    perform(score, at(0, 0, 3, 2), setFret(38));
    const note = line(score, 0, 3)!;
    expect([note.fret, track.percussionArticulations[note.percussionArticulation].outputMidiNumber]).toEqual([38, 38]);
    expect(track.percussionArticulations.length).toBe(size + 1);
    perform(score, at(0, 0, 5, 2), setFret(38));
    expect(track.percussionArticulations.length).toBe(size + 1);
    expect(line(score, 0, 5)!.percussionArticulation).toBe(note.percussionArticulation);
  });

  it('changes the drum of an existing note and nothing else of it', () => {
    const { score } = drums();
    perform(score, at(0, 0, 3, 2), setFret(42));
    const note = line(score, 0, 3)!;
    note.accentuated = model.AccentuationType.Heavy;
    perform(score, at(0, 0, 3, 2), setFret(36));
    expect(line(score, 0, 3)).toBe(note);
    expect([note.fret, note.accentuated]).toEqual([36, model.AccentuationType.Heavy]);
  });

  it.each([128, -1])('refuses drum number %i', (key) => {
    const { score } = drums();
    perform(score, at(0, 0, 3, 2), setFret(key));
    expect(beatOf(score, 2, 0, 0)!.isEmpty).toBe(true);
  });

  it('steps a drum through its articulations, never below the first', () => {
    const { score, track } = drums();
    perform(score, at(0, 0, 3, 2), setFret(track.percussionArticulations[1].outputMidiNumber));
    perform(score, at(0, 0, 3, 2), shiftSemitone(-1));
    expect(line(score, 0, 3)!.percussionArticulation).toBe(0);
    expect(line(score, 0, 3)!.fret).toBe(track.percussionArticulations[0].outputMidiNumber);
    perform(score, at(0, 0, 3, 2), shiftSemitone(-1));
    expect(line(score, 0, 3)!.percussionArticulation).toBe(0);
    perform(score, at(0, 0, 3, 2), shiftSemitone(1));
    expect(line(score, 0, 3)!.percussionArticulation).toBe(1);
  });

  it('leaves drums alone for string moves and ties', () => {
    const { score } = drums();
    setBeats(score, 2, 0, ['2', '2']);
    relinkScore(score);
    perform(score, at(0, 0, 3, 2), setFret(42));
    for (const op of [moveNoteToString(1), tieNote, tieBeat]) {
      perform(score, at(0, 0, 3, 2), op);
      perform(score, at(0, 1, 3, 2), op);
    }
    expect(beatOf(score, 2, 0, 0)!.notes.map((n) => [n.string, n.fret])).toEqual([[3, 42]]);
    expect(beatOf(score, 2, 0, 1)!.notes).toEqual([]);
  });
});

describe('deleting notes and making rests', () => {
  runCases([
    { name: 'deleting the only note leaves a rest', bars: [['1 3s1']], cursor: at(0, 0, 1), op: deleteNote, beats: [['1']] },
    { name: 'deleting keeps the other notes', bars: [['1 3s1 5s2']], cursor: at(0, 0, 2), op: deleteNote, beats: [['1 3s1']] },
    { name: 'deleting on an empty string changes nothing', bars: [['1 3s1']], cursor: at(0, 0, 4), op: deleteNote, beats: [['1 3s1']] },
    { name: 'deleting on a placeholder keeps it', bars: [['_']], cursor: at(0, 0, 1), op: deleteNote, beats: [['_']] },
    { name: 'a rest keeps the rhythm', bars: [['4.t 3s1 5s2', '2']], cursor: at(0, 0, 6), op: makeRest, beats: [['4.t', '2']] },
    { name: 'a rest on a placeholder takes the input duration', bars: [['_']], cursor: at(0, 0, 6), op: makeRest, beats: [['8']] },
  ]);
});

describe('moving notes between strings', () => {
  runCases([
    { name: 'fret 7 on string 1 is fret 2 on string 2', bars: [['1 7s1']], cursor: at(0, 0, 1), op: moveNoteToString(1), beats: [['1 2s2']], after: at(0, 0, 2) },
    { name: 'fret 3 on string 1 would be fret -2 on string 2', bars: [['1 3s1']], cursor: at(0, 0, 1), op: moveNoteToString(1), beats: [['1 3s1']] },
    { name: 'down from string 3 to string 2', bars: [['1 0s3']], cursor: at(0, 0, 3), op: moveNoteToString(-1), beats: [['1 5s2']], after: at(0, 0, 2) },
    { name: 'across the G to B step', bars: [['1 0s5']], cursor: at(0, 0, 5), op: moveNoteToString(-1), beats: [['1 4s4']], after: at(0, 0, 4) },
    { name: 'up from the highest string', bars: [['1 0s6']], cursor: at(0, 0, 6), op: moveNoteToString(1), beats: [['1 0s6']] },
    { name: 'down from the lowest string', bars: [['1 0s1']], cursor: at(0, 0, 1), op: moveNoteToString(-1), beats: [['1 0s1']] },
    { name: 'onto an occupied string', bars: [['1 7s1 2s2']], cursor: at(0, 0, 1), op: moveNoteToString(1), beats: [['1 7s1 2s2']] },
    { name: 'above fret 30', bars: [['1 30s3']], cursor: at(0, 0, 3), op: moveNoteToString(-1), beats: [['1 30s3']] },
    { name: 'without a note', bars: [['1 7s1']], cursor: at(0, 0, 3), op: moveNoteToString(1), beats: [['1 7s1']] },
  ]);

  it('keeps the note\u2019s other properties and pitch with a capo', () => {
    const score = scoreOf([['1 7s1']]);
    score.tracks[0].staves[0].capo = 2;
    const note = beatOf(score, 0, 0, 0)!.notes[0];
    note.isPalmMute = true;
    perform(score, at(0, 0, 1), moveNoteToString(1));
    expect([note.string, note.fret, note.isPalmMute]).toEqual([2, 2, true]);
    expect(noteAtCursor(score, at(0, 0, 2))).toBe(note);
  });
});

describe('semitone shifts', () => {
  runCases([
    { name: 'up', bars: [['1 7s1']], cursor: at(0, 0, 1), op: shiftSemitone(1), beats: [['1 8s1']] },
    { name: 'down', bars: [['1 7s1']], cursor: at(0, 0, 1), op: shiftSemitone(-1), beats: [['1 6s1']] },
    { name: 'up at fret 30', bars: [['1 30s1']], cursor: at(0, 0, 1), op: shiftSemitone(1), beats: [['1 30s1']] },
    { name: 'down at fret 0', bars: [['1 0s1']], cursor: at(0, 0, 1), op: shiftSemitone(-1), beats: [['1 0s1']] },
    { name: 'without a note', bars: [['1 7s1']], cursor: at(0, 0, 2), op: shiftSemitone(1), beats: [['1 7s1']] },
  ]);
});

describe('ties', () => {
  runCases([
    { name: 'a new note tied to the note before on its string', bars: [['2 5s3', '2']], cursor: at(0, 1, 3), op: tieNote, beats: [['2 5s3', '2 5s3']] },
    { name: 'a tie on the first beat reaches the bar before', bars: [['1 7s2'], ['_']], cursor: at(1, 0, 2), op: tieNote, beats: [['1 7s2'], ['8 7s2']] },
    { name: 'no tie without a note before', bars: [['_'], ['_']], cursor: at(0, 0, 2), op: tieNote, beats: [['_'], ['_']] },
    { name: 'no tie with nothing on the string before', bars: [['2 5s3', '2']], cursor: at(0, 1, 2), op: tieNote, beats: [['2 5s3', '2']] },
    { name: 'a tie of a whole beat replaces its notes', bars: [['2 5s3 7s4', '2 1s1']], cursor: at(0, 1, 1), op: tieBeat, beats: [['2 5s3 7s4', '2 5s3 7s4']] },
    { name: 'no beat tie after a rest', bars: [['2', '2 1s1']], cursor: at(0, 1, 1), op: tieBeat, beats: [['2', '2 1s1']] },
    { name: 'no beat tie on the very first beat', bars: [['2 1s1', '2']], cursor: at(0, 0, 1), op: tieBeat, beats: [['2 1s1', '2']] },
  ]);

  it('toggles a tie on an existing note, taking the fret of the note it ties to', () => {
    const score = scoreOf([['2 5s3', '2 9s3']]);
    perform(score, at(0, 1, 3), tieNote);
    const note = beatOf(score, 0, 0, 1)!.notes[0];
    expect([note.isTieDestination, note.fret]).toEqual([true, 5]);
    perform(score, at(0, 1, 3), tieNote);
    expect(note.isTieDestination).toBe(false);
  });

  it('gives the same tied beat when run twice', () => {
    const score = scoreOf([['2 5s3 7s4', '2']]);
    perform(score, at(0, 1, 1), tieBeat);
    perform(score, at(0, 1, 1), tieBeat);
    expect(beatOf(score, 0, 0, 1)!.notes.map((n) => [n.string, n.fret, n.isTieDestination])).toEqual([
      [3, 5, true],
      [4, 7, true],
    ]);
  });
});
