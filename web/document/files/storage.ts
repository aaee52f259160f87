// Local storage as texts, for the score document's own keys. Reads fall back to null on any
// failure; a write says whether storage took it, because a snapshot or a template must not be
// reported as kept when it was not.

import { storage } from '../../frame/storage';

export { asRecord, readStored as readJson } from '../../frame/storage';

export const errorText = (error: unknown): string => (error instanceof Error ? error.message : String(error));

/** The text under `key`, or null when missing or unreadable. */
export function readText(key: string): string | null {
  try {
    return storage()?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

/** Stores the text; null when stored, else the storage's failure text. */
export function writeText(key: string, text: string): string | null {
  const s = storage();
  if (!s) return 'local storage is not available';
  try {
    s.setItem(key, text);
    return null;
  } catch (e) {
    return errorText(e);
  }
}

export function removeKey(key: string): void {
  try {
    storage()?.removeItem(key);
  } catch {
    // nothing stored that could be offered later
  }
}
