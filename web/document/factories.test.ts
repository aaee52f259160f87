import * as alphaTab from '@coderline/alphatab';
import { describe, expect, it } from 'vitest';
import {
  articulationFor, drumArticulationTable, drumFret, drumMidiNumber, ensureDrumArticulations, fixPercussionTrack,
} from './drums';
import { loadScoreBytes } from './engine';
import { createTrack, freeChannels, newScore, quickScore } from './factories';
import { barFillState, relinkScore } from './model';
import { gp7RoundTrip, linkProblems, outline } from './testkit';
import { applyTrackClef, clefForTrack, presetPitches, startTunings, tuningPresets } from './tunings';

const { model } = alphaTab;
type Score = alphaTab.model.Score;

describe('tuning presets', () => {
  it.each([
    ['Guitar standard (E A D G B E)', 'E4 B3 G3 D3 A2 E2'],
    ['Guitar Eb standard', 'D#4 A#3 F#3 C#3 G#2 D#2'],
    ['Guitar C standard', 'C4 G3 D#3 A#2 F2 C2'],
    ['8-string guitar (F#)', 'E4 B3 G3 D3 A2 E2 B1 F#1'],
    ['Bass 6 (B E A D G C)', 'C3 G2 D2 A1 E1 B0'],
    ['Banjo 5 (open G)', 'D4 B3 G3 D3 G4'],
    ['Ukulele (G C E A)', 'A4 E4 C4 G4'],
  ])('%s reads %s', (name, notes) => {
    expect(presetPitches(name).map((p) => model.Tuning.getTextForTuning(p, true)).join(' ')).toBe(notes);
  });

  it('offers only known presets on the start screen, standard tunings first', () => {
    const names = new Set(tuningPresets.map((p) => p.name));
    expect(tuningPresets.length).toBe(18);
    expect([...startTunings.guitar, ...startTunings.bass].every((n) => names.has(n))).toBe(true);
    expect([startTunings.guitar.length, startTunings.bass.length]).toEqual([12, 4]);
    expect([startTunings.guitar[0], startTunings.bass[0]]).toEqual(['Guitar standard (E A D G B E)', 'Bass 4 (E A D G)']);
  });
});

const scoreWithChannels = (pairs: [number, number][]): Score => {
  const score = newScore();
  score.tracks = pairs.map(([primary, secondary]) => {
    const track = new model.Track();
    track.playbackInfo.primaryChannel = primary;
    track.playbackInfo.secondaryChannel = secondary;
    return track;
  });
  return score;
};

describe('free channels', () => {
  it.each([
    ['0, 1 and 9', [[0, 1], [9, 9]], [2, 3]],
    ['0 to 8 and 10 to 14', [[0, 1], [2, 3], [4, 5], [6, 7], [8, 10], [11, 12], [13, 14]], [15, 15]],
    ['all sixteen', [[0, 1], [2, 3], [4, 5], [6, 7], [8, 9], [10, 11], [12, 13], [14, 15]], [0, 1]],
    ['none', [], [0, 1]],
  ] as [string, [number, number][], [number, number]][])('with %s taken', (_name, pairs, expected) => {
    expect(freeChannels(scoreWithChannels(pairs))).toEqual(expected);
  });
});

describe('new tracks', () => {
  it.each([
    [[64, 59, 55, 50, 45, 40, 35], 'Guitar 7 strings', 7],
    [[64, 59, 55, 50, 45, 40, 36], '', 7],
    [[43, 38, 33, 28], 'Bass Standard Tuning', 4],
  ])('tuned %j has the engine preset name "%s"', (pitches, name, strings) => {
    const track = createTrack(newScore(), { name: 'T', tuning: pitches });
    expect([track.staves[0].tuning.length, track.staves[0].stringTuning.name]).toEqual([strings, name]);
  });

  it('cuts the short name to ten characters and starts every bar in C major', () => {
    const score = newScore();
    for (const bar of score.tracks[0].staves[0].bars) bar.keySignature = model.KeySignature.G;
    const track = createTrack(score, { name: 'Electric Guitar Lead' });
    expect(track.shortName).toBe('Electric G');
    expect(track.staves[0].bars.map((b) => b.keySignature)).toEqual([0, 0, 0, 0].map(() => model.KeySignature.C));
    expect([track.playbackInfo.volume, track.playbackInfo.balance, track.playbackInfo.program]).toEqual([13, 8, 25]);
    expect([track.playbackInfo.primaryChannel, track.playbackInfo.secondaryChannel]).toEqual([2, 3]);
  });

  it.each([
    [33, false, model.Clef.F4],
    [32, false, model.Clef.F4],
    [39, false, model.Clef.F4],
    [42, false, model.Clef.F4],
    [70, false, model.Clef.F4],
    [40, false, model.Clef.G2],
    [25, false, model.Clef.G2],
    [33, true, model.Clef.Neutral],
  ])('program %i (percussion %s) takes clef %i on every bar', (program, percussion, clef) => {
    const track = createTrack(newScore(), { name: 'T', program, percussion });
    track.playbackInfo.program = program;
    applyTrackClef(track);
    expect(clefForTrack(track)).toBe(clef);
    expect(new Set(track.staves[0].bars.map((b) => b.clef))).toEqual(new Set([clef]));
  });

  it('makes a drum track of six tab lines on channel 9', () => {
    const track = createTrack(newScore(), { name: 'Drums', percussion: true });
    const staff = track.staves[0];
    expect([staff.isPercussion, staff.tuning, staff.showTablature, staff.showStandardNotation]).toEqual([
      true, [0, 0, 0, 0, 0, 0], true, true,
    ]);
    expect([track.playbackInfo.primaryChannel, track.playbackInfo.secondaryChannel, track.playbackInfo.program]).toEqual([9, 9, 0]);
  });
});

