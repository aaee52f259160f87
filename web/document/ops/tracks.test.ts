import * as alphaTab from '@coderline/alphatab';
import { describe, expect, it } from 'vitest';
import type { Cursor } from '../cursor';
import { quickScore } from '../factories';
import { beatOf, staffOf } from '../model';
import { presetPitches } from '../tunings';
import { at, beatsText, gp7RoundTrip, linkProblems, perform, scoreOf, setBeats } from '../testkit';
import {
  addTrackAt,
  assignStrings,
  deleteTrack,
  setTrackProperties,
  toggleDrumNote,
  toggleFretboardNote,
  toggleKeyboardPitch,
  transposeTrack,
} from './tracks';

const { model } = alphaTab;
const standard = presetPitches('Guitar standard (E A D G B E)');
const dropD = presetPitches('Guitar Drop D');
const sevenString = presetPitches('7-string guitar (B)');

describe('assigning strings', () => {
  // [name, pitches, tuning, capo, highest fret, result]
  const cases: [string, number[], number[], number, number, ({ string: number; fret: number } | null)[]][] = [
    ['an open chord on the top strings', [64, 59, 55], standard, 0, 24, [{ string: 6, fret: 0 }, { string: 5, fret: 0 }, { string: 4, fret: 0 }]],
    ['the higher pitch takes the only string', [40, 41], standard, 0, 24, [null, { string: 1, fret: 1 }]],
    ['a high pitch at the lowest fret', [76], standard, 0, 24, [{ string: 6, fret: 12 }]],
    ['too high for the neck', [90], standard, 0, 24, [null]],
    ['a capo moves every open pitch', [66], standard, 2, 24, [{ string: 6, fret: 0 }]],
    ['below the capo finds no string', [40], standard, 2, 24, [null]],
    ['equal frets go to the higher string', [45, 45], [50, 45], 0, 24, [{ string: 1, fret: 0 }, null]],
    ['the short banjo string is the highest', [67, 62], presetPitches('Banjo 5 (open G)'), 0, 24, [{ string: 1, fret: 0 }, { string: 5, fret: 0 }]],
  ];
  it.each(cases)('%s', (_name, pitches, tuning, capo, highest, result) => {
    expect(assignStrings(pitches, tuning, capo, highest)).toEqual(result);
  });
});

describe('adding and deleting tracks', () => {
  it.each([
    [0, 'first'],
    [1, 'second'],
    [9, 'last'],
  ])('puts a new track at %i (%s) with the cursor on its top string', (index) => {
    const score = quickScore('guitar');
    const cursor = perform(score, at(2, 0, 3), addTrackAt({ name: 'Drums', percussion: true }, index));
    const placed = Math.min(index, 1);
    expect(score.tracks.map((t) => t.name)[placed]).toBe('Drums');
    expect(cursor).toEqual(at(2, 0, 6, placed));
    expect(linkProblems(score)).toEqual([]);
  });

  it.each<[string, number, number, Cursor]>([
    ['the last of three goes to the new last', 3, 2, at(1, 0, 4, 1)],
    ['the first of three goes to the next', 3, 0, at(1, 0, 4, 0)],
    ['the only track stays', 1, 0, at(1, 1, 4, 0)],
  ])('deleting %s', (_name, tracks, track, after) => {
    const score = tracks === 3 ? quickScore('band') : quickScore('bass');
    setBeats(score, track, 1, ['2', '2']);
    const cursor = perform(score, at(1, 1, 4, track), deleteTrack);
    expect([score.tracks.length, cursor]).toEqual([Math.max(1, tracks - 1), after]);
    expect(linkProblems(score)).toEqual([]);
  });
});

describe('track properties', () => {
  const props = (tuning: number[], extra: Partial<{ capo: number; program: number; color: string }> = {}) =>
    setTrackProperties({ name: 'Lead guitar of the band', program: 25, tuning, capo: 0, ...extra });

  it('refingers at the same pitch when a low string is added', () => {
    const score = scoreOf([['4 0s1 0s2 3s6']]);
    const cursor = perform(score, at(0, 0, 6), props(sevenString));
    expect(beatsText(score, 0, 0)).toEqual(['4 0s2 0s3 3s7']);
    expect(cursor.string).toBe(6);
    expect(props(sevenString).header).toBe(true);
  });

  it('keeps strings and frets for a new tuning or capo of as many strings', () => {
    const score = scoreOf([['4 0s1 2s3']]);
    perform(score, at(0, 0), props(dropD, { capo: 2 }));
    expect(beatsText(score, 0, 0)).toEqual(['4 0s1 2s3']);
    expect([[...staffOf(score, 0).tuning], staffOf(score, 0).capo]).toEqual([dropD, 2]);
  });

  it('drops notes no string can take and moves the cursor onto the strings left', () => {
    const score = scoreOf([['4 24s6 0s1']]);
    const cursor = perform(score, at(0, 0, 6), props(presetPitches('Bass 4 (E A D G)')));
    expect(beatsText(score, 0, 0)).toEqual(['4 2s3']);
    expect(cursor.string).toBe(4);
  });

  it('sets name, short name, clef for a new program and colour', () => {
    const score = scoreOf([['_']]);
    perform(score, at(0, 0), props(standard, { program: 33, color: '#ff8000' }));
    const track = score.tracks[0];
    expect([track.name, track.shortName, track.staves[0].bars[0].clef, track.color.rgba]).toEqual([
      'Lead guitar of the band',
      'Lead guita',
      model.Clef.F4,
      '#FF8000',
    ]);
    expect(gp7RoundTrip(score).tracks[0].name).toBe('Lead guitar of the band');
  });

  it('makes a new instrument the sound the track starts with, so it is heard and saved', () => {
    const score = scoreOf([['4 0s1'], ['4 0s1']]);
    const sound = () => beatOf(score, 0, 0, 0)!.getAutomation(model.AutomationType.Instrument)!.value;
    expect(sound()).toBe(25);
    perform(score, at(0, 0), props(standard, { program: 29 }));
    expect(sound()).toBe(29);
    expect(gp7RoundTrip(score).tracks[0].playbackInfo.program).toBe(29);
  });

  it('leaves a drum track\'s lines alone', () => {
    const score = quickScore('band');
    perform(score, at(0, 0, 6, 2), props(standard));
    expect([staffOf(score, 2).isPercussion, staffOf(score, 2).tuning.length]).toEqual([true, 6]);
  });
});

