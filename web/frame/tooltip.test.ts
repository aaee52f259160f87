import { describe, expect, it } from 'vitest';
import { createTipTracker, tipPlacement, tooltipDelay, type TooltipState } from './tooltip';

const rect = (left: number, top: number, width: number, height: number) => ({
  left,
  top,
  width,
  height,
  right: left + width,
  bottom: top + height,
});

describe('where a tip stands', () => {
  it.each([
    ['beside a button of a left tool bar', rect(10, 100, 30, 20), true, 800, { side: 'right', x: 48, y: 110 }],
    ['above a button docked at the bottom', rect(100, 740, 30, 28), false, 800, { side: 'above', x: 115, y: 732 }],
    ['below a button 40 px above the bottom edge', rect(100, 740, 30, 20), false, 800, { side: 'below', x: 115, y: 768 }],
    ['above a button less than 40 px above it', rect(100, 741, 30, 20), false, 800, { side: 'above', x: 115, y: 733 }],
    ['below a button of a top tool bar', rect(200, 34, 28, 28), false, 800, { side: 'below', x: 214, y: 70 }],
    ['right of a left tool bar button even near the bottom', rect(10, 770, 30, 20), true, 800, { side: 'right', x: 48, y: 780 }],
  ])('%s', (_, r, left, height, expected) => {
    expect(tipPlacement(r, left, height)).toEqual(expected);
  });
});

/** A stand-in element: `closest('[data-tip]')` finds the control it belongs to. */
function control(tip: string) {
  const el = {
    isConnected: true,
    tip,
    closest: (sel: string) => (sel === '[data-tip]' ? el : null),
  };
  return el;
}
const partOf = (owner: ReturnType<typeof control>) => ({ closest: () => owner });
const plain = { closest: () => null };

function harness() {
  const shown: (string | null)[] = [];
  let now = 0;
  let pending: { fn: () => void; due: number; live: boolean }[] = [];
  const tracker = createTipTracker(
    (tip) => shown.push(tip ? tip.text : null),
    {
      set: (fn, ms) => {
        const t = { fn, due: now + ms, live: true };
        pending.push(t);
        return t;
      },
      clear: (t) => {
        (t as { live: boolean }).live = false;
      },
    },
    (el) => ({ text: (el as unknown as { tip: string }).tip, kbd: '', side: 'below', x: 0, y: 0 }) as TooltipState,
  );
  const advance = (ms: number) => {
    now += ms;
    for (const t of pending) if (t.live && t.due <= now) (t.live = false), t.fn();
    pending = pending.filter((t) => t.live);
  };
  const lastShown = () => shown.filter((s) => s !== null).at(-1) ?? null;
  const visible = () => shown.at(-1) ?? null;
  return { tracker, advance, shown, lastShown, visible, timers: () => pending.length };
}

describe('the tip of the control under the pointer', () => {
  it('shows after the delay and not before', () => {
    const h = harness();
    h.tracker.hover(control('Play') as unknown as EventTarget);
    h.advance(tooltipDelay - 1);
    expect(h.visible()).toBeNull();
    h.advance(1);
    expect(h.visible()).toBe('Play');
  });

  it('never shows when the pointer leaves for an element without a tip within the delay', () => {
    const h = harness();
    h.tracker.hover(control('Play') as unknown as EventTarget);
    h.advance(300);
    h.tracker.hover(plain as unknown as EventTarget);
    h.advance(1000);
    expect(h.lastShown()).toBeNull();
  });

  it('moves straight to the next control: the first tip goes at once, the next after the delay', () => {
    const h = harness();
    h.tracker.hover(control('Play') as unknown as EventTarget);
    h.advance(tooltipDelay);
    h.tracker.hover(control('Loop') as unknown as EventTarget);
    expect(h.visible()).toBeNull();
    h.advance(tooltipDelay - 1);
    expect(h.visible()).toBeNull();
    h.advance(1);
    expect(h.visible()).toBe('Loop');
    expect(h.timers()).toBe(0);
  });

  it('keeps the tip while the pointer moves onto a part of the same control', () => {
    const h = harness();
    const play = control('Play');
    h.tracker.hover(play as unknown as EventTarget);
    h.advance(tooltipDelay);
    h.tracker.hover(partOf(play) as unknown as EventTarget);
    h.advance(tooltipDelay);
    expect(h.shown).toEqual([null, 'Play']);
  });

  it('drops a pending tip on a dismissal, and the tip returns only after a new rest', () => {
    const h = harness();
    const play = control('Play');
    h.tracker.hover(play as unknown as EventTarget);
    h.tracker.dismiss();
    h.advance(1000);
    expect(h.lastShown()).toBeNull();
    h.tracker.hover(partOf(play) as unknown as EventTarget);
    h.advance(tooltipDelay);
    expect(h.visible()).toBe('Play');
  });

  it('shows nothing for a control removed during the delay', () => {
    const h = harness();
    const gone = control('Record');
    h.tracker.hover(gone as unknown as EventTarget);
    gone.isConnected = false;
    h.advance(tooltipDelay);
    expect(h.lastShown()).toBeNull();
  });
});
