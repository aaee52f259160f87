import { options } from 'preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FRAME_WAIT_MS, Pace, paceRedraws } from './pacedRendering';
import { createUiStore } from './uiStore';

describe('paced redraws', () => {
  let stop: () => void;
  let store: ReturnType<typeof createUiStore>;
  let spent = 0;
  let pace: Pace;
  const draws: number[] = [];
  const listeners = new Set<() => void>();
  const documentSource = {
    subscribe: (fn: () => void) => {
      listeners.add(fn);
      return () => listeners.delete(fn);
    },
  };
  // a redraw of 20 ms, as Preact would ask for one after each change
  const redraw = () => {
    draws.push(Date.now());
    spent += 20;
  };
  const ask = () => options.debounceRendering!(redraw);
  /** An edit of the document, which its redraw follows. */
  const edit = () => {
    for (const fn of listeners) fn();
    ask();
  };

  // Frames every 16 ms, whose own work (style, layout, painting) after their callbacks takes
  // `frameWork` ms of the page's time; the task after a frame comes 1 ms later (the fake timers'
  // least delay), which counts as the frame's work too. `framing = false`: a hidden page, which has none.
  let framing = true;
  let frameWork = 0;
  beforeEach(() => {
    framing = true;
    frameWork = 0;
    const frame = (fn: FrameRequestCallback) => {
      fn(Date.now());
      spent += frameWork;
    };
    vi.stubGlobal('requestAnimationFrame', (fn: FrameRequestCallback) => framing && setTimeout(() => frame(fn), 16 - (Date.now() % 16)));
    vi.useFakeTimers({ now: 0, toFake: ['setTimeout', 'clearTimeout', 'Date'] });
    spent = 0;
    draws.length = 0;
    store = createUiStore(null);
    pace = new Pace(2, 200, () => Date.now() + spent);
    stop = paceRedraws(store, documentSource, pace);
  });
  afterEach(() => {
    stop();
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  it('draws a lone edit after the next frame and a stream of edits at the pace of the last redraw, the last one too', async () => {
    edit();
    // the frame at 16 ms, and a task after it at 17; the frame's 1 ms puts the redraw off by 2 more
    await vi.advanceTimersByTimeAsync(18);
    expect(draws).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(draws).toHaveLength(1);
    // edits every 10 ms after a 20 ms redraw: the next redraw waits 40 ms, and then draws them all
    for (let i = 0; i < 3; i++) {
      edit();
      await vi.advanceTimersByTimeAsync(10);
    }
    expect(draws).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(10);
    expect(draws).toHaveLength(2);
  });

  // The render takes 15 ms; drawing keeps a third of the page's time, the render's and its frame's
  // together: the keys get twice as long as all of it took (on the page's clock, which runs ahead
  // of the timers by the work done).
  it.each([
    // render and frame 16 ms: until 48 on the page's clock, 15 ms ahead
    ['with frames', true, 0, 0, 33],
    // render and frame 46 ms: until 138, 45 ms ahead
    ['with frames of 30 ms of work', true, 30, 0, 93],
    // systems drawn in the frame's callbacks count once: 26 ms, until 78, 25 ms ahead
    ['with 10 ms of systems drawn in the frame', true, 0, 10, 53],
    ['on a hidden page', false, 0, 0, FRAME_WAIT_MS],
  ])("draws a lone edit after the score's render of it and its frame, at the pace of both, %s", async (_, frames, work, drawnInFrame, at) => {
    framing = frames;
    frameWork = work;
    edit();
    // the score's render, a microtask queued by the edit after the redraw was asked for
    await Promise.resolve().then(() => {
      pace.measure(() => (spent += 15));
      if (drawnInFrame) requestAnimationFrame(() => pace.measure(() => (spent += drawnInFrame)));
    });
    await vi.advanceTimersByTimeAsync(at - 1);
    expect(draws).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(draws).toHaveLength(1);
  });

  it('draws at once what is not an edit, a change of the focus, and anything while a dialog is open', async () => {
    edit();
    await vi.advanceTimersByTimeAsync(19);
    expect(draws).toHaveLength(1);
    ask(); // a component's own state
    await Promise.resolve();
    expect(draws).toHaveLength(2);
    edit();
    store.getState().openDialog('about');
    await Promise.resolve();
    expect(draws).toHaveLength(3);
    edit();
    await Promise.resolve();
    expect(draws).toHaveLength(4);
    // also when the dialog's change comes before the redraw is asked for
    store.getState().openDialog(null);
    edit();
    await Promise.resolve();
    expect(draws).toHaveLength(5);
  });
});
