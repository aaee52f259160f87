// When the page draws what changed. Preact draws the components that changed once per task, right
// after it, and the score view renders once per frame; with keys coming faster than the page can
// draw, each key paid for drawing that the next key made stale. Here the drawing work (Preact's
// redraws, the score's renders and the drawing of its systems, and the frames that show them) is
// timed, and drawing that follows an edit waits until the keys have had twice as long as that
// took: the keys keep most of the page's time, and the drawing still comes at a steady pace, the
// last at most a moment after the last key. Anything else is drawn at once as before: a change
// that is not the document's, and everything while a dialog or a menu is open, when the pointer
// acts, or when a change moves the focus (a dialog, a menu, the start screen) or changes the view.

import { options } from 'preact';
import type { UiState } from './uiStore';

/** How much longer than the last drawing took the next one waits. */
export const DRAW_PACE = 2;
/** The longest the next drawing is put off, however long the last one took. */
export const MAX_DRAW_WAIT_MS = 300;
/** The longest drawing waits for the next frame: a hidden page has none. */
export const FRAME_WAIT_MS = 100;

interface FrameWaiter {
  fn: () => void;
  cancelled: boolean;
}

/** The pace of the page's drawing work. */
export class Pace {
  private until = 0;
  private depth = 0;
  // all the drawing measured so far, in ms: a frame's own work leaves out the drawing within it
  private drawn = 0;
  private frameAsked = false;
  private waiters: FrameWaiter[] = [];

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
      const end = this.now();
      this.drawn += end - start;
      this.spent(start, end, end - start);
    }
  }

  /**
   * Calls `fn` once, in a task after the next frame once that frame's work counts towards the pace,
   * or after `FRAME_WAIT_MS` on a page without frames (hidden); the function returned cancels it.
   */
  afterFrame(fn: () => void): () => void {
    let timer: ReturnType<typeof setTimeout> | null = null;
    const cancel = () => {
      waiter.cancelled = true;
      this.waiters = this.waiters.filter((w) => w !== waiter);
      if (timer) clearTimeout(timer);
      timer = null;
    };
    const waiter: FrameWaiter = {
      fn: () => {
        cancel();
        fn();
      },
      cancelled: false,
    };
    this.waiters.push(waiter);
    this.countFrame();
    timer = setTimeout(waiter.fn, FRAME_WAIT_MS);
    return cancel;
  }

  // The frame after drawing is WebKit's own work on it: style, layout and the painting of what was
  // drawn, often longer than the drawing. It runs after the frame's callbacks, before the next task.
  // Only the frames waited for are counted: asking for one after every drawing (each system, each
  // redraw of the panels) made the page's memory, outside the script's heap, grow by more than a
  // gigabyte over 2,000 frets typed.
  private countFrame(): void {
    if (this.frameAsked || typeof requestAnimationFrame !== 'function') return;
    this.frameAsked = true;
    requestAnimationFrame(() => {
      this.frameAsked = false;
      const start = this.now();
      const drawnBefore = this.drawn;
      const due = this.waiters;
      this.waiters = [];
      setTimeout(() => {
        const end = this.now();
        this.spent(start, end, end - start - (this.drawn - drawnBefore));
        for (const w of due) if (!w.cancelled) w.fn();
      }, 0);
    });
  }

  // `work` ms of the page's time, between `start` and `end`: the keys get `pace` times as long
  // after it, and work done while they had their turn lengthens that turn by as much.
  private spent(start: number, end: number, work: number): void {
    if (work <= 0) return;
    const taken = Math.min(Math.max(this.until - start, 0), work);
    this.until = Math.min(Math.max(this.until, end) + taken + this.pace * work, end + this.maxWait);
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
  // the wait for the frame after the score's render
  let cancelFrame: (() => void) | null = null;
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
    cancelFrame?.();
    cancelFrame = null;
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
  const afterFrame = () => {
    cancelFrame = pace.afterFrame(() => {
      cancelFrame = null;
      if (at !== 'later') return;
      const wait = pace.wait();
      if (wait > 0) timer = setTimeout(run, wait);
      else run();
    });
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
    cancelFrame?.();
    options.debounceRendering = before;
    if (flush) run();
  };
}
