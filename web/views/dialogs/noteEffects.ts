// What the harmonics and bend dialogs show and start from, as data apart from the components.

import { model } from '@coderline/alphatab';
import { type BendShape, bendShape, type HarmonicKind } from '../../document/ops/effects';

const { BendType, HarmonicType } = model;

export const harmonicKindList: readonly { id: HarmonicKind; label: string; type: model.HarmonicType }[] = [
  { id: 'none', label: 'None', type: HarmonicType.None },
  { id: 'natural', label: 'Natural (N.H.)', type: HarmonicType.Natural },
  { id: 'artificial', label: 'Artificial (A.H.)', type: HarmonicType.Artificial },
  { id: 'tap', label: 'Tapped (T.H.)', type: HarmonicType.Tap },
  { id: 'pinch', label: 'Pinch (P.H.)', type: HarmonicType.Pinch },
  { id: 'semi', label: 'Semi (S.H.)', type: HarmonicType.Semi },
];

/** The kind of an engine harmonic type; none for `Feedback`. */
export const harmonicKindOf = (type: model.HarmonicType): HarmonicKind | undefined =>
  harmonicKindList.find((k) => k.type === type)?.id;

/** Frets above the note offered for artificial and tapped harmonics, in list order. */
export const harmonicOffsets: readonly number[] = [12, 7, 5, 19, 24, 4, 9, 3];

export function harmonicStart(note: model.Note): { kind: HarmonicKind; offset: number } {
  const kind = note.isHarmonic ? (harmonicKindOf(note.harmonicType) ?? 'natural') : 'natural';
  const fretted = note.harmonicType === HarmonicType.Artificial || note.harmonicType === HarmonicType.Tap;
  return { kind, offset: fretted ? Math.round(note.harmonicValue) : 12 };
}

export const bendTypeList: readonly { id: BendShape; label: string }[] = [
  { id: 'none', label: 'None' },
  { id: 'bend', label: 'Bend' },
  { id: 'bendRelease', label: 'Bend and Release' },
  { id: 'bendReleaseBend', label: 'Bend, Release and Bend' },
  { id: 'prebend', label: 'Pre-bend' },
  { id: 'prebendRelease', label: 'Pre-bend and Release' },
  { id: 'prebendBend', label: 'Pre-bend and Bend' },
];

/** Amounts in quarter tones with their labels in tones. */
export const bendAmounts: readonly { value: number; label: string }[] = [
  { value: 1, label: '¼' },
  { value: 2, label: '½' },
  { value: 3, label: '¾' },
  { value: 4, label: 'Full' },
  { value: 5, label: '1¼' },
  { value: 6, label: '1½' },
  { value: 7, label: '1¾' },
  { value: 8, label: '2' },
  { value: 12, label: '3' },
];

const typeByEngine = new Map<model.BendType, BendShape>([
  [BendType.Bend, 'bend'],
  [BendType.BendRelease, 'bendRelease'],
  [BendType.Prebend, 'prebend'],
  [BendType.PrebendRelease, 'prebendRelease'],
  [BendType.PrebendBend, 'prebendBend'],
  [BendType.Custom, 'bendReleaseBend'],
]);

export interface BendChoice {
  type: BendShape;
  amount: number;
  second: number;
}

export function bendStart(note: model.Note): BendChoice {
  const points = note.bendPoints ?? [];
  const hasBend = points.length > 0 && note.bendType !== BendType.None;
  if (!hasBend) return { type: 'bend', amount: 4, second: 8 };
  const first = points[0]?.value ?? 0;
  const top = Math.max(0, ...points.map((p) => p.value));
  const amount = Math.max(1, first > 0 ? first : top);
  const second = note.bendType === BendType.PrebendBend ? Math.max(top, first + 1) : amount + 4;
  return { type: typeByEngine.get(note.bendType) ?? 'bend', amount, second };
}

/** The smallest listed amount above `amount`; none above the largest. */
export const amountAbove = (amount: number): number | undefined => bendAmounts.find((a) => a.value > amount)?.value;

/** The new choice after the amount changes: a second amount no longer above it moves up. */
export function withAmount(choice: BendChoice, amount: number): BendChoice {
  const second = choice.second > amount ? choice.second : (amountAbove(amount) ?? amount);
  return { ...choice, amount, second };
}

const WIDTH = 240;
const HEIGHT = 96;

/** The preview's scale top, grid heights and curve path for a choice. */
export function bendPreview(choice: BendChoice): { top: number; grid: number[]; path: string } {
  const points = bendShape(choice.type, choice.amount, choice.second);
  const top = Math.max(8, ...points.map(([, v]) => v));
  const y = (v: number) => HEIGHT - (v / top) * 88 - 4;
  const x = (p: number) => (p / 60) * WIDTH;
  const path = points.map(([p, v], i) => `${i === 0 ? 'M' : 'L'}${x(p)},${y(v)}`).join(' ');
  return { top, grid: [0, 0.25, 0.5, 0.75, 1].map((f) => y(f * top)), path };
}
