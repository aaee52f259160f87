import { model } from '@coderline/alphatab';
import { describe, expect, it } from 'vitest';
import { addTrackAt } from '../../document/ops/tracks';
import { at, perform, scoreOf, setBeats } from '../../document/testkit';
import { addEmptyVoice, relinkScore } from '../../document/model';
import {
  findScales,
  noteName,
  scaleGroups,
  scaleNameGroups,
  scaleNames,
  scaleNoteLabel,
  scalePitchClasses,
  scaleStepPattern,
  scaleSteps,
  stepScaleName,
} from './scales';

describe('the scale table', () => {
  it('holds 90 distinct names in eight groups of the listed sizes, each with ascending steps from 0 below 12', () => {
    expect(scaleGroups.map((g) => [g.group, g.scales.length])).toEqual([
      ['Major', 3],
      ['Minor', 5],
      ['Symmetric', 7],
      ['Exotic', 32],
      ['Major modes', 7],
      ['Minor modes', 14],
      ['Pentatonic modes', 8],
      ['Arpeggios', 14],
    ]);
    expect(new Set(scaleNames).size).toBe(90);
    expect(scaleNameGroups.flatMap((g) => g.scales)).toEqual(scaleNames);
    for (const [name, steps] of scaleGroups.flatMap((g) => g.scales)) {
      expect(steps[0], name).toBe(0);
      expect(steps.length, name).toBeGreaterThanOrEqual(3);
      expect(steps.every((step, i) => step < 12 && (i === 0 || step > steps[i - 1])), name).toBe(true);
    }
  });

  // position in the flat list (from 1), name, steps
  it.each([
    [1, 'Major Scale', '0 2 4 5 7 9 11'],
    [4, 'Minor Scale', '0 2 3 5 7 8 10'],
    [11, 'Chromatic Scale', '0 1 2 3 4 5 6 7 8 9 10 11'],
    [16, 'Algerian Scale', '0 2 3 6 7 8 11'],
    [25, 'Spanish 8 Tone Scale', '0 1 3 4 5 6 8 10'],
    [47, 'Persian Scale', '0 1 4 5 6 8 11'],
    [48, 'Ionian Mode', '0 2 4 5 7 9 11'],
    [60, 'Lydian Sharp 2 mode', '0 3 4 6 7 9 11'],
    [61, 'Superlocrian Double Flat 7 Mode', '0 1 3 4 6 8 9'],
    [68, 'Superlocrian Minor Mode', '0 1 3 4 6 8 10'],
    [76, 'Blues Mode', '0 3 5 6 7 9'],
    [77, 'Major Arpeggio', '0 4 7'],
    [90, 'Diminished Arpeggio', '0 3 6 9'],
  ])('has at %i %s with the steps %s', (position, name, steps) => {
    expect(scaleNames[position - 1]).toBe(name);
    expect(scaleSteps(name)?.join(' ')).toBe(steps);
  });

  it('knows no name that differs in case or blanks', () => {
    expect(scaleSteps('major scale')).toBeUndefined();
    expect(scaleSteps('Major Scale ')).toBeUndefined();
    expect(scaleSteps('Lydian Sharp 2 Mode')).toBeUndefined();
  });
});

describe('pitch names and labels', () => {
  it.each([
    [60, false, 'C'],
    [60, true, 'C4'],
    [61, true, 'C#4'],
    [-1, false, 'B'],
    [-1, true, 'B-2'],
    [127, true, 'G9'],
    [0, true, 'C-1'],
    [23, true, 'B0'],
  ])('pitch %i (octave %s) is %s', (pitch, octave, text) => {
    expect(noteName(pitch, octave)).toBe(text);
  });

  it.each([
    [60, 'name', 'C'],
    [60, 'interval', 'b3'],
    [60, 'degree', 'bIII'],
    [57, 'interval', '1'],
    [65, 'interval', '#5'],
    [65, 'degree', 'bVI'],
    [61, 'name', undefined],
    [61, 'degree', undefined],
  ])('with A minor, pitch %i in mode %s is labelled %s', (pitch, mode, label) => {
    expect(scaleNoteLabel({ root: 9, name: 'Minor Scale' }, pitch, mode)).toBe(label);
  });

  it('gives no label and no pitch classes for a name the table lacks', () => {
    expect(scaleNoteLabel({ root: 0, name: 'Nope' }, 60, 'name')).toBeUndefined();
    expect(scalePitchClasses({ root: 0, name: 'Nope' }).size).toBe(0);
    expect(scaleStepPattern('Nope')).toBe('');
  });

  it('puts G major on the pitch classes 7 9 11 0 2 4 6', () => {
    expect([...scalePitchClasses({ root: 7, name: 'Major Scale' })]).toEqual([7, 9, 11, 0, 2, 4, 6]);
  });

  it.each([
    ['Major Scale', '2 2 1 2 2 2 1'],
    ['Major Arpeggio', '4 3 5'],
    ['Chromatic Scale', '1 1 1 1 1 1 1 1 1 1 1 1'],
    ['Pentatonic Minor Scale', '3 2 2 3 2'],
  ])('%s steps %s', (name, pattern) => {
    expect(scaleStepPattern(name)).toBe(pattern);
  });

  it.each([
    ['Major Scale', -1, 'Diminished Arpeggio'],
    ['Diminished Arpeggio', 1, 'Major Scale'],
    ['Blues Major Scale', 1, 'Minor Scale'],
    ['Minor Scale', -1, 'Blues Major Scale'],
    ['Not a scale', 1, 'Pentatonic Major Scale'],
    ['Not a scale', -1, 'Diminished Arpeggio'],
  ])('from %s a step of %i reaches %s', (name, step, reached) => {
    expect(stepScaleName(name, step)).toBe(reached);
  });
});

