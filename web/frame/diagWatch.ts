// Writes what happens in the interface into the session log: start-up facts, uncaught page
// errors, status messages and the changes of the player, file, start screen, dialog, guitar input
// and detection check. The page loads it on demand through `watcher.ts`, once per page.
//
// It must never disturb what it watches: a store listener that threw would stop the store's later
// listeners and fail the action that changed it, so every step is guarded.

import type { UiState } from './uiStore';

/** A store as the watcher needs it: the current state, and a listener given the new and previous state. */
export interface Watched<S> {
  getState(): S;
  subscribe(listener: (state: S, previous: S) => void): () => void;
}

/** The guitar input's fields that are logged; the rest (level, heard notes) never are. */
export interface WatchedInput {
  prefs?: object;
  listening?: unknown;
  deviceName?: unknown;
  error?: unknown;
  recording?: unknown;
}

export interface WatchedCheck {
  step?: unknown;
  result?: unknown;
  notes?: unknown;
}

export interface WatchedWindow {
  addEventListener(type: 'error' | 'unhandledrejection', listener: (e: Event) => void): void;
  innerWidth: number;
  innerHeight: number;
  navigator: { userAgent: string };
}

export interface DiagDeps {
  window: WatchedWindow;
  uiStore: Watched<UiState>;
  ui: () => UiState;
  guitarInputStore: Watched<WatchedInput> | null;
  detectionCheckStore: Watched<WatchedCheck> | null;
  diffFields: (next: object, previous: object) => string;
  diagLog: (category: string, text: string) => void;
}

/** Any value as text, whatever it is: a value whose own conversion throws is described instead. */
export function textOf(value: unknown): string {
  try {
    return String(value);
  } catch {
    // objects without a prototype, or whose toString throws
  }
  try {
    const json = JSON.stringify(value);
    if (json !== undefined) return json;
  } catch {
    // cycles, BigInt fields, throwing getters
  }
  try {
    return Object.prototype.toString.call(value);
  } catch {
    return '(a value that cannot be shown as text)';
  }
}

/** Compact JSON of a value, or its text when JSON cannot hold it. */
export function jsonText(value: unknown): string {
  try {
    const json = JSON.stringify(value);
    if (json !== undefined) return json;
  } catch {
    // falls back below
  }
  return textOf(value);
}

const INPUT_FIELDS = ['listening', 'deviceName', 'error', 'recording'] as const;

const inputFields = (s: WatchedInput) => Object.fromEntries(INPUT_FIELDS.map((k) => [k, s[k]]));

/** Runs one step; a step that throws loses its own line and nothing else. */
function guarded(step: () => void): void {
  try {
    step();
  } catch {
    // the watcher reports nothing and must not break the store or the page
  }
}

export function watchDiagWith(d: DiagDeps): void {
  const log = (category: string, text: string) => guarded(() => d.diagLog(category, text));
  const diff = (next: unknown, previous: unknown) => {
    if (next === previous) return '';
    return d.diffFields((next ?? {}) as object, (previous ?? {}) as object);
  };

  guarded(() =>
    log('app', `start ${d.window.navigator.userAgent} ${d.window.innerWidth}x${d.window.innerHeight}`),
  );

  d.window.addEventListener('error', (e) =>
    guarded(() => {
      const err = e as ErrorEvent;
      // an error raised by a script with no file of its own carries no file name
      log('error', `${textOf(err.message)} at ${textOf(err.filename ?? '')}:${textOf(err.lineno)}`);
    }),
  );
  d.window.addEventListener('unhandledrejection', (e) =>
    guarded(() => log('error', `unhandled: ${textOf((e as PromiseRejectionEvent).reason)}`)),
  );

  d.uiStore.subscribe((s, prev) => {
    guarded(() => {
      if (s.message !== prev.message && s.message !== '') log('status', s.message);
    });
    guarded(() => {
      const changed = diff(s.player, prev.player);
      if (changed) log('player', changed);
    });
    guarded(() => {
      if (s.fileName !== prev.fileName) log('file', s.fileName);
    });
    guarded(() => {
      if (s.start !== prev.start || s.startBack !== prev.startBack)
        log('start', `shown=${s.start} back=${s.startBack}`);
    });
    guarded(() => {
      if (s.dialog !== prev.dialog) log('dialog', String(s.dialog));
    });
  });

  const input = d.guitarInputStore;
  input?.subscribe((s, prev) => {
    guarded(() => {
      const changed = diff(s.prefs, prev.prefs);
      if (changed) log('prefs', changed);
    });
    guarded(() => {
      const changed = d.diffFields(inputFields(s), inputFields(prev));
      if (changed) log('input', changed);
    });
  });

  d.detectionCheckStore?.subscribe((s, prev) => {
    guarded(() => {
      if (s.step !== prev.step) log('check', `step ${textOf(s.step)}`);
    });
    guarded(() => {
      if (s.result !== prev.result && s.result !== null && s.result !== undefined)
        log('check', `result ${jsonText(s.result)}`);
    });
    guarded(() => {
      if (s.notes !== prev.notes && Array.isArray(s.notes) && s.notes.length > 0)
        log('check', `notes ${jsonText(s.notes)}`);
    });
  });

  guarded(() => log('prefs', `at start ${jsonText(input?.getState().prefs ?? null)}`));
  guarded(() => log('player', `at start ${jsonText(d.ui().player)}`));
}
