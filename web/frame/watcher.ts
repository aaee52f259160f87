// The diagnostic watcher's module, loaded on demand after the page has started rendering.

import { diagLog, diffFields } from '../document/io/diagLog';
import { playback } from '../views/playbackSeam';
import { type Watched, type WatchedCheck, type WatchedInput, watchDiagWith } from './diagWatch';
import { ui, uiStore } from './uiStore';

/** Starts the watcher on this page; call it once. */
export function watchDiag(): void {
  watchDiagWith({
    window,
    uiStore,
    ui,
    guitarInputStore: playback.guitarInputStore as Watched<WatchedInput>,
    detectionCheckStore: (playback.detectionCheckStore as Watched<WatchedCheck> | null) ?? null,
    diffFields,
    diagLog,
  });
}
