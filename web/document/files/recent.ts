// The recently opened and saved score files, most recent first, kept in local storage. Only files
// with a full path enter it, so in a browser it never changes.
import { baseName } from './access';
import { asRecord, readJson, removeKey, writeText } from './storage';

export const RECENT_KEY = 'quillmere.recent';
export const MAX_RECENT = 50;

export interface RecentFile {
  path: string;
  name: string;
  /** When last added, in ms since the epoch; 0 for an entry stored as a bare path. */
  time: number;
}

/**
 * One stored entry as a record: a bare path becomes one; a record keeps its path and has a missing
 * name or time filled in; anything without a path text is dropped.
 */
function readEntry(entry: unknown): RecentFile | null {
  if (typeof entry === 'string') return { path: entry, name: baseName(entry), time: 0 };
  const r = asRecord(entry);
  if (!r || typeof r.path !== 'string') return null;
  return {
    path: r.path,
    name: typeof r.name === 'string' ? r.name : baseName(r.path),
    time: typeof r.time === 'number' && Number.isFinite(r.time) ? r.time : 0,
  };
}

export function loadRecent(): RecentFile[] {
  const stored = readJson(RECENT_KEY) ?? [];
  if (!Array.isArray(stored)) return [];
  return stored.map(readEntry).filter((e): e is RecentFile => e !== null);
}

const storeRecent = (list: RecentFile[]) => void writeText(RECENT_KEY, JSON.stringify(list));

/** Puts the path first with the current time. */
export function addRecent(path: string): void {
  const rest = loadRecent().filter((e) => e.path !== path);
  storeRecent([{ path, name: baseName(path), time: Date.now() }, ...rest].slice(0, MAX_RECENT));
}

export function removeRecent(path: string): void {
  storeRecent(loadRecent().filter((e) => e.path !== path));
}

export function clearRecent(): void {
  removeKey(RECENT_KEY);
}
