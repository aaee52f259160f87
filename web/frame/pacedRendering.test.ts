import { options } from 'preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { Pace, paceRedraws } from './pacedRendering';
import { createUiStore } from './uiStore';

describe('paced redraws', () => {
  let stop: () => void;
  let store: ReturnType<typeof createUiStore>;
  let spent = 0;
  const draws: number[] = [];
  // a redraw of 20 ms, as Preact would ask for one after each change
  const redraw = () => {
    draws.push(Date.now());
    spent += 20;
  };
  const ask = () => options.debounceRendering!(redraw);

  beforeEach(() => {
    vi.useFakeTimers();
    spent = 0;
    draws.length = 0;
    store = createUiStore(null);
    stop = paceRedraws(store, new Pace(2, 200, () => Date.now() + spent));
  });
  afterEach(() => {
    stop();
    vi.useRealTimers();
  });

  it('draws a lone change at once and a stream of changes at the pace of the last redraw, the last one too', async () => {
    ask();
    await vi.advanceTimersByTimeAsync(0);
    expect(draws).toHaveLength(1);
    // changes every 10 ms after a 20 ms redraw: the next redraw waits 40 ms, and then draws them all
    for (let i = 0; i < 3; i++) {
      ask();
      await vi.advanceTimersByTimeAsync(10);
    }
    expect(draws).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(10);
    expect(draws).toHaveLength(2);
  });

  it('draws a change of the focus at once, whatever the pace', async () => {
    ask();
    await vi.advanceTimersByTimeAsync(0);
    ask();
    store.getState().openDialog('about');
    await vi.advanceTimersByTimeAsync(0);
    expect(draws).toHaveLength(2);
    // also when the dialog's change comes before the redraw is asked for
    store.getState().openDialog(null);
    ask();
    await vi.advanceTimersByTimeAsync(0);
    expect(draws).toHaveLength(3);
  });
});
