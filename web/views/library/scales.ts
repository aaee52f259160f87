// The scale library: the named scales and arpeggios, pitch naming, and the scale finder that ranks
// every scale on every root by how many notes of a range of bars fall outside it. Constant data
// and pure functions only.

import type { model } from '@coderline/alphatab';
import { sharpNoteNames } from '../../document/engine';
import type { ScaleChoice } from '../../frame/uiStore';

export { sharpNoteNames };
export type { ScaleChoice };

export interface ScaleGroup {
  group: string;
  /** Scale name and its steps in semitones above the root, ascending from 0. */
  scales: readonly (readonly [string, readonly number[]])[];
}

export interface ScaleMatch {
  root: number;
  name: string;
  /** Counted notes, repeats included, whose pitch class lies outside the scale on that root. */
  incidents: number;
}

export type ScaleLabelMode = 'name' | 'interval' | 'degree';

const s = (name: string, ...steps: number[]) => [name, steps] as const;

export const scaleGroups: readonly ScaleGroup[] = [
  {
    group: 'Major',
    scales: [s('Major Scale', 0, 2, 4, 5, 7, 9, 11), s('Pentatonic Major Scale', 0, 2, 4, 7, 9), s('Blues Major Scale', 0, 3, 5, 6, 7, 9)],
  },
  {
    group: 'Minor',
    scales: [
      s('Minor Scale', 0, 2, 3, 5, 7, 8, 10),
      s('Melodic Minor Scale', 0, 2, 3, 5, 7, 9, 11),
      s('Harmonic Minor Scale', 0, 2, 3, 5, 7, 8, 11),
      s('Pentatonic Minor Scale', 0, 3, 5, 7, 10),
      s('Blues Minor Scale', 0, 3, 5, 6, 7, 10),
    ],
  },
  {
    group: 'Symmetric',
    scales: [
      s('Augmented Scale', 0, 3, 4, 7, 8, 11),
      s('Be-Bop Scale', 0, 2, 4, 5, 7, 9, 10, 11),
      s('Chromatic Scale', 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11),
      s('Whole-Half Scale', 0, 2, 3, 5, 6, 8, 9, 11),
      s('Half-Whole Scale', 0, 1, 3, 4, 6, 7, 9, 10),
      s('Whole Tone Scale', 0, 2, 4, 6, 8, 10),
      s('Augmented fifth Scale', 0, 2, 4, 5, 7, 8, 9, 11),
    ],
  },
  {
    group: 'Exotic',
    scales: [
      s('Algerian Scale', 0, 2, 3, 6, 7, 8, 11),
      s('Arabian Scale', 0, 2, 4, 5, 6, 8, 10),
      s('Balinese Scale', 0, 1, 3, 7, 8),
      s('Bartok Scale', 0, 2, 4, 6, 7, 9, 10),
      s('Byzantine Scale', 0, 1, 4, 5, 7, 8, 11),
      s('Chinese Scale', 0, 2, 4, 7, 9),
      s('Egyptian Scale', 0, 2, 5, 7, 10),
      s('Enigmatic Scale', 0, 1, 4, 6, 8, 10, 11),
      s('Spanish Scale', 0, 1, 4, 5, 7, 8, 10),
      s('Spanish 8 Tone Scale', 0, 1, 3, 4, 5, 6, 8, 10),
      s('Ethiopian Scale', 0, 2, 3, 5, 7, 8, 10),
      s('Gypsy Scale', 0, 1, 4, 5, 7, 9, 10),
      s('Hungarian Gypsy Scale', 0, 2, 3, 6, 7, 8, 10),
      s('Hindu Scale', 0, 2, 4, 5, 7, 8, 10),
      s('Iwato Scale', 0, 1, 5, 6, 10),
      s('Japanese Scale', 0, 1, 5, 7, 8),
      s('Javanese Scale', 0, 1, 3, 5, 7, 9, 10),
      s('Jewish Scale', 0, 1, 4, 5, 7, 8, 10),
      s('Hawaiian Scale', 0, 2, 3, 5, 7, 9, 11),
      s('Hirajoshi Scale', 0, 2, 3, 7, 8),
      s('Hungarian Minor Scale', 0, 2, 3, 6, 7, 8, 11),
      s('Hungarian Major Scale', 0, 3, 4, 6, 7, 9, 10),
      s('Kumoi Scale', 0, 1, 5, 7, 8),
      s('Leading Whole Tone Scale', 0, 2, 4, 6, 8, 10, 11),
      s('Mohammedan Scale', 0, 2, 3, 5, 7, 8, 11),
      s('Mongolian Scale', 0, 2, 4, 7, 9),
      s('Neapolitan Minor Scale', 0, 1, 3, 5, 7, 8, 11),
      s('Neapolitan Major Scale', 0, 1, 3, 5, 7, 9, 11),
      s('Oriental Scale', 0, 1, 4, 5, 6, 9, 10),
      s('Overtone Scale', 0, 2, 4, 6, 7, 9, 10),
      s('Pelog Scale', 0, 1, 3, 7, 10),
      s('Persian Scale', 0, 1, 4, 5, 6, 8, 11),
    ],
  },
  {
    group: 'Major modes',
    scales: [
      s('Ionian Mode', 0, 2, 4, 5, 7, 9, 11),
      s('Dorian Mode', 0, 2, 3, 5, 7, 9, 10),
      s('Phrygian Mode', 0, 1, 3, 5, 7, 8, 10),
      s('Lydian Mode', 0, 2, 4, 6, 7, 9, 11),
      s('Mixolydian Mode', 0, 2, 4, 5, 7, 9, 10),
      s('Aeolian Mode', 0, 2, 3, 5, 7, 8, 10),
      s('Locrian Mode', 0, 1, 3, 5, 6, 8, 10),
    ],
  },
  {
    group: 'Minor modes',
    scales: [
      s('Ionian Harmonic Mode', 0, 2, 3, 5, 7, 8, 11),
      s('Locrian Nat 6 Mode', 0, 1, 3, 5, 6, 9, 10),
      s('Major Sharp 5 Mode', 0, 2, 4, 5, 8, 9, 11),
      s('Dorian Sharp 4 Mode', 0, 2, 3, 6, 7, 9, 10),
      s('Phrygian Major Mode', 0, 1, 4, 5, 7, 8, 10),
      s('Lydian Sharp 2 mode', 0, 3, 4, 6, 7, 9, 11),
      s('Superlocrian Double Flat 7 Mode', 0, 1, 3, 4, 6, 8, 9),
      s('Jazz Minor Mode', 0, 2, 3, 5, 7, 9, 11),
      s('Dorian b2 Minor Mode', 0, 1, 3, 5, 7, 9, 11),
      s('Lydian Augmented Minor Mode', 0, 2, 4, 6, 8, 9, 11),
      s('Lydian Flat 7 Minor Mode', 0, 2, 4, 6, 7, 9, 10),
      s('Mixolydian Flat 6 Minor Mode', 0, 2, 4, 5, 7, 8, 10),
      s('Locrian Sharp 2 Minor Mode', 0, 2, 3, 5, 6, 8, 10),
      s('Superlocrian Minor Mode', 0, 1, 3, 4, 6, 8, 10),
    ],
  },
  {
    group: 'Pentatonic modes',
    scales: [
      s('Pentatonic Major Mode', 0, 2, 4, 7, 9),
      s('Pentatonic Mode 2', 0, 2, 5, 7, 10),
      s('Pentatonic Mode 3', 0, 3, 5, 8, 10),
      s('Pentatonic Mode 4', 0, 2, 5, 7, 9),
      s('Pentatonic Dominant Mode', 0, 2, 4, 7, 10),
      s('Pentatonic Minor Mode', 0, 3, 5, 7, 10),
      s('Altered Pentatonic Mode', 0, 1, 4, 7, 9),
      s('Blues Mode', 0, 3, 5, 6, 7, 9),
    ],
  },
  {
    group: 'Arpeggios',
    scales: [
      s('Major Arpeggio', 0, 4, 7),
      s('Minor Arpeggio', 0, 3, 7),
      s('Major 7th Major Arpeggio', 0, 4, 7, 11),
      s('Major 7th Minor Arpeggio', 0, 4, 7, 10),
      s('Minor 7th Major Arpeggio', 0, 3, 7, 11),
      s('Minor 7th Minor Arpeggio', 0, 3, 7, 10),
      s('Major 9th Arpeggio', 0, 2, 4, 7, 10),
      s('Minor 9th Arpeggio', 0, 2, 3, 7, 10),
      s('Major 11th Arpeggio', 0, 2, 4, 5, 7, 10),
      s('Minor 11th Arpeggio', 0, 2, 3, 5, 7, 10),
      s('Major 13th Arpeggio', 0, 2, 4, 5, 7, 9, 10),
      s('Minor 13th Arpeggio', 0, 2, 3, 5, 7, 9, 10),
      s('Augmented Arpeggio', 0, 4, 8),
      s('Diminished Arpeggio', 0, 3, 6, 9),
    ],
  },
];