describe('transposing', () => {
  it.each([
    ['stays on its strings', ['4 3s1 5s2'], 2, ['4 5s1 7s2']],
    ['refingers a beat that leaves the neck', ['4 3s1 29s2'], 2, ['4 0s2 12s6']],
    ['refingers below fret 0', ['4 0s1 5s2'], -1, ['4 4s2']],
    ['down an octave', ['4 12s1', '4'], -12, ['4 0s1', '4']],
  ])('%s', (_name, beats, semitones, after) => {
    const score = scoreOf([beats]);
    perform(score, at(0, 0), transposeTrack(semitones as number));
    expect(beatsText(score, 0, 0)).toEqual(after);
  });

  it('does nothing on a drum track', () => {
    const score = quickScore('band');
    perform(score, at(0, 0, 6, 2), toggleDrumNote(42));
    perform(score, at(0, 0, 6, 2), transposeTrack(5));
    expect(beatOf(score, 2, 0, 0)!.notes.map((n) => n.fret)).toEqual([42]);
  });
});

describe('instrument panels', () => {
  it.each<[string, string[], number, number, string[], number]>([
    ['the fret a string holds removes it', ['4 5s2'], 2, 5, ['4'], 2],
    ['another fret replaces it', ['4 5s2'], 2, 7, ['4 7s2'], 2],
    ['an empty string gets the note', ['4 5s2'], 6, 0, ['4 5s2 0s6'], 6],
    ['a placeholder becomes a beat of the input duration', ['_'], 1, 3, ['4 3s1'], 1],
  ])('fretboard: %s', (_name, beats, string, fret, after, cursorString) => {
    const score = scoreOf([beats]);
    const cursor = perform(score, at(0, 0, 4), toggleFretboardNote(string, fret));
    expect([beatsText(score, 0, 0), cursor.string]).toEqual([after, cursorString]);
  });

  it('fretboard: another fret clears the dead and tie flags', () => {
    const score = scoreOf([['4 5s2']]);
    beatOf(score, 0, 0, 0)!.notes[0].isDead = true;
    perform(score, at(0, 0), toggleFretboardNote(2, 7));
    expect(beatOf(score, 0, 0, 0)!.notes[0].isDead).toBe(false);
  });

  it('drum map: a second drum goes to the next free line and the same drum comes off', () => {
    const score = quickScore('band');
    let cursor = perform(score, at(0, 0, 6, 2), toggleDrumNote(42));
    cursor = perform(score, cursor, toggleDrumNote(38));
    const notes = () => beatOf(score, 2, 0, 0)!.notes.map((n) => [n.fret, n.string]);
    expect([notes(), cursor.string]).toEqual([[[42, 6], [38, 5]], 5]);
    perform(score, cursor, toggleDrumNote(42));
    expect(notes()).toEqual([[38, 5]]);
    expect(gp7RoundTrip(score).tracks[2].staves[0].bars[0].voices[0].beats[0].notes.length).toBe(1);
  });

  it('drum map: a beat with six drums takes no seventh', () => {
    const score = quickScore('band');
    let cursor = at(0, 0, 6, 2);
    for (const drum of [35, 36, 38, 42, 46, 49, 51]) cursor = perform(score, cursor, toggleDrumNote(drum));
    expect(beatOf(score, 2, 0, 0)!.notes.map((n) => n.fret)).toEqual([35, 36, 38, 42, 46, 49]);
  });

  // [name, beat before, cursor beat, cursor string, pitch, beat after, cursor string after]
  const keys: [string, string, string, number, number, string, number][] = [
    ['an open string where the hand rests', '4', '_', 6, 45, '4 0s2', 2],
    ['near the hand of the beat before', '4 5s1 9s2', '_', 6, 45, '4 5s1', 1],
    ['a note sounding the pitch comes off', '4', '4 5s1', 3, 45, '4', 3],
    ['the lower string wins a tie', '4 2s3 7s4', '_', 6, 47, '4 7s1', 1],
    ['the cursor string wins a tie', '4 2s3 7s4', '_', 2, 47, '4 2s2', 2],
    ['high on the neck costs more', '4', '4 15s1', 6, 62, '4 15s1 12s3', 3],
  ];
  it.each(keys)('keyboard: %s', (_name, before, beat, string, pitch, after, cursorString) => {
    const score = scoreOf([[before, beat]]);
    const cursor = perform(score, at(0, 1, string), toggleKeyboardPitch(pitch));
    expect([beatsText(score, 0, 0)[1], cursor.string]).toEqual([after, cursorString]);
  });

  it('keyboard: a drum number on a drum track sets the drum at the cursor line', () => {
    const score = quickScore('band');
    perform(score, at(0, 0, 3, 2), toggleKeyboardPitch(38));
    perform(score, at(0, 0, 3, 2), toggleKeyboardPitch(38));
    expect(beatOf(score, 2, 0, 0)!.notes.map((n) => [n.fret, n.string])).toEqual([[38, 3]]);
  });
});
