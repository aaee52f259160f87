// The tunings the user saved by name, newest first, as the tuning library stores them.

import { readJson } from '../files/storage';

export const USER_TUNINGS_KEY = 'quillmere.tunings';

export interface TuningEntry {
  name: string;
  /** MIDI pitches of the open strings, highest string first. */
  tuning: number[];
  user: boolean;
}

const isEntry = (v: unknown): v is { name: string; tuning: number[] } => {
  const e = v as { name?: unknown; tuning?: unknown } | null;
  return (
    typeof e === 'object' && e !== null && typeof e.name === 'string' && Array.isArray(e.tuning) && e.tuning.every(Number.isInteger)
  );
};

/** The saved tunings; an empty list when there are none or they cannot be read. */
export function loadUserTunings(): TuningEntry[] {
  const stored = readJson(USER_TUNINGS_KEY);
  if (!Array.isArray(stored)) return [];
  return stored.filter(isEntry).map((e) => ({ name: e.name, tuning: [...e.tuning], user: true }));
}
