// When the interface draws what changed. Preact draws the components that changed once per task,
// right after it; with keys coming faster than the page can draw the panels, each key paid for a
// whole redraw that the next key made stale. Here a redraw waits, after the last one, for twice as
// long as that one took: the keys keep most of the page's time, and the redraws still come at a
// steady pace, the last one at most a moment after the last key. A change that moves the focus
// (a dialog, a menu, the start screen) or changes the view is drawn at once.

import { options } from 'preact';
import type { UiState } from './uiStore';

/** How much longer than a redraw took the next one waits. */
export const REDRAW_PACE = 2;
/** The longest a redraw is put off, however long the last one took. */
export const MAX_REDRAW_WAIT_MS = 200;

/** The state that must be drawn at once when it changes. */
const urgent = (s: UiState) => [s.dialog, s.menu, s.start, s.startBack, s.view, s.player];

export interface Pacer {
  /** Milliseconds to wait from `now`; 0 when due. */
  wait(now: number): number;
  /** A redraw ran from `start` to `end`. */
  ran(start: number, end: number): void;
}

export function makePacer(pace = REDRAW_PACE, maxWait = MAX_REDRAW_WAIT_MS): Pacer {
  let until = 0;
  return {
    wait: (now) => Math.max(0, Math.min(until - now, maxWait)),
    ran: (start, end) => {
      until = end + pace * (end - start);
    },
  };
}

interface UiSource {
  getState(): UiState;
  subscribe(listener: (state: UiState, before: UiState) => void): () => void;
}

/** Paces Preact's redraws on this page; returns the function that restores its own timing. */
export function paceRedraws(uiSource: UiSource, now: () => number = () => performance.now()): () => void {
  const pacer = makePacer();
  const before = options.debounceRendering;
  const soon = (fn: () => void) => void Promise.resolve().then(fn);
  let at: 'soon' | 'later' | null = null;
  let timer: ReturnType<typeof setTimeout> | null = null;
  let flush: (() => void) | null = null;
  // an urgent change seen before Preact asked for its redraw
  let urgentDue = false;
  const run = () => {
    if (timer) clearTimeout(timer);
    timer = null;
    at = null;
    urgentDue = false;
    const draw = flush;
    flush = null;
    if (!draw) return;
    const start = now();
    try {
      draw();
    } finally {
      pacer.ran(start, now());
    }
  };
  const drawSoon = () => {
    if (at === 'soon') return;
    at = 'soon';
    soon(run);
  };
  const stopUi = uiSource.subscribe((state, old) => {
    const a = urgent(state);
    const b = urgent(old);
    if (!a.some((v, i) => v !== b[i])) return;
    urgentDue = true;
    if (flush) drawSoon();
  });
  options.debounceRendering = (fn) => {
    flush = fn;
    const wait = urgentDue ? 0 : pacer.wait(now());
    if (wait <= 0) drawSoon();
    else if (at === null) {
      at = 'later';
      timer = setTimeout(run, wait);
    }
  };
  return () => {
    stopUi();
    if (timer) clearTimeout(timer);
    options.debounceRendering = before;
    if (flush) run();
  };
}
