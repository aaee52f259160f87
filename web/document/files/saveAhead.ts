// The document's GP7 bytes, made at most once per change. On a long score making them takes most
// of a second, nearly all of a save: they are made ahead once the document has been still for a
// moment, so that Ctrl+S, and the recovery snapshot, of a document left as it was costs only the
// file write. Made ahead, the writer's work runs in short slices that give way to every key.
import type * as alphaTab from '@coderline/alphatab';
import { editor } from '../editor';
import { diagLog } from '../io/diagLog';
import { exportGp7 } from '../io/formats';
import { canSliceGpif, gpifInSlices, withGpifText } from '../io/gp7Slices';
import { withZipHandedOn } from '../io/gp7Zip';
import { zipOffThread } from '../io/zipOffThread';
import { attachBackingTrack } from './backing';
import { markLatest as mark, SAVE_MADE_MARK, SAVE_XML_MARK } from '../../views/score/marks';

type Score = alphaTab.model.Score;

/**
 * How long the document stays untouched (no edit, no cursor move) before its bytes are made. Short:
 * the slices give way to the next key, and a save that follows an edit soon finds them made.
 */
export const SAVE_AHEAD_MS = 300;

// A page's posted message comes back at once; a chain of zero timers is held back a few
// milliseconds a link, which over a long score adds up to a good part of a second.
const channel = typeof window !== 'undefined' && typeof MessageChannel === 'function' ? new MessageChannel() : null;
const waiting: (() => void)[] = [];
if (channel) channel.port1.onmessage = () => waiting.shift()?.();

function nextTask(): Promise<void> {
  return new Promise((resolve) => {
    if (!channel) {
      setTimeout(resolve, 0);
      return;
    }
    waiting.push(resolve);
    channel.port2.postMessage(null);
  });
}

let made: { score: Score; changes: number; bytes: Uint8Array } | null = null;

const isCurrent = () => made !== null && made.score === editor.score && made.changes === editor.changes;

/** The document's bytes if they are already made; null when making them is still to come. */
export const madeGp7 = (): Uint8Array | null => (isCurrent() ? made!.bytes : null);

const madeListeners = new Set<() => void>();

/** Calls `listener` whenever bytes made ahead are finished; returns the unsubscription. */
export function onMadeAhead(listener: () => void): () => void {
  madeListeners.add(listener);
  return () => madeListeners.delete(listener);
}

/** The document as a GP7 file, with the held recording; throws what the writer throws. */
export function documentGp7(): Uint8Array {
  if (isCurrent()) return made!.bytes;
  const { score, changes } = editor;
  attachBackingTrack(score);
  const bytes = exportGp7(score);
  made = { score, changes, bytes };
  return bytes;
}

class GivenUp extends Error {}

/** Bytes being made ahead: of which document, and whether a save waits for them. */
interface Flight {
  score: Score;
  changes: number;
  hurry: boolean;
  wake: () => void;
  done: Promise<boolean>;
  /** The page's thread is done with it: its XML is written and handed to the zip, or it gave up. */
  threadDone: boolean;
  threadWaiters: (() => void)[];
}

let flight: Flight | null = null;

function threadDone(f: Flight): void {
  if (f.threadDone) return;
  f.threadDone = true;
  // each a task of its own, after this one
  for (const waiter of f.threadWaiters.splice(0)) setTimeout(waiter, 0);
}

/**
 * Calls `fn` once bytes being made ahead no longer need the page's thread (their XML is written and
 * the zip is left to a worker, or they were given up), at once when none are being made, and after
 * `maxMs` at the latest. A long task, such as the player's MIDI, that waits for this leaves the
 * XML's slices whole, and the worker zips meanwhile.
 */
export function afterSaveAheadThread(fn: () => void, maxMs: number): void {
  const f = flight;
  if (!f || f.threadDone) {
    fn();
    return;
  }
  let called = false;
  const once = () => {
    if (called) return;
    called = true;
    clearTimeout(timer);
    fn();
  };
  const timer = setTimeout(once, maxMs);
  f.threadWaiters.push(once);
}

/**
 * The document as a GP7 file, for a save: bytes being made ahead for it are finished without
 * further breaths and used, rather than made again from the start.
 */
export async function documentGp7Soon(): Promise<Uint8Array> {
  const f = flight;
  if (!isCurrent() && f && f.score === editor.score && f.changes === editor.changes) {
    f.hurry = true;
    f.wake();
    await f.done.catch(() => false);
  }
  return documentGp7();
}

/** Makes the bytes between breaths; gives up (false) as soon as `stillValid` says no. */
function makeAhead(stillValid: () => boolean): Promise<boolean> {
  const { score, changes } = editor;
  const f: Flight = {
    score,
    changes,
    hurry: false,
    wake: () => {},
    done: Promise.resolve(false),
    threadDone: false,
    threadWaiters: [],
  };
  const breathe = async () => {
    if (!f.hurry) await Promise.race([nextTask(), new Promise<void>((resolve) => (f.wake = resolve))]);
    if (!stillValid() || editor.score !== score || editor.changes !== changes) throw new GivenUp();
  };
  const make = async (): Promise<boolean> => {
    attachBackingTrack(score);
    let bytes: Uint8Array;
    try {
      if (canSliceGpif()) {
        const text = await gpifInSlices(score, breathe);
        mark(SAVE_XML_MARK);
        const { result, request } = withZipHandedOn(() => withGpifText(text, () => exportGp7(score)));
        // the zip, most of the rest, off the page's thread: a key need not wait for it
        const zipped = request ? zipOffThread(request) : Promise.resolve(result);
        threadDone(f);
        bytes = await zipped;
      } else {
        await breathe();
        bytes = exportGp7(score);
      }
    } catch (e) {
      if (e instanceof GivenUp) return false;
      throw e;
    } finally {
      threadDone(f);
      if (flight === f) flight = null;
    }
    // the document may have changed while the worker zipped: bytes of an old state are of no use
    if (editor.score !== score || editor.changes !== changes) return false;
    if (!isCurrent()) made = { score, changes, bytes };
    mark(SAVE_MADE_MARK);
    for (const listener of [...madeListeners]) listener();
    return true;
  };
  flight = f;
  f.done = make();
  return f.done;
}

/** Makes the bytes of a changed document once it has been still; returns the function that stops. */
export function startSaveAhead(): () => void {
  let timer: ReturnType<typeof setTimeout> | undefined;
  let attempt = 0;
  const unsubscribe = editor.subscribe(() => {
    // every key the editor hears starts the stillness afresh, and gives up bytes being made
    attempt += 1;
    clearTimeout(timer);
    if (!editor.dirty || isCurrent()) return;
    const mine = attempt;
    timer = setTimeout(() => {
      // the save, or the snapshot, that needs the bytes makes them again and reports a failure
      makeAhead(() => attempt === mine).catch((e) => diagLog('save', `making the file ahead failed: ${String(e)}`));
    }, SAVE_AHEAD_MS);
  });
  return () => {
    attempt += 1;
    clearTimeout(timer);
    unsubscribe();
  };
}
