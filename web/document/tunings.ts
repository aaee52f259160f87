// Named tunings, the start screen's tuning lists and the clef that follows from an instrument.
import { model } from '@coderline/alphatab';

export interface TuningPreset {
  name: string;
  /** MIDI pitches of the open strings, highest string first. */
  pitches: readonly number[];
}

export const tuningPresets: readonly TuningPreset[] = [
  { name: 'Guitar standard (E A D G B E)', pitches: [64, 59, 55, 50, 45, 40] },
  { name: 'Guitar Drop D', pitches: [64, 59, 55, 50, 45, 38] },
  { name: 'Guitar Eb standard', pitches: [63, 58, 54, 49, 44, 39] },
  { name: 'Guitar D standard', pitches: [62, 57, 53, 48, 43, 38] },
  { name: 'Guitar Open G', pitches: [62, 59, 55, 50, 43, 38] },
  { name: 'Guitar DADGAD', pitches: [62, 57, 55, 50, 45, 38] },
  { name: 'Guitar Drop C', pitches: [62, 57, 53, 48, 43, 36] },
  { name: 'Guitar C standard', pitches: [60, 55, 51, 46, 41, 36] },
  { name: '7-string guitar (B)', pitches: [64, 59, 55, 50, 45, 40, 35] },
  { name: '7-string Drop A', pitches: [64, 59, 55, 50, 45, 40, 33] },
  { name: '8-string guitar (F#)', pitches: [64, 59, 55, 50, 45, 40, 35, 30] },
  { name: '8-string Drop E', pitches: [64, 59, 55, 50, 45, 40, 35, 28] },
  { name: 'Bass 4 (E A D G)', pitches: [43, 38, 33, 28] },
  { name: 'Bass 4 Drop D', pitches: [43, 38, 33, 26] },
  { name: 'Bass 5 (B E A D G)', pitches: [43, 38, 33, 28, 23] },
  { name: 'Bass 6 (B E A D G C)', pitches: [48, 43, 38, 33, 28, 23] },
  // the last string of these two is the re-entrant one
  { name: 'Banjo 5 (open G)', pitches: [62, 59, 55, 50, 67] },
  { name: 'Ukulele (G C E A)', pitches: [69, 64, 60, 67] },
];

export const startTunings: { readonly guitar: readonly string[]; readonly bass: readonly string[] } = {
  guitar: [
    'Guitar standard (E A D G B E)', 'Guitar Drop D', 'Guitar Eb standard', 'Guitar D standard',
    'Guitar Drop C', 'Guitar C standard', '7-string guitar (B)', '7-string Drop A',
    '8-string guitar (F#)', '8-string Drop E', 'Guitar Open G', 'Guitar DADGAD',
  ],
  bass: ['Bass 4 (E A D G)', 'Bass 5 (B E A D G)', 'Bass 4 Drop D', 'Bass 6 (B E A D G C)'],
};

/** The pitches of a named preset (the name must be one of the list). */
export function presetPitches(name: string): number[] {
  const preset = tuningPresets.find((p) => p.name === name);
  if (!preset) throw new Error(`Unknown tuning ${name}`);
  return [...preset.pitches];
}

/** General MIDI programs (0-based) written in the bass clef: basses, cello, contrabass, low brass. */
export const bassClefPrograms: ReadonlySet<number> = new Set([32, 33, 34, 35, 36, 37, 38, 39, 42, 43, 57, 58, 70]);

/** A tuning of the pitches, named after the engine's preset with the same pitches if any. */
export function tuningFromPitches(pitches: readonly number[]): model.Tuning {
  const preset = model.Tuning.findTuning([...pitches]);
  return preset
    ? new model.Tuning(preset.name, [...pitches], preset.isStandard)
    : new model.Tuning('', [...pitches], false);
}

/**
 * Guitars and basses (and the engine's other guitar-like programs: contrabass, banjo) are written an
 * octave above their sounding pitch, the way the engine's GP readers show them.
 */
const octaveUpPrograms: ReadonlySet<number> = new Set([24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 43, 105]);

/** The display transposition (semitones) of a new stringed track's notation for a program. */
export function displayTranspositionFor(program: number): number {
  return octaveUpPrograms.has(program) ? -12 : 0;
}

export function clefForTrack(track: model.Track): model.Clef {
  if (track.staves[0]?.isPercussion) return model.Clef.Neutral;
  return bassClefPrograms.has(track.playbackInfo.program) ? model.Clef.F4 : model.Clef.G2;
}

export function applyTrackClef(track: model.Track): void {
  const clef = clefForTrack(track);
  for (const staff of track.staves) for (const bar of staff.bars) bar.clef = clef;
}
