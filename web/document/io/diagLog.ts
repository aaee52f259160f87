import { invoke, isDesktop } from '../../shell/bridge';

// Lines go into the back end's session log so one file tells both halves of a run.
// They are gathered for a short while: the guitar take writes a line per event it hears.

const BATCH_MS = 300;

let pending: string[] = [];
let flushScheduled = false;

/** Writes one line of the given category into the session log (desktop only; never fails). */
export function diagLog(category: string, text: string): void {
  if (!isDesktop) return;
  const seconds = (performance.now() / 1000).toFixed(3);
  pending.push(`${seconds} [${category}] ${text}`);
  if (!flushScheduled) {
    flushScheduled = true;
    setTimeout(flushDiag, BATCH_MS);
  }
}

function flushDiag(): void {
  flushScheduled = false;
  const lines = pending;
  pending = [];
  if (lines.length === 0) return;
  // Logging must never change what the program does: a lost batch stays lost.
  invoke('diag_log', { lines }).catch(() => {});
}

/** The top-level keys whose values changed, as "key=value" separated by blanks. */
export function diffFields(next: object, previous: object): string {
  const prev = previous as Record<string, unknown>;
  const changed: string[] = [];
  for (const [key, value] of Object.entries(next)) {
    const now = JSON.stringify(value);
    if (now !== JSON.stringify(prev[key])) changed.push(`${key}=${now ?? 'undefined'}`);
  }
  return changed.join(' ');
}
