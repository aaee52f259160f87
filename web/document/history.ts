// Undo and redo. A step is a snapshot of the state before an edit: the whole score, or the one
// track a track-scoped edit touched. Quick repeats of one keyed edit merge into the step before.
// Steps share the serialised bars that did not change since the step before.
import * as alphaTab from '@coderline/alphatab';
import type { Cursor } from './cursor';
import { sameData, scoreFromSnapshot, scoreSnapshot, type Snapshot, trackSnapshot } from './engine';
import { type BarChange, changesSince, changeStamp, checkPrints, printFaults } from './changeLog';
import { contentPrint } from './layoutReuse';
import { restoreTrackBars } from './model';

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
  /** What `snap` holds, by `snapshotBytes`: only the bars it serialised anew, not those it shares. */
  bytes: number;
  /** Of a one-track step: the `contentPrint` of each bar it holds, by staff. */
  prints?: number[][];
}

export interface Restored {
  score: Score;
  cursor: Cursor;
  /** Of a track put back in place: the first bar put back. */
  firstChangedBar?: number;
  /** Of a track put back in place: the bars it touched, for the change log; absent: anything may have changed. */
  changed?: BarChange;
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

/** Serialised bars by `contentPrint`: what the newest step that held them holds. */
type SharedBars = Map<number, Snapshot>;

/** The serialised bars of each track's newest step, by track index, and of the master bars. */
export interface Shared {
  tracks: Map<number, SharedBars>;
  masterBars: SharedBars;
  /** The prints of the bars as the newest step found them, for the next step to print only changed bars. */
  prints?: KnownPrints;
}

/** Prints of bars or master bars, with the objects they were made of and where the score's change log stood. */
interface Printed<T> {
  stamp: number;
  objects: T[];
  prints: number[];
}
interface KnownPrints {
  score: Score;
  masters: Printed<alphaTab.model.MasterBar>;
  /** By track index, then staff. */
  staves: Map<number, Printed<alphaTab.model.Bar>[]>;
}

/**
 * The prints of `objects`, taking over those of `known` where the object is the same and, by the
 * score's change log, not touched since; `touched` null means anything may have changed.
 */
function printsOf<T extends alphaTab.model.Bar | alphaTab.model.MasterBar>(
  objects: T[],
  known: Printed<T> | undefined,
  touched: Set<number> | null,
  stamp: number,
): Printed<T> {
  const prints = new Array<number>(objects.length);
  for (let i = 0; i < objects.length; i++) {
    const keep = touched !== null && known !== undefined && known.objects[i] === objects[i] && !touched.has(i);
    prints[i] = keep ? known.prints[i] : contentPrint(objects[i]);
    if (keep && checkPrints && prints[i] !== contentPrint(objects[i])) {
      printFaults.push(`the undo history's print of bar ${i}`);
      prints[i] = contentPrint(objects[i]);
    }
  }
  return { stamp, objects: [...objects], prints };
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
/** `bars`: of a track put back in place, the bars that may have been put back; the rest are the model's own. */
function copyRestoredArrays(score: Score, track: number | null, bars?: Iterable<number>): void {
  for (const t of track === null ? score.tracks : [score.tracks[track]])
    for (const staff of t.staves)
      for (const bar of bars ? Array.from(bars, (b) => staff.bars[b]) : staff.bars)
        for (const voice of bar?.voices ?? []) for (const beat of voice.beats) if (beat.lyrics) beat.lyrics = [...beat.lyrics];
  if (track === null)
    for (const master of score.masterBars) {
      const groups = master.beamingRules?.groups;
      if (groups) for (const [key, group] of groups) groups.set(key, [...group]);
    }
}

/**
 * A snapshot as `takeSnapshot` makes it, of the whole score or of one track, whose bars and
 * master bars that print as in `shared` are the very objects held there: only the changed ones
 * are serialised again, and `shared` is brought up to this snapshot. No step changes a snapshot
 * once made, so sharing is safe. `bytes` counts what is new in it.
 */
export function sharedSnapshot(
  score: Score,
  track: number | null,
  shared: Shared,
): { snap: Snapshot; bytes: number; prints: number[][][] } {
  const indexes = track === null ? score.tracks.map((_, t) => t) : [track];
  const tracks = indexes.map((t) => score.tracks[t]);
  const masters = score.masterBars;
  const stamp = changeStamp(score);
  const known = shared.prints?.score === score ? shared.prints : { score, masters: undefined, staves: new Map() };
  // the bars each track's changes since its prints touched; null: anything may have changed
  const touchedSince = (since: number | undefined) => {
    const changes = since === undefined || stamp < 0 ? null : changesSince(score, since);
    if (!changes) return null;
    const byTrack = new Map<number, Set<number>>();
    for (const change of changes) {
      const bars = byTrack.get(change.track) ?? new Set<number>();
      for (const b of change.bars) bars.add(b);
      byTrack.set(change.track, bars);
    }
    return byTrack;
  };
  // the changes that name their bars touch no master bar
  const masterTouched = touchedSince(known.masters?.stamp) ? new Set<number>() : null;
  const mastersPrinted = printsOf(masters, known.masters, masterTouched, stamp);
  const stavesPrinted = indexes.map((t, i) => {
    const before = known.staves.get(t);
    const touched = touchedSince(before?.[0]?.stamp);
    return tracks[i].staves.map((staff, s) =>
      printsOf(staff.bars, before?.[s], touched ? (touched.get(t) ?? new Set()) : null, stamp),
    );
  });
  const staves = new Map(known.staves);
  indexes.forEach((t, i) => staves.set(t, stavesPrinted[i]));
  shared.prints = { score, masters: mastersPrinted, staves };
  const masterPrints = mastersPrinted.prints;
  const barPrints = stavesPrinted.map((track) => track.map((staff) => staff.prints));
  const staffBars = tracks.map((t) => t.staves.map((staff) => staff.bars));
  const knownBars = indexes.map((t) => shared.tracks.get(t));
  let carrier = score;
  if (track !== null) {
    carrier = new alphaTab.model.Score();
    carrier.tracks = tracks;
  }
  let snap: Snapshot;
  try {
    // the score and its staves lend only their changed bars to the serialiser
    carrier.masterBars = masters.filter((_, i) => !shared.masterBars.has(masterPrints[i]));
    tracks.forEach((t, i) =>
      t.staves.forEach((staff, s) => (staff.bars = staffBars[i][s].filter((_, b) => !knownBars[i]?.has(barPrints[i][s][b])))),
    );
    snap = scoreSnapshot(carrier);
  } finally {
    carrier.masterBars = masters;
    tracks.forEach((t, i) => t.staves.forEach((staff, s) => (staff.bars = staffBars[i][s])));
  }
  // a slot for each bar and master bar, and the bars' prints
  const slots = masters.length * (1 + 2 * staffBars.reduce((sum, staves) => sum + staves.length, 0));
  const bytes = snapshotBytes(snap) + 8 * slots;
  const fresh = nodes(snap, 'masterbars');
  fresh.forEach(copyBeamingGroups);
  const keptMasters: SharedBars = new Map();
  let next = 0;
  snap.set(
    'masterbars',
    masterPrints.map((print) => {
      const node = shared.masterBars.get(print) ?? fresh[next++];
      keptMasters.set(print, node);
      return node;
    }),
  );
  shared.masterBars = keptMasters;
  nodes(snap, 'tracks').forEach((trackNode, i) => {
    const kept: SharedBars = new Map();
    nodes(trackNode, 'staves').forEach((staff, s) => {
      const freshBars = nodes(staff, 'bars');
      freshBars.forEach(copyBeatLyrics);
      let nextBar = 0;
      staff.set(
        'bars',
        barPrints[i][s].map((print) => {
          const node = knownBars[i]?.get(print) ?? freshBars[nextBar++];
          kept.set(print, node);
          return node;
        }),
      );
    });
    shared.tracks.set(indexes[i], kept);
  });
  return { snap, bytes, prints: barPrints };
}

/**
 * Which bars of the one-track step `then` the track still holds as they are, given `now`, a step
 * of the track as it stands: those that print the same (or, without prints, are the very node in
 * both, as steps share the bars that did not change). Null when the track's or a staff's own
 * settings differ.
 */
function unchangedBars(then: HistoryEntry, now: HistoryEntry): ((staff: number, bar: number) => boolean) | null {
  const [a] = nodes(then.snap, 'tracks');
  const [b] = nodes(now.snap, 'tracks');
  if (!sameData(a, b, 'staves')) return null;
  const thenStaves = nodes(a, 'staves');
  const nowStaves = nodes(b, 'staves');
  if (thenStaves.length !== nowStaves.length || thenStaves.some((staff, s) => !sameData(staff, nowStaves[s], 'bars')))
    return null;
  const thenPrints = then.prints;
  const nowPrints = now.prints;
  if (thenPrints && nowPrints) return (staff, bar) => thenPrints[staff]?.[bar] === nowPrints[staff]?.[bar];
  const thenBars = thenStaves.map((staff) => nodes(staff, 'bars'));
  const nowBars = nowStaves.map((staff) => nodes(staff, 'bars'));
  return (staff, bar) => thenBars[staff][bar] === nowBars[staff][bar];
}

/**
 * A whole-score entry gives a new finished score; a one-track entry puts its track back in place.
 * `now`, a step of the state being left, lets the bars that did not change stay as they are.
 */
function restore(entry: HistoryEntry, score: Score, now?: HistoryEntry): Restored {
  if (entry.track === null) {
    const restored = scoreFromSnapshot(entry.snap);
    copyRestoredArrays(restored, null);
    return { score: restored, cursor: entry.cursor };
  }
  const unchanged = now ? unchangedBars(entry, now) : null;
  const { first, bars } = restoreTrackBars(score, entry.track, entry.snap, unchanged ?? undefined, entry.prints);
  copyRestoredArrays(score, entry.track, bars ?? undefined);
  const restored: Restored = { score, cursor: entry.cursor, firstChangedBar: first };
  if (bars) restored.changed = { track: entry.track, bars: [...bars] };
  return restored;
}

export class EditHistory {
  undoStack: HistoryEntry[] = [];
  redoStack: HistoryEntry[] = [];
  /** The memory budget of the undo steps; tests that undo everything back to the start lift it. */
  bytesLimit = historyBytesLimit;
  /** What the newest steps hold, for the next step to share. */
  private shared: Shared = { tracks: new Map(), masterBars: new Map() };

  private entry(score: Score, track: number | null, cursor: Cursor, key: string | null): HistoryEntry {
    const { snap, bytes, prints } = sharedSnapshot(score, track, this.shared);
    const entry: HistoryEntry = { snap, track, cursor: { ...cursor }, key, time: Date.now(), bytes };
    if (track !== null) entry.prints = prints[0];
    return entry;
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
    const now = this.entry(score, taken.track, cursor, null);
    to.push(now);
    const restored = restore(taken, score, now);
    if (restored.changed) this.shareRestored(taken, now);
    return restored;
  }

  /**
   * The bars an undo or redo put back hold what `taken` holds (checked by their prints): the next
   * step shares those nodes rather than serialising the bars again.
   */
  private shareRestored(taken: HistoryEntry, now: HistoryEntry): void {
    const kept = taken.track === null ? undefined : this.shared.tracks.get(taken.track);
    const then = taken.prints;
    if (!kept || !then || !now.prints) return;
    nodes(nodes(taken.snap, 'tracks')[0], 'staves').forEach((staff, s) => {
      const bars = nodes(staff, 'bars');
      then[s]?.forEach((print, b) => {
        if (print !== now.prints?.[s]?.[b]) kept.set(print, bars[b]);
      });
    });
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
    this.shared = { tracks: new Map(), masterBars: new Map() };
  }

  canUndo(): boolean {
    return this.undoStack.length > 0;
  }

  canRedo(): boolean {
    return this.redoStack.length > 0;
  }
}
