// The tuning library: the built-in named tunings and the user's own, kept in local storage newest
// first. Every read goes to storage anew, and no storage failure ever surfaces.

import { readStored, writeStored } from '../../frame/storage';

export const USER_TUNINGS_KEY = 'quillmere.tunings';

export interface TuningEntry {
  name: string;
  /** MIDI pitches of the open strings, highest string first. */
  tuning: number[];
  /** True for a tuning the user saved; never stored, added on reading. */
  user: boolean;
}

const builtIn = (name: string, ...tuning: number[]): TuningEntry => ({ name, tuning, user: false });

/** The built-in tunings in library order. Shared constants: callers copy a tuning before changing it. */
export const tuningLibrary: readonly TuningEntry[] = Object.freeze([
  builtIn('Guitar 7 strings', 64, 59, 55, 50, 45, 40, 35),
  builtIn('Guitar Standard', 64, 59, 55, 50, 45, 40),
  builtIn('Guitar Dropped D', 64, 59, 55, 50, 45, 38),
  builtIn('Guitar Open A', 64, 61, 57, 52, 45, 40),
  builtIn('Guitar Open C', 64, 60, 55, 48, 43, 36),
  builtIn('Guitar Open Cmin', 63, 60, 55, 48, 43, 36),
  builtIn('Guitar Open D', 62, 57, 54, 50, 45, 38),
  builtIn('Guitar Open Dmin', 62, 57, 53, 50, 45, 38),
  builtIn('Guitar Open Dsus4', 62, 57, 55, 50, 45, 38),
  builtIn('Guitar Open E', 64, 59, 56, 52, 47, 40),
  builtIn('Guitar Open Emin', 64, 59, 55, 52, 47, 40),
  builtIn('Guitar Open Esus11', 64, 59, 55, 52, 45, 40),
  builtIn('Guitar Open F', 65, 60, 53, 48, 45, 41),
  builtIn('Guitar Open G', 62, 59, 55, 50, 43, 38),
  builtIn('Guitar Alternative', 67, 64, 57, 50, 43, 36),
  builtIn('Guitar Nashville', 64, 59, 67, 62, 57, 52),
  builtIn('Guitar Eb', 63, 58, 54, 49, 44, 39),
  builtIn('Bass 6 strings', 48, 43, 38, 33, 28, 23),
  builtIn('Bass 5 strings', 43, 38, 33, 28, 23),
  // a banjo's short fifth string is the last entry and sounds highest
  builtIn('Banjo Open G', 62, 59, 55, 50, 67),
  builtIn('Banjo Dropped C', 62, 59, 55, 48, 67),
  builtIn('Banjo Open D', 62, 57, 54, 50, 69),
  builtIn('Banjo G minor', 62, 58, 55, 50, 67),
  builtIn('Banjo G Modal', 62, 57, 55, 50, 67),
  builtIn('Bass Standard', 43, 38, 33, 28),
  builtIn('Bass Dropped D', 43, 38, 33, 26),
  builtIn('Bass Eb', 42, 37, 32, 27),
  builtIn('Mandolin Standard', 76, 69, 62, 55),
].map((e) => Object.freeze({ ...e, tuning: Object.freeze(e.tuning) as number[] })));

const isPitch = (p: unknown): boolean => Number.isInteger(p) && (p as number) >= 0 && (p as number) <= 127;

// Only the library writes the list, but a hand-edited or damaged entry must not reach the tuning
// editor or the start screen: it is left out and the others are kept.
const isStored = (v: unknown): v is { name: string; tuning: number[] } => {
  const e = v as { name?: unknown; tuning?: unknown } | null;
  return typeof e === 'object' && e !== null && typeof e.name === 'string' && Array.isArray(e.tuning) && e.tuning.every(isPitch);
};

/** The user's tunings, newest first; none when nothing is stored or storage cannot be read. */
export function loadUserTunings(): TuningEntry[] {
  const stored = readStored(USER_TUNINGS_KEY);
  if (!Array.isArray(stored)) return [];
  return stored.filter(isStored).map((e) => ({ name: e.name, tuning: [...e.tuning], user: true }));
}

/** Stores the list as given, each entry as its name and pitches only. */
export function storeUserTunings(list: readonly TuningEntry[]): void {
  writeStored(
    USER_TUNINGS_KEY,
    list.map((e) => ({ name: e.name, tuning: [...e.tuning] })),
  );
}

/** The user's tunings, then the built-in ones. */
export function allTunings(): TuningEntry[] {
  return [...loadUserTunings(), ...tuningLibrary];
}

/** Puts the tuning first under that exact name, replacing any entry of the same name. */
export function saveUserTuning(name: string, tuning: readonly number[]): void {
  const rest = loadUserTunings().filter((e) => e.name !== name);
  storeUserTunings([{ name, tuning: [...tuning], user: true }, ...rest]);
}

/** Removes every entry of that exact name; the list is written back also when none matched. */
export function deleteUserTuning(name: string): void {
  storeUserTunings(loadUserTunings().filter((e) => e.name !== name));
}
