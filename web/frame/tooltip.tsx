// Themed tips for the controls that carry `data-tip` (and `data-kbd`, their chord): shown beside
// the control once the pointer has rested on it, gone at the next press, key, scroll or blur.

import { useEffect, useState } from 'preact/hooks';
import './tooltip.css';

/** How long the pointer rests on a control before its tip shows. */
export const tooltipDelay = 450;

export interface TooltipState {
  text: string;
  kbd: string;
  side: 'right' | 'above' | 'below';
  /** Anchor point in window coordinates (CSS pixels). */
  x: number;
  y: number;
}

export type Rect = Pick<DOMRect, 'left' | 'top' | 'right' | 'bottom' | 'width' | 'height'>;

/** Beside a left tool bar to the right; above a control near the window's bottom; else below. */
export function tipPlacement(
  rect: Rect,
  inLeftToolbar: boolean,
  innerHeight: number,
): Pick<TooltipState, 'side' | 'x' | 'y'> {
  if (inLeftToolbar) return { side: 'right', x: rect.right + 8, y: rect.top + rect.height / 2 };
  const x = rect.left + rect.width / 2;
  if (rect.bottom + 40 > innerHeight) return { side: 'above', x, y: rect.top - 8 };
  return { side: 'below', x, y: rect.bottom + 8 };
}

/** The tip for a control at this moment: its texts are read now, not when the hover began. */
export function tipFor(el: Element, doc: Document = document, innerHeight = window.innerHeight): TooltipState {
  const inLeftToolbar = doc.documentElement.getAttribute('data-toolbar') === 'left' && el.closest('.toolbar') !== null;
  return {
    text: el.getAttribute('data-tip') ?? '',
    kbd: el.getAttribute('data-kbd') ?? '',
    ...tipPlacement(el.getBoundingClientRect(), inLeftToolbar, innerHeight),
  };
}

const isElement = (target: EventTarget | null): target is Element =>
  typeof (target as Element | null)?.closest === 'function';

/** The layer's pending and tracked state, apart from the shown tip. */
export interface TipTracker {
  hover(target: EventTarget | null): void;
  dismiss(): void;
}

/**
 * At most one tracked element and one timer. `show` receives the tip to show, or null to hide;
 * the timer functions are the page's unless a test passes its own.
 */
export function createTipTracker(
  show: (tip: TooltipState | null) => void,
  timers: { set: (fn: () => void, ms: number) => unknown; clear: (handle: unknown) => void } = {
    set: (fn, ms) => setTimeout(fn, ms),
    clear: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
  },
  measure: (el: Element) => TooltipState = (el) => tipFor(el),
): TipTracker {
  let tracked: Element | null = null;
  let timer: unknown = null;

  const dismiss = () => {
    if (timer !== null) timers.clear(timer);
    timer = null;
    tracked = null;
    show(null);
  };

  const hover = (target: EventTarget | null) => {
    const el = isElement(target) ? target.closest('[data-tip]') : null;
    if (el !== null && el === tracked) return; // moving between the parts of one control
    dismiss();
    if (!el) return;
    tracked = el;
    timer = timers.set(() => {
      timer = null;
      // a control gone during the delay gets no tip; it stays tracked until the next hover
      if (el.isConnected) show(measure(el));
    }, tooltipDelay);
  };

  return { hover, dismiss };
}

export function TooltipLayer() {
  const [tip, setTip] = useState<TooltipState | null>(null);

  useEffect(() => {
    const tracker = createTipTracker(setTip);
    const over = (e: Event) => tracker.hover(e.target);
    const dismiss = () => tracker.dismiss();
    // blur bubbles not: on the window in the bubbling phase it is the window's own focus loss
    const blur = (e: Event) => {
      if (e.target === window) tracker.dismiss();
    };
    window.addEventListener('pointerover', over);
    window.addEventListener('pointerdown', dismiss, true);
    window.addEventListener('keydown', dismiss, true);
    window.addEventListener('scroll', dismiss, true);
    window.addEventListener('blur', blur);
    return () => {
      tracker.dismiss();
      window.removeEventListener('pointerover', over);
      window.removeEventListener('pointerdown', dismiss, true);
      window.removeEventListener('keydown', dismiss, true);
      window.removeEventListener('scroll', dismiss, true);
      window.removeEventListener('blur', blur);
    };
  }, []);

  if (!tip) return null;
  return (
    <div class={`tooltip ${tip.side}`} role="tooltip" style={{ left: `${tip.x}px`, top: `${tip.y}px` }}>
      {tip.text}
      {tip.kbd !== '' && <kbd>{tip.kbd}</kbd>}
    </div>
  );
}