export const intervalNames: readonly string[] = ['1', 'b2', '2', 'b3', '3', '4', 'b5', '5', '#5', '6', 'b7', '7'];
export const degreeNames: readonly string[] = ['I', 'bII', 'II', 'bIII', 'III', 'IV', 'bV', 'V', 'bVI', 'VI', 'bVII', 'VII'];

export const scaleNameGroups: readonly { group: string; scales: readonly string[] }[] = scaleGroups.map((g) => ({
  group: g.group,
  scales: g.scales.map(([name]) => name),
}));

export const scaleNames: readonly string[] = scaleNameGroups.flatMap((g) => g.scales);

const stepsByName: ReadonlyMap<string, readonly number[]> = new Map(scaleGroups.flatMap((g) => g.scales));

/** Pitch class 0 to 11, also for negative pitches. */
export const pitchClass = (pitch: number): number => ((pitch % 12) + 12) % 12;

/** "C#", or "C#4" with the octave (MIDI 60 is C4). */
export function noteName(pitch: number, withOctave = false): string {
  const name = sharpNoteNames[pitchClass(pitch)];
  return withOctave ? `${name}${Math.floor(pitch / 12) - 1}` : name;
}

/** The previous (step −1) or next (+1) scale in table order, wrapping; an unknown name counts as the first. */
export function stepScaleName(name: string, step: number): string {
  const n = scaleNames.length;
  const p = Math.max(0, scaleNames.indexOf(name));
  return scaleNames[(((p + step) % n) + n) % n];
}