describe('new scores', () => {
  it('gives four empty bars of 4/4 at 120 for "Track 1", the same after a GP7 round trip', () => {
    const score = newScore();
    const expected = {
      tempo: 120,
      bars: ['4/4', '4/4', '4/4', '4/4'],
      tracks: [{ name: 'Track 1', tuning: [64, 59, 55, 50, 45, 40], percussion: false, beats: [1, 1, 1, 1] }],
    };
    expect(outline(score)).toEqual(expected);
    expect(score.tracks[0].staves[0].bars.map((b) => barFillState(b))).toEqual(['empty', 'empty', 'empty', 'empty']);
    const info = score.tracks[0].playbackInfo;
    expect([info.program, info.primaryChannel, info.secondaryChannel, score.tracks[0].staves[0].bars[0].clef]).toEqual([
      25, 0, 1, model.Clef.G2,
    ]);
    expect(linkProblems(score)).toEqual([]);
    expect(outline(gp7RoundTrip(score))).toEqual(expected);
  });

  it('makes the band tile of guitar, bass and drums', () => {
    const score = quickScore('band', [1, 2, 3]);
    expect(score.tracks.map((t) => [t.name, t.playbackInfo.primaryChannel, t.playbackInfo.secondaryChannel])).toEqual([
      ['Guitar', 0, 1],
      ['Bass', 2, 3],
      ['Drums', 9, 9],
    ]);
    expect(score.tracks[0].staves[0].tuning).toEqual(presetPitches('Guitar standard (E A D G B E)'));
    expect(linkProblems(score)).toEqual([]);
  });

  it.each([
    ['guitar', presetPitches('Guitar Drop D'), [['Track 1', 6, 25, model.Clef.G2]]],
    ['guitar', undefined, [['Track 1', 6, 25, model.Clef.G2]]],
    ['bass', presetPitches('Bass 5 (B E A D G)'), [['Bass', 5, 33, model.Clef.F4]]],
    ['bass', undefined, [['Bass', 4, 33, model.Clef.F4]]],
  ])('makes the %s tile tuned %j', (kind, tuning, tracks) => {
    const score = quickScore(kind, tuning);
    expect(
      score.tracks.map((t) => [t.name, t.staves[0].tuning.length, t.playbackInfo.program, t.staves[0].bars[0].clef]),
    ).toEqual(tracks);
    if (tuning) expect(score.tracks[0].staves[0].tuning).toEqual(tuning);
    expect(score.tracks[0].playbackInfo.primaryChannel).toBe(0);
  });

  it('writes guitars and basses an octave above their sound, like the files of other programs, and keeps it through GP7', () => {
    const band = quickScore('band');
    const octave = (score: Score) => score.tracks.map((t) => t.staves[0].displayTranspositionPitch);
    expect(octave(band)).toEqual([-12, -12, 0]);
    expect(octave(quickScore('bass'))).toEqual([-12]);
    expect(octave(gp7RoundTrip(band))).toEqual([-12, -12, 0]);
    // a piano from a MIDI import sounds where it is written
    expect(createTrack(newScore(), { name: 'Piano', program: 0 }).staves[0].displayTranspositionPitch).toBe(0);
  });

  it('refuses bytes of no known format with the engine\u2019s message', () => {
    expect(() => loadScoreBytes(new Uint8Array(4096).fill(7))).toThrow('No compatible importer found for file');
  });
});

