// Local storage as the frame uses it: a read that can fail in any way (no storage, blocked
// storage, text that is not JSON) gives `undefined`; a write that fails is dropped.

/** The page's local storage, or undefined where it is missing or blocked. */
export function storage(): Storage | undefined {
  try {
    return typeof localStorage === 'undefined' ? undefined : localStorage;
  } catch {
    return undefined; // some engines throw on the mere access when storage is blocked
  }
}

/** The parsed JSON under `key`; `undefined` when missing or on any failure. */
export function readStored(key: string): unknown {
  try {
    const text = storage()?.getItem(key);
    return text == null ? undefined : JSON.parse(text);
  } catch {
    return undefined;
  }
}

/** Writes `value` as JSON under `key`; a refused write is ignored. */
export function writeStored(key: string, value: unknown): void {
  try {
    storage()?.setItem(key, JSON.stringify(value));
  } catch {
    // full or blocked storage: the change still applies to this page
  }
}

/** A plain record (not null, not a list), or undefined. */
export function asRecord(value: unknown): Record<string, unknown> | undefined {
  return typeof value === 'object' && value !== null && !Array.isArray(value)
    ? (value as Record<string, unknown>)
    : undefined;
}
