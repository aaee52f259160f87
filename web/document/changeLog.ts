// Which bars each change of a score touched, for the undo history and the layout: both keep a
// print of every bar and, where every change since their last look says which bars it touched,
// print only those again instead of the whole score on every key. A change that does not say
// (most edits, undo and redo, loading) makes them print everything, as before. So every change of
// a score that has a log must be noted here: the editor notes each of its own (a change made
// outside it goes through `markDirty`).
import type { model } from '@coderline/alphatab';

type Score = model.Score;
type Note = model.Note;

/** The bars of one track a change touched; the master bars stayed as they were. */
export interface BarChange {
  track: number;
  bars: number[];
}

interface Log {
  stamp: number;
  /** The changes after stamp `first`, oldest first; null where one did not say what it touched. */
  entries: (BarChange | null)[];
  first: number;
}

/**
 * Where the unit suites, which check every print taken over against a fresh one, found a kept
 * print stale: a bar that a change touched and its log did not name. Each suite's test fails on it.
 */
export const checkPrints = import.meta.env?.MODE === 'test';
export const printFaults: string[] = [];

const kept = 64;
const logs = new WeakMap<Score, Log>();

/** Notes a change of the score: the bars it touched, or null when it may have touched anything. */
export function noteChange(score: Score, change: BarChange | null): void {
  let log = logs.get(score);
  if (!log) logs.set(score, (log = { stamp: 0, entries: [], first: 0 }));
  log.stamp += 1;
  log.entries.push(change);
  if (log.entries.length > kept) {
    log.entries.shift();
    log.first += 1;
  }
}

/** Where the score's log stands now; -1 for a score without one, whose changes nobody knows. */
export function changeStamp(score: Score): number {
  return logs.get(score)?.stamp ?? -1;
}

/**
 * The changes of the score since `stamp` (from `changeStamp`): an empty list when there were
 * none, null when one of them did not say what it touched or the log no longer reaches back.
 */
export function changesSince(score: Score, stamp: number): BarChange[] | null {
  const log = logs.get(score);
  if (!log || stamp < log.first || stamp > log.stamp) return null;
  const since = log.entries.slice(stamp - log.first);
  return since.every((c) => c !== null) ? (since as BarChange[]) : null;
}

// Every link the engine derives between notes of different beats when it finishes a track, and
// the beat links. Each reaches at most three bars; chains of them (a tie over many bars, whose
// fret follows the first note's) reach further.
const noteLinks = [
  'tieOrigin', 'tieDestination', 'slurOrigin', 'slurDestination', 'hammerPullOrigin', 'hammerPullDestination',
  'slideTarget', 'slideOrigin', 'letRingDestination', 'palmMuteDestination', 'effectSlurOrigin',
  'effectSlurDestination', 'bendOrigin',
] as const;
interface EffectSlur {
  originNote: Note | null;
  destinationNote: Note | null;
  segments: { fromNote: Note | null; toNote: Note | null }[];
}
// how many bars away the engine looks for a note's tie origin, slide target or hammer-on
const reach = 3;

/**
 * The bars of the track that a change of `bars` can touch once the track is linked again: those
 * bars and `reach` bars either side, the runs of rests either side of them, and every bar a chain
 * of note or beat links leads to from them. Called both before the change and after the relink,
 * the union holds every bar the change and the relink touched.
 */
export function linkedBars(score: Score, track: number, bars: number[], into = new Set<number>()): Set<number> {
  const staves = score.tracks[track]?.staves ?? [];
  const count = Math.max(0, ...staves.map((s) => s.bars.length));
  const seen = new Set<object>();
  const stack: Note[] = [];
  const barOf = (note: Note | null | undefined) => note?.beat?.voice?.bar?.index;
  const visit = (note: Note | null | undefined) => {
    if (!note || seen.has(note)) return;
    seen.add(note);
    stack.push(note);
  };
  type Beat = model.Beat;
  // the finish of a beat that is no rest clears let ring and palm mute on the rests before it,
  // and a rest takes them from the beat before it: along a run of rests, as far as it goes, where
  // the run or a beat at either end of it holds either
  const flagged = (b: Beat | null | undefined) => !!b && (b.isLetRing || b.isPalmMute);
  const restsFrom = (end: Beat | undefined, step: (b: Beat) => Beat | null) => {
    if (!end) return;
    const run: number[] = [];
    let carries = flagged(end);
    let b = step(end);
    for (; b && b.isRest; b = step(b)) {
      carries ||= flagged(b);
      const at = b.voice?.bar?.index;
      if (at !== undefined && run.at(-1) !== at) run.push(at);
    }
    if (carries || flagged(b)) for (const at of run) into.add(at);
  };
  for (const centre of bars) {
    const first = Math.max(0, centre - reach);
    const last = Math.min(count - 1, centre + reach);
    for (const staff of staves) {
      for (const voice of staff.bars[first]?.voices ?? []) restsFrom(voice.beats[0], (b) => b.previousBeat);
      for (const voice of staff.bars[last]?.voices ?? []) restsFrom(voice.beats.at(-1), (b) => b.nextBeat);
    }
  }
  // The notes of the bars themselves are followed but not remembered: on every key, a set of all
  // of them was garbage for the collector; only notes reached through a link are.
  const follow = (note: Note) => {
    for (let k = 0; k < noteLinks.length; k++) visit(note[noteLinks[k]] as Note | null);
    const slur = (note as unknown as { effectSlur: EffectSlur | null }).effectSlur;
    if (slur) {
      visit(slur.originNote);
      visit(slur.destinationNote);
      for (const segment of slur.segments) {
        visit(segment.fromNote);
        visit(segment.toNote);
      }
    }
  };
  const visitAll = (beat: Beat | null) => {
    if (beat) for (const note of beat.notes) visit(note);
  };
  for (const centre of bars)
    for (let b = Math.max(0, centre - reach); b <= Math.min(count - 1, centre + reach); b++) {
      into.add(b);
      for (const staff of staves)
        for (const voice of staff.bars[b]?.voices ?? [])
          for (const beat of voice.beats) {
            visitAll(beat.effectSlurOrigin);
            visitAll(beat.effectSlurDestination);
            for (const note of beat.notes) follow(note);
          }
    }
  while (stack.length > 0) {
    const note = stack.pop()!;
    const at = barOf(note);
    if (at !== undefined) into.add(at);
    follow(note);
  }
  return into;
}
