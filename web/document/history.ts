// Undo and redo. A step is a snapshot of the state before an edit: the whole score, or the one
// track a track-scoped edit touched. Quick repeats of one keyed edit merge into the step before.
import type { model } from '@coderline/alphatab';
import type { Cursor } from './cursor';
import { scoreFromSnapshot, scoreSnapshot, type Snapshot, trackSnapshot } from './engine';
import { restoreTrack } from './model';

type Score = model.Score;

export const historyLimit = 100;
export const mergeWindowMs = 1000;
/**
 * The most the undo steps may hold together, by `snapshotBytes`. A whole-score step of a long
 * song is several megabytes, so 100 of them would take most of a gigabyte; beyond this budget the
 * oldest steps go first, the newest always stays.
 */
export const historyBytesLimit = 96 << 20;

export interface HistoryEntry {
  snap: Snapshot;
  /** null: `snap` holds the whole score; an index: it holds that track. */
  track: number | null;
  cursor: Cursor;
  key: string | null;
  /** Wall-clock milliseconds when made or last merged into. */
  time: number;
  /** What `snap` holds, by `snapshotBytes`. */
  bytes: number;
}

export interface Restored {
  score: Score;
  cursor: Cursor;
}

export const takeSnapshot = (score: Score, track: number | null): Snapshot =>
  track === null ? scoreSnapshot(score) : trackSnapshot(score, track);

/**
 * About what a snapshot takes in memory: a few words per map entry and array element, two bytes a
 * character of text. An estimate for the history's budget, not an exact figure.
 */
export function snapshotBytes(snap: unknown): number {
  let bytes = 0;
  const stack: unknown[] = [snap];
  while (stack.length > 0) {
    const v = stack.pop();
    if (typeof v === 'string') bytes += 16 + 2 * v.length;
    else if (v instanceof Map) {
      bytes += 64 + 40 * v.size;
      for (const item of v.values()) stack.push(item);
    } else if (Array.isArray(v)) {
      bytes += 32 + 8 * v.length;
      for (const item of v) stack.push(item);
    } else if (ArrayBuffer.isView(v)) bytes += v.byteLength;
    else if (v !== null && typeof v === 'object') {
      const values = Object.values(v);
      bytes += 64 + 24 * values.length;
      for (const item of values) stack.push(item);
    } else bytes += 8;
  }
  return bytes;
}

const entry = (score: Score, track: number | null, cursor: Cursor, key: string | null): HistoryEntry => {
  const snap = takeSnapshot(score, track);
  return { snap, track, cursor: { ...cursor }, key, time: Date.now(), bytes: snapshotBytes(snap) };
};

/** A whole-score entry gives a new finished score; a one-track entry puts its track back in place. */
function restore(entry: HistoryEntry, score: Score): Restored {
  if (entry.track === null) return { score: scoreFromSnapshot(entry.snap), cursor: entry.cursor };
  restoreTrack(score, entry.track, entry.snap);
  return { score, cursor: entry.cursor };
}

export class EditHistory {
  undoStack: HistoryEntry[] = [];
  redoStack: HistoryEntry[] = [];

  /** Notes the state before an edit. Returns false when the edit merged into the newest step. */
  record(score: Score, cursor: Cursor, key: string | null = null, track: number | null = null): boolean {
    const now = Date.now();
    const top = this.undoStack[this.undoStack.length - 1];
    if (key && top && top.key === key && top.track === track && now - top.time < mergeWindowMs) {
      top.time = now;
      return false;
    }
    this.undoStack.push(entry(score, track, cursor, key));
    this.redoStack = [];
    let total = this.undoStack.reduce((sum, e) => sum + e.bytes, 0);
    while (this.undoStack.length > historyLimit || (total > historyBytesLimit && this.undoStack.length > 1))
      total -= this.undoStack.shift()!.bytes;
    return true;
  }

  undo(score: Score, cursor: Cursor): Restored | null {
    return this.swap(this.undoStack, this.redoStack, score, cursor);
  }

  redo(score: Score, cursor: Cursor): Restored | null {
    return this.swap(this.redoStack, this.undoStack, score, cursor);
  }

  swap(from: HistoryEntry[], to: HistoryEntry[], score: Score, cursor: Cursor): Restored | null {
    const taken = from.pop();
    if (!taken) return null;
    to.push(entry(score, taken.track, cursor, null));
    return restore(taken, score);
  }

  /**
   * Takes the newest undo step off without a redo step and gives its state back: the way out of
   * an edit that failed half done.
   */
  rollBack(score: Score): Restored | null {
    const top = this.undoStack.pop();
    return top ? restore(top, score) : null;
  }

  clear(): void {
    this.undoStack = [];
    this.redoStack = [];
  }

  canUndo(): boolean {
    return this.undoStack.length > 0;
  }

  canRedo(): boolean {
    return this.redoStack.length > 0;
  }
}