const drumBeat = (notes: { string?: number; articulation?: number; octave?: number; tone?: number }[]) => {
  const score = quickScore('band');
  const track = score.tracks[2];
  const beat = track.staves[0].bars[0].voices[0].beats[0];
  beat.isEmpty = false;
  for (const n of notes) {
    const note = new model.Note();
    note.string = n.string ?? -1;
    note.percussionArticulation = n.articulation ?? -1;
    note.octave = n.octave ?? -1;
    note.tone = n.tone ?? -1;
    beat.addNote(note);
  }
  fixPercussionTrack(track);
  return { score, track, notes: beat.notes };
};

describe('drum tracks', () => {
  const snare = () => drumArticulationTable().findIndex((a) => a.outputMidiNumber === 38);

  it('learns the engine kit once', () => {
    expect(drumArticulationTable().length).toBeGreaterThan(0);
    expect(drumArticulationTable()).toBe(drumArticulationTable());
    expect([drumMidiNumber(38), drumMidiNumber(42)]).toEqual([38, 42]);
  });

  it('puts notes without a line on the highest free lines, the seventh on line 1 again', () => {
    const { notes } = drumBeat(Array.from({ length: 7 }, () => ({ articulation: snare() })));
    expect(notes.map((n) => n.string)).toEqual([6, 5, 4, 3, 2, 1, 1]);
    expect(new Set(notes.map((n) => n.fret))).toEqual(new Set([38]));
  });

  it.each([
    ['a note on line 3 keeps it, one on line 9 gets 6', [{ string: 3 }, { string: 9 }], [3, 6], [0, 0]],
    ['no articulation and no octave gives fret 0', [{ string: 2 }], [2], [0]],
    ['no articulation takes octave and tone', [{ string: 2, octave: 3, tone: 6 }], [2], [42]],
  ])('%s', (_name, notes, strings, frets) => {
    const { notes: placed } = drumBeat(notes);
    expect(placed.map((n) => n.string)).toEqual(strings);
    expect(placed.map((n) => n.fret)).toEqual(frets);
  });

  it('adds an articulation for a key the list lacks, once', () => {
    const track = quickScore('band').tracks[2];
    track.percussionArticulations = track.percussionArticulations.filter((a) => a.outputMidiNumber !== 38);
    const before = track.percussionArticulations.length;
    const index = articulationFor(track, 38);
    expect(index).toBe(before);
    expect(articulationFor(track, 38)).toBe(index);
    expect([track.percussionArticulations.length, drumFret(track, index)]).toEqual([before + 1, 38]);
    expect(drumFret(track, -1)).toBe(0);
  });

  it('gives a key outside the kit plain note heads, so it is not drawn as a bare stem', () => {
    const track = quickScore('band').tracks[2];
    const added = track.percussionArticulations[articulationFor(track, 5)];
    expect([added.outputMidiNumber, added.noteHeadDefault, added.noteHeadHalf, added.noteHeadWhole]).toEqual([
      5, model.MusicFontSymbol.NoteheadBlack, model.MusicFontSymbol.NoteheadHalf, model.MusicFontSymbol.NoteheadWhole,
    ]);
  });

  it('maps the engine\u2019s built-in ids onto the learned kit', () => {
    const track = createTrack(newScore(), { name: 'Drums', percussion: true });
    track.percussionArticulations = [];
    const beat = track.staves[0].bars[0].voices[0].beats[0];
    for (const value of [42, 38, 42]) {
      const note = new model.Note();
      note.percussionArticulation = value;
      beat.addNote(note);
    }
    ensureDrumArticulations(track);
    const keys = beat.notes.map((n) => track.percussionArticulations[n.percussionArticulation].outputMidiNumber);
    expect(keys).toEqual([42, 38, 42]);
    expect(beat.notes[0].percussionArticulation).toBe(beat.notes[2].percussionArticulation);
  });

  it('keeps drum notes through a relink and a GP7 round trip', () => {
    const { score, track } = drumBeat([{ articulation: snare() }, { string: 2, articulation: snare() + 1 }]);
    relinkScore(score);
    // the GP7 writer stores drum hits, not lines: the keys come back, the lines are placed anew
    const keys = (s: Score) => s.tracks[2].staves[0].bars[0].voices[0].beats[0].notes.map((n) => n.fret);
    const before = keys(score);
    expect(before).toEqual([38, drumFret(track, snare() + 1)]);
    expect(track.staves[0].tuning.length).toBe(6);
    const back = gp7RoundTrip(score);
    for (const t of back.tracks) fixPercussionTrack(t);
    relinkScore(back);
    expect(keys(back)).toEqual(before);
    expect(back.tracks[2].staves[0].showTablature).toBe(true);
  });
});
