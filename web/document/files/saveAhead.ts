// The document's GP7 bytes, made at most once per change. On a long score making them takes most
// of a second, nearly all of a save: they are made ahead once the document has been still for a
// moment, so that Ctrl+S, and the recovery snapshot, of a document left as it was costs only the
// file write.
import type * as alphaTab from '@coderline/alphatab';
import { editor } from '../editor';
import { exportGp7 } from '../io/formats';
import { attachBackingTrack } from './backing';

type Score = alphaTab.model.Score;

/** How long the document stays untouched (no edit, no cursor move) before its bytes are made. */
export const SAVE_AHEAD_MS = 1000;

let made: { score: Score; changes: number; bytes: Uint8Array } | null = null;

/** The document as a GP7 file, with the held recording; throws what the writer throws. */
export function documentGp7(): Uint8Array {
  const { score, changes } = editor;
  if (made && made.score === score && made.changes === changes) return made.bytes;
  attachBackingTrack(score);
  const bytes = exportGp7(score);
  made = { score, changes, bytes };
  return bytes;
}

const isCurrent = () => made !== null && made.score === editor.score && made.changes === editor.changes;

type IdleHandle = { cancel(): void };

// The page's idle callback where there is one; a plain timer elsewhere.
function whenIdle(run: () => void): IdleHandle {
  if (typeof requestIdleCallback === 'function') {
    const id = requestIdleCallback(run, { timeout: SAVE_AHEAD_MS });
    return { cancel: () => cancelIdleCallback(id) };
  }
  const id = setTimeout(run, 0);
  return { cancel: () => clearTimeout(id) };
}

/** Makes the bytes of a changed document once it has been still; returns the function that stops. */
export function startSaveAhead(): () => void {
  let timer: ReturnType<typeof setTimeout> | undefined;
  let idle: IdleHandle | undefined;
  const cancel = () => {
    clearTimeout(timer);
    idle?.cancel();
    idle = undefined;
  };
  const unsubscribe = editor.subscribe(() => {
    // every key the editor hears starts the stillness afresh: the bytes never hold up typing or moving
    cancel();
    if (!editor.dirty || isCurrent()) return;
    timer = setTimeout(() => {
      idle = whenIdle(() => {
        idle = undefined;
        if (!editor.dirty || isCurrent()) return;
        try {
          documentGp7();
        } catch {
          // the save, or the snapshot, that needs the bytes makes them again and reports the failure
        }
      });
    }, SAVE_AHEAD_MS);
  });
  return () => {
    cancel();
    unsubscribe();
  };
}