describe('the scale finder', () => {
  const rootName = (m: { root: number; name: string; incidents: number }) => `${m.name} on ${noteName(m.root)}: ${m.incidents}`;
  // C D E F G A B on a standard guitar: string 1 is the low E
  const cMajorBar = ['4 3s2', '4 0s3', '4 2s3', '4 3s3'];
  const cMajorBar2 = ['4 0s4', '4 2s4', '4 0s5', '4'];

  it('with nothing counted ranks by step count, then table order and root', () => {
    const ranked = findScales(scoreOf([['_']]), 0, 0);
    expect(ranked).toHaveLength(900);
    const first = ranked.slice(0, 40).map(rootName);
    expect(first.slice(0, 12)).toEqual(Array.from({ length: 12 }, (_, r) => `Pentatonic Major Scale on ${noteName(r)}: 0`));
    expect(first.slice(12, 24)).toEqual(Array.from({ length: 12 }, (_, r) => `Pentatonic Minor Scale on ${noteName(r)}: 0`));
    expect(first[24]).toBe('Balinese Scale on C: 0');
    expect(first[36]).toBe('Chinese Scale on C: 0');
    expect(first[39]).toBe('Chinese Scale on D#: 0');
    expect(ranked.some((m) => m.name === 'Chromatic Scale' || scaleNameGroups[7].scales.includes(m.name))).toBe(false);
    expect(new Set(ranked.map((m) => m.name)).size).toBe(75);
  });

  it('ranks the scales holding C D E F G A B first, the seven-note ones before the eight-note ones', () => {
    const score = scoreOf([cMajorBar, cMajorBar2]);
    const ranked = findScales(score, 0, 1).map(rootName);
    expect(ranked.slice(0, 15)).toEqual([
      'Major Scale on C: 0',
      'Minor Scale on A: 0',
      'Ethiopian Scale on A: 0',
      'Ionian Mode on C: 0',
      'Dorian Mode on D: 0',
      'Phrygian Mode on E: 0',
      'Lydian Mode on F: 0',
      'Mixolydian Mode on G: 0',
      'Aeolian Mode on A: 0',
      'Locrian Mode on B: 0',
      'Be-Bop Scale on C: 0',
      'Be-Bop Scale on G: 0',
      'Augmented fifth Scale on C: 0',
      'Spanish 8 Tone Scale on B: 0',
      'Major Scale on F: 1',
    ]);
  });

  const incidentsOf = (ranked: { root: number; name: string; incidents: number }[], name: string, root: number) =>
    ranked.find((m) => m.name === name && m.root === root)!.incidents;

  it('counts repeats and every voice, only in the bars of the range', () => {
    const score = scoreOf([['4 3s2', '4 3s2', '4 3s2', '4 4s2'], ['1 2s2']]); // C C C C#, then B
    const second = new model.Voice();
    const whole = new model.Beat();
    whole.duration = model.Duration.Whole;
    const d = new model.Note();
    d.fret = 0;
    d.string = 3;
    whole.addNote(d);
    second.addBeat(whole);
    score.tracks[0].staves[0].bars[0].addVoice(second);
    addEmptyVoice(score.tracks[0].staves[0].bars[1]); // the engine chains voice 2 across the bars
    relinkScore(score);
    const ranked = findScales(score, 0, 0);
    expect(incidentsOf(ranked, 'Major Scale', 0)).toBe(1); // the C#
    expect(incidentsOf(ranked, 'Major Scale', 2)).toBe(3); // the three Cs
    expect(incidentsOf(ranked, 'Major Scale', 1)).toBe(1); // the D of the second voice; the B of bar 2 is not counted
    expect(incidentsOf(findScales(score, 0, 1), 'Major Scale', 1)).toBe(2);
    // bars the staff lacks and a range given backwards count nothing
    expect(findScales(score, 5, 9).map(rootName).slice(0, 2)).toEqual(['Pentatonic Major Scale on C: 0', 'Pentatonic Major Scale on C#: 0']);
    expect(findScales(score, 1, 0).every((m) => m.incidents === 0)).toBe(true);
  });

  it('skips dead notes, tied continuations and percussion tracks, and looks at one track when asked', () => {
    const score = scoreOf([['4 3s2', '4 4s2', '4 4s2', '4 4s2'], ['4 4s2', '4 1s2', '4', '4']]); // C C# C# C#, then C# A#
    perform(score, at(0, 0), addTrackAt({ name: 'Drums', percussion: true }, 1));
    setBeats(score, 1, 0, ['4 36s1', '4 38s2', '4 42s3', '4 49s4']);
    const bar0 = score.tracks[0].staves[0].bars[0].voices[0].beats;
    bar0[1].notes[0].isDead = true;
    bar0[2].notes[0].isTieDestination = true;
    // the first note of bar 2 continues a tie whose start lies before the range
    score.tracks[0].staves[0].bars[1].voices[0].beats[0].notes[0].isTieDestination = true;
    relinkScore(score);
    expect(score.tracks[1].staves[0].isPercussion).toBe(true);

    // counted: C and the struck-again C# in bar 1; A# in bar 2
    expect(incidentsOf(findScales(score, 0, 0), 'Major Scale', 0)).toBe(1);
    expect(incidentsOf(findScales(score, 1, 1), 'Major Scale', 0)).toBe(1);
    expect(incidentsOf(findScales(score, 0, 1, 0), 'Major Scale', 0)).toBe(2);
    expect(findScales(score, 0, 1, 1).every((m) => m.incidents === 0)).toBe(true);
    expect(findScales(score, 0, 1, 7).every((m) => m.incidents === 0)).toBe(true);
  });
});
