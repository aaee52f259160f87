// Undo and redo. A step is a snapshot of the state before an edit: the whole score, or the one
// track a track-scoped edit touched. Quick repeats of one keyed edit merge into the step before.
// One-track steps share the serialised bars that did not change since the track's last step.
import * as alphaTab from '@coderline/alphatab';
import type { Cursor } from './cursor';
import { scoreFromSnapshot, scoreSnapshot, type Snapshot, trackSnapshot } from './engine';
import { contentPrint } from './layoutReuse';
import { restoreTrack } from './model';

type Score = alphaTab.model.Score;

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
  /** What `snap` holds, by `snapshotBytes`; of a one-track step, only the bars it serialised anew. */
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

/** The serialised bars and master bars of a track's last step, by `contentPrint`. */
interface SharedBars {
  bars: Map<string, Snapshot>;
  masterBars: Map<string, Snapshot>;
}

type JsNode = Map<string, unknown>;
const nodes = (node: JsNode, key: string) => node.get(key) as JsNode[];

// Arrays of plain values that the engine's serialiser and reader hand over as they are, not copied:
// a kept step must not share them with the model, nor a restored model with the steps.
function copyBeatLyrics(bar: JsNode): void {
  for (const voice of nodes(bar, 'voices'))
    for (const beat of nodes(voice, 'beats')) {
      const lyrics = beat.get('lyrics') as string[] | null | undefined;
      if (lyrics) beat.set('lyrics', [...lyrics]);
    }
}
function copyBeamingGroups(master: JsNode): void {
  const groups = (master.get('beamingrules') as JsNode | undefined)?.get('groups') as Map<string, number[]> | undefined;
  if (groups) for (const [key, group] of groups) groups.set(key, [...group]);
}

/**
 * A one-track snapshot, as `trackSnapshot` makes it, whose bars and master bars that print as
 * in `shared` are the very objects held there: only changed ones are serialised again. No step
 * changes a snapshot once made, so sharing is safe. `bytes` counts what is new in it.
 */
export function sharedTrackSnapshot(
  score: Score,
  trackIndex: number,
  shared: SharedBars | undefined,
): { snap: Snapshot; bytes: number; kept: SharedBars } {
  const track = score.tracks[trackIndex];
  const masterPrints = score.masterBars.map(contentPrint);
  const barPrints = track.staves.map((staff) => staff.bars.map(contentPrint));
  const staffBars = track.staves.map((staff) => staff.bars);
  const carrier = new alphaTab.model.Score();
  carrier.masterBars = score.masterBars.filter((_, i) => !shared?.masterBars.has(masterPrints[i]));
  carrier.tracks = [track];
  let snap: Snapshot;
  try {
    // the staves lend only their changed bars to the serialiser
    track.staves.forEach((staff, s) => (staff.bars = staffBars[s].filter((_, b) => !shared?.bars.has(barPrints[s][b]))));
    snap = scoreSnapshot(carrier);
  } finally {
    track.staves.forEach((staff, s) => (staff.bars = staffBars[s]));
  }
  const bytes = snapshotBytes(snap) + 8 * (masterPrints.length + staffBars.length * masterPrints.length);
  const kept: SharedBars = { bars: new Map(), masterBars: new Map() };
  const fresh = nodes(snap, 'masterbars');
  fresh.forEach(copyBeamingGroups);
  let next = 0;
  snap.set(
    'masterbars',
    masterPrints.map((print) => {
      const node = shared?.masterBars.get(print) ?? fresh[next++];
      kept.masterBars.set(print, node);
      return node;
    }),
  );
  nodes(nodes(snap, 'tracks')[0], 'staves').forEach((staff, s) => {
    const freshBars = nodes(staff, 'bars');
    freshBars.forEach(copyBeatLyrics);
    let nextBar = 0;
    staff.set(
      'bars',
      barPrints[s].map((print) => {
        const node = shared?.bars.get(print) ?? freshBars[nextBar++];
        kept.bars.set(print, node);
        return node;
      }),
    );
  });
  return { snap, bytes, kept };
}

/** A whole-score entry gives a new finished score; a one-track entry puts its track back in place. */
function restore(entry: HistoryEntry, score: Score): Restored {
  if (entry.track === null) return { score: scoreFromSnapshot(entry.snap), cursor: entry.cursor };
  restoreTrack(score, entry.track, entry.snap);
  for (const staff of score.tracks[entry.track].staves)
    for (const bar of staff.bars)
      for (const voice of bar.voices) for (const beat of voice.beats) if (beat.lyrics) beat.lyrics = [...beat.lyrics];
  return { score, cursor: entry.cursor };
}

export class EditHistory {
  undoStack: HistoryEntry[] = [];
  redoStack: HistoryEntry[] = [];
  /** The memory budget of the undo steps; tests that undo everything back to the start lift it. */
  bytesLimit = historyBytesLimit;
  /**
   * By track index: what the track's newest one-track snapshot holds, for the next to share. A
   * print names a serialised bar whatever track or score it came from, so nothing here goes stale.
   */
  private shared = new Map<number, SharedBars>();

  private entry(score: Score, track: number | null, cursor: Cursor, key: string | null): HistoryEntry {
    let snap: Snapshot;
    let bytes: number;
    if (track === null) {
      snap = scoreSnapshot(score);
      bytes = snapshotBytes(snap);
    } else {
      let kept: SharedBars;
      ({ snap, bytes, kept } = sharedTrackSnapshot(score, track, this.shared.get(track)));
      this.shared.set(track, kept);
    }
    return { snap, track, cursor: { ...cursor }, key, time: Date.now(), bytes };
  }

  /** Notes the state before an edit. Returns false when the edit merged into the newest step. */
  record(score: Score, cursor: Cursor, key: string | null = null, track: number | null = null): boolean {
    const now = Date.now();
    const top = this.undoStack[this.undoStack.length - 1];
    if (key && top && top.key === key && top.track === track && now - top.time < mergeWindowMs) {
      top.time = now;
      return false;
    }
    this.undoStack.push(this.entry(score, track, cursor, key));
    this.redoStack = [];
    let total = this.undoStack.reduce((sum, e) => sum + e.bytes, 0);
    while (this.undoStack.length > historyLimit || (total > this.bytesLimit && this.undoStack.length > 1))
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
    to.push(this.entry(score, taken.track, cursor, null));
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
    this.shared.clear();
  }

  canUndo(): boolean {
    return this.undoStack.length > 0;
  }

  canRedo(): boolean {
    return this.redoStack.length > 0;
  }
}
