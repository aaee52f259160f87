// The tuning editor's rules, apart from its fields: which library entry a tuning matches, how the
// library is grouped in the list, and the new tuning for each change of the string rows.

import { model } from '@coderline/alphatab';
import { noteName } from '../library/scales';
import { type TuningEntry, tuningLibrary } from '../library/tunings';

/** A user tuning and a built-in tuning of the same name are different choices. */
export const entryId = (e: TuningEntry): string => `${e.user ? 'u' : 'b'}:${e.name}`;

const samePitches = (a: readonly number[], b: readonly number[]): boolean =>
  a.length === b.length && a.every((p, i) => p === b[i]);

/** The first entry with exactly these pitches: user tunings come first, so the newest of them wins. */
export const matchingEntry = (list: readonly TuningEntry[], tuning: readonly number[]): TuningEntry | undefined =>
  list.find((e) => samePitches(e.tuning, tuning));

/** "Custom (E A D G B E)": the note names from the lowest string up. */
export const customLabel = (tuning: readonly number[]): string =>
  `Custom (${[...tuning].reverse().map((p) => noteName(p)).join(' ')})`;

export interface TuningGroup {
  label: string;
  entries: TuningEntry[];
}

/** "My tunings" when there are any, then the built-in tunings by string count, most strings first. */
export function tuningGroups(list: readonly TuningEntry[]): TuningGroup[] {
  const user = list.filter((e) => e.user);
  const builtIn = list.filter((e) => !e.user);
  const counts = [...new Set(builtIn.map((e) => e.tuning.length))].sort((a, b) => b - a);
  return [
    ...(user.length > 0 ? [{ label: 'My tunings', entries: user }] : []),
    ...counts.map((n) => ({ label: `${n} strings`, entries: builtIn.filter((e) => e.tuning.length === n) })),
  ];
}

export const stringCounts: readonly number[] = [4, 5, 6, 7, 8];

/**
 * The tuning with n strings: each added string a fourth below the lowest, fewer strings losing the
 * lowest. A track without strings starts from standard guitar tuning.
 */
export function withStringCount(tuning: readonly number[], n: number): number[] {
  const next = tuning.length > 0 ? [...tuning] : [...tuningLibrary[1].tuning];
  while (next.length < n) next.push(next[next.length - 1] - 5);
  return next.slice(0, n);
}

/** The tuning with row `row` (1 = the highest string) at the pitch. */
export function withStringPitch(tuning: readonly number[], row: number, pitch: number): number[] {
  const next = [...tuning];
  next[row - 1] = pitch;
  return next;
}

/** The engine's own text for a string's pitch, with its octave: 64 reads E4. */
export const tuningText = (pitch: number): string => model.Tuning.getTextForTuning(pitch, true);

/** The pitches a string can be set to, MIDI 20 to 89. */
export const stringPitches: readonly number[] = Array.from({ length: 70 }, (_, i) => 20 + i);
