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

  // frames every 16 ms; `framing = false`: a hidden page, which has none
  let framing = true;
  beforeEach(() => {
    framing = true;
    vi.stubGlobal('requestAnimationFrame', (fn: FrameRequestCallback) => framing && setTimeout(() => fn(Date.now()), 16 - (Date.now() % 16)));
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
    // the frame at 16 ms, and a task after it (the fake timers' least delay is 1 ms)
    await vi.advanceTimersByTimeAsync(16);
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

  it.each([
    ['with frames', true, 30],
    ['on a hidden page', false, FRAME_WAIT_MS],
  ])("draws a lone edit after the score's render of it and its frame, at the pace of that render, %s", async (_, frames, at) => {
    framing = frames;
    edit();
    // the score's render, a microtask queued by the edit after the redraw was asked for
    await Promise.resolve().then(() => pace.measure(() => (spent += 15)));
    await vi.advanceTimersByTimeAsync(at - 1);
    expect(draws).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(draws).toHaveLength(1);
  });

  it('draws at once what is not an edit, a change of the focus, and anything while a dialog is open', async () => {
    edit();
    await vi.advanceTimersByTimeAsync(17);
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
