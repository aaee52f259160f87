// When the page draws what changed. Preact draws the components that changed once per task, right
// after it, and the score view renders once per frame; with keys coming faster than the page can
// draw, each key paid for drawing that the next key made stale. Here the drawing work (Preact's
// redraws, the score's renders and the drawing of its systems) is timed, and drawing that follows
// an edit waits, after the last drawing, for twice as long as that took: the keys keep most of the
// page's time, and the drawing still comes at a steady pace, the last at most a moment after the
// last key. Anything else is drawn at once as before: a change that is not the document's, and
// everything while a dialog or a menu is open, when the pointer acts, or when a change moves the
// focus (a dialog, a menu, the start screen) or changes the view.

import { options } from 'preact';
import type { UiState } from './uiStore';

/** How much longer than the last drawing took the next one waits. */
export const DRAW_PACE = 2;
/** The longest the next drawing is put off, however long the last one took. */
export const MAX_DRAW_WAIT_MS = 300;
/** The longest an edit's redraw waits for the frame that shows the score's render: a hidden page has none. */
export const FRAME_WAIT_MS = 100;

/** The pace of the page's drawing work. */
export class Pace {
  private until = 0;
  private depth = 0;

  constructor(
    private readonly pace = DRAW_PACE,
    private readonly maxWait = MAX_DRAW_WAIT_MS,
    private readonly now: () => number = () => performance.now(),
  ) {}

  /** Milliseconds the next drawing waits; 0 when it is due. */
  wait(): number {
    return Math.max(0, Math.min(this.until - this.now(), this.maxWait));
  }

  /** Runs `fn` as drawing work, which the next drawing waits for; work within other work counts once. */
  measure<T>(fn: () => T): T {
    if (this.depth > 0) return fn();
    const start = this.now();
    this.depth++;
    try {
      return fn();
    } finally {
      this.depth--;
      this.spent(start, this.now());
    }
  }

  private spent(start: number, end: number): void {
    this.until = Math.min(Math.max(this.until, end) + this.pace * (end - start), end + this.maxWait);
  }
}

/** The page's one pace: the score view's renders and Preact's redraws take turns with the keys. */
export const drawingPace = new Pace();

/** The state that must be drawn at once when it changes. */
const urgent = (s: UiState) => [s.dialog, s.menu, s.start, s.startBack, s.view, s.player];

interface UiSource {
  getState(): UiState;
  subscribe(listener: (state: UiState, before: UiState) => void): () => void;
}

interface DocumentSource {
  subscribe(listener: () => void): () => void;
}

/** Paces Preact's redraws after edits on this page; returns the function that restores its own timing. */
export function paceRedraws(uiSource: UiSource, documentSource: DocumentSource, pace: Pace = drawingPace): () => void {
  const before = options.debounceRendering;
  const now = (fn: () => void) => void Promise.resolve().then(fn);
  let at: 'now' | 'later' | null = null;
  let timer: ReturnType<typeof setTimeout> | null = null;
  let flush: (() => void) | null = null;
  // an urgent change seen before Preact asked for its redraw
  let urgentDue = false;
  // the document changed since the last redraw
  let edited = false;
  const stopDocument = documentSource.subscribe(() => {
    edited = true;
  });
  // the pointer's own redraws (a hover, a click) are not held back by the edits' pace
  const pointed = () => {
    if (flush) drawNow();
  };
  const pointerEvents = ['pointerdown', 'pointerup', 'pointermove', 'click', 'wheel'];
  const target = typeof window === 'object' ? window : null;
  for (const type of pointerEvents) target?.addEventListener(type, pointed, { capture: true, passive: true });
  const run = () => {
    if (timer) clearTimeout(timer);
    timer = null;
    at = null;
    urgentDue = false;
    edited = false;
    const draw = flush;
    flush = null;
    if (draw) pace.measure(draw);
  };
  const drawNow = () => {
    if (at === 'now') return;
    at = 'now';
    now(run);
  };
  const stopUi = uiSource.subscribe((state, old) => {
    const a = urgent(state);
    const b = urgent(old);
    if (!a.some((v, i) => v !== b[i])) return;
    urgentDue = true;
    if (flush) drawNow();
  });
  // An edit's redraw is never made within the edit's own task, nor before the next frame: the
  // score renders the edit in a microtask queued after this one, and the frame after it shows the
  // render. A redraw of the panels ahead of the render held the typed fret back by the redraw's
  // length, and one between the render and its frame held that frame back. It comes after the
  // frame (a hidden page, without frames, waits a moment), and then waits its turn after the render.
  let asked = 0;
  const afterFrame = () => {
    const turn = ++asked;
    const go = () => {
      if (turn !== asked || at !== 'later') return;
      asked += 1;
      const wait = pace.wait();
      if (wait > 0) timer = setTimeout(run, wait);
      else run();
    };
    if (typeof requestAnimationFrame === 'function') requestAnimationFrame(() => setTimeout(go, 0));
    timer = setTimeout(go, FRAME_WAIT_MS);
  };
  options.debounceRendering = (fn) => {
    flush = fn;
    const { dialog, menu } = uiSource.getState();
    const paced = edited && !urgentDue && dialog === null && menu === null;
    const wait = paced ? pace.wait() : 0;
    if (!paced) drawNow();
    else if (at === null) {
      at = 'later';
      if (wait > 0) timer = setTimeout(run, wait);
      else afterFrame();
    }
  };
  return () => {
    stopUi();
    stopDocument();
    for (const type of pointerEvents) target?.removeEventListener(type, pointed, { capture: true });
    if (timer) clearTimeout(timer);
    options.debounceRendering = before;
    if (flush) run();
  };
}
