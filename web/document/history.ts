// Undo and redo. A step is a snapshot of the state before an edit: the whole score, or the one
// track a track-scoped edit touched. Quick repeats of one keyed edit merge into the step before.
import type { model } from '@coderline/alphatab';
import type { Cursor } from './cursor';
import { scoreFromSnapshot, scoreSnapshot, type Snapshot, trackSnapshot } from './engine';
import { restoreTrack } from './model';

type Score = model.Score;

export const historyLimit = 100;
export const mergeWindowMs = 1000;

export interface HistoryEntry {
  snap: Snapshot;
  /** null: `snap` holds the whole score; an index: it holds that track. */
  track: number | null;
  cursor: Cursor;
  key: string | null;
  /** Wall-clock milliseconds when made or last merged into. */
  time: number;
}

export interface Restored {
  score: Score;
  cursor: Cursor;
}

export const takeSnapshot = (score: Score, track: number | null): Snapshot =>
  track === null ? scoreSnapshot(score) : trackSnapshot(score, track);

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
    this.undoStack.push({ snap: takeSnapshot(score, track), track, cursor: { ...cursor }, key, time: now });
    if (this.undoStack.length > historyLimit) this.undoStack.shift();
    this.redoStack = [];
    return true;
  }

  undo(score: Score, cursor: Cursor): Restored | null {
    return this.swap(this.undoStack, this.redoStack, score, cursor);
  }

  redo(score: Score, cursor: Cursor): Restored | null {
    return this.swap(this.redoStack, this.undoStack, score, cursor);
  }

  swap(from: HistoryEntry[], to: HistoryEntry[], score: Score, cursor: Cursor): Restored | null {
    const entry = from.pop();
    if (!entry) return null;
    to.push({ snap: takeSnapshot(score, entry.track), track: entry.track, cursor: { ...cursor }, key: null, time: Date.now() });
    return restore(entry, score);
  }

  /**
   * Takes the newest undo step off without a redo step and gives its state back: the way out of
   * an edit that failed half done.
   */
  rollBack(score: Score): Restored | null {
    const entry = this.undoStack.pop();
    return entry ? restore(entry, score) : null;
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