export const scaleSteps = (name: string): readonly number[] | undefined => stepsByName.get(name);

export function scalePitchClasses(choice: ScaleChoice): Set<number> {
  return new Set((scaleSteps(choice.name) ?? []).map((step) => pitchClass(choice.root + step)));
}

/** The pitch's label inside the scale, or undefined when the pitch is not in it. */
export function scaleNoteLabel(choice: ScaleChoice, pitch: number, mode: ScaleLabelMode | string): string | undefined {
  const i = pitchClass(pitch - choice.root);
  if (!scaleSteps(choice.name)?.includes(i)) return undefined;
  if (mode === 'name') return noteName(pitch);
  return mode === 'interval' ? intervalNames[i] : degreeNames[i];
}

/** The semitones between neighbouring notes, the step up to the octave included: "2 2 1 2 2 2 1". */
export function scaleStepPattern(name: string): string {
  const steps = scaleSteps(name);
  if (!steps) return '';
  return [...steps.slice(1), 12].map((step, i) => step - steps[i]).join(' ');
}

// Scales the finder ranks: arpeggios are chords, and the chromatic scale holds every note.
const finderScales = scaleGroups
  .filter((g) => g.group !== 'Arpeggios')
  .flatMap((g) => g.scales)
  .filter(([, steps]) => steps.length < 12);

/** How often each pitch class sounds in the bars, ignoring drums, dead notes and tied continuations. */
function pitchClassCounts(score: model.Score, firstBar: number, lastBar: number, track: number | null = null): number[] {
  const counts = new Array<number>(12).fill(0);
  for (const t of score.tracks) {
    if (track !== null && t.index !== track) continue;
    if (t.staves.some((staff) => staff.isPercussion)) continue;
    const bars = t.staves[0]?.bars ?? [];
    for (let b = Math.max(0, firstBar); b <= lastBar && b < bars.length; b++) {
      for (const voice of bars[b].voices)
        for (const beat of voice.beats)
          for (const note of beat.notes) {
            if (note.isDead || note.isTieDestination) continue;
            counts[pitchClass(note.realValue)]++;
          }
    }
  }
  return counts;
}

/** Every non-arpeggio scale on every root, fewest notes outside first, then fewest steps. */
export function findScales(score: model.Score, firstBar: number, lastBar: number, track: number | null = null): ScaleMatch[] {
  const counts = pitchClassCounts(score, firstBar, lastBar, track);
  const ranked: { match: ScaleMatch; size: number }[] = [];
  for (const [name, steps] of finderScales)
    for (let root = 0; root < 12; root++) {
      const inside = scalePitchClasses({ root, name });
      const incidents = counts.reduce((sum, n, pc) => (inside.has(pc) ? sum : sum + n), 0);
      ranked.push({ match: { root, name, incidents }, size: steps.length });
    }
  // Array.prototype.sort is stable, so equal entries keep table and root order
  ranked.sort((a, b) => a.match.incidents - b.match.incidents || a.size - b.size);
  return ranked.map((r) => r.match);
}
