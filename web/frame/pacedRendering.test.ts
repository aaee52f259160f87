import { options } from 'preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { Pace, paceRedraws } from './pacedRendering';
import { createUiStore } from './uiStore';

describe('paced redraws', () => {
  let stop: () => void;
  let store: ReturnType<typeof createUiStore>;
  let spent = 0;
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

  beforeEach(() => {
    vi.useFakeTimers();
    spent = 0;
    draws.length = 0;
    store = createUiStore(null);
    stop = paceRedraws(store, documentSource, new Pace(2, 200, () => Date.now() + spent));
  });
  afterEach(() => {
    stop();
    vi.useRealTimers();
  });

  it('draws a lone edit at once and a stream of edits at the pace of the last redraw, the last one too', async () => {
    edit();
    await Promise.resolve();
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

  it('draws at once what is not an edit, a change of the focus, and anything while a dialog is open', async () => {
    edit();
    await Promise.resolve();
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
