// An opened score is drawn before the checks that only saving and playback need (a trial GP7
// write and a trial MIDI export, together longer than the drawing on a large score). Until they
// have passed, the document it replaces is kept aside: the open either completes or is undone as a
// whole. The checks run once the score is on screen, or at once when anything asks for the
// document first: a key, a click, a save, another open, the player.

type Waiter = (then: () => void) => void;

let owed: (() => void) | null = null;
let waiter: Waiter | null = null;

/**
 * The score view's hook: `then` once the document's drawing is on screen. Without one (no view),
 * an open's checks run at once. Returns the unregistration.
 */
export function provideDrawnWaiter(wait: Waiter): () => void {
  waiter = wait;
  return () => {
    if (waiter === wait) waiter = null;
  };
}

/** Runs `settle` once the score just installed is drawn, or sooner if the document is needed. */
export function deferOpenCheck(settle: () => void): void {
  settleOpen();
  owed = settle;
  if (waiter) waiter(settleOpen);
  else settleOpen();
}

/** Runs the checks an open still owes, if any; the document is final afterwards. */
export function settleOpen(): void {
  const settle = owed;
  owed = null;
  settle?.();
}

export const openCheckOwed = (): boolean => owed !== null;
