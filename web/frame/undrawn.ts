// An open dialog or context menu holds every key. One that nothing on the page draws would leave
// the keyboard dead with nothing to close, so such an id is cleared as soon as it is set, logged,
// and (for a dialog a command asked for) named on the status line.

import { diagLog } from '../document/io/diagLog';
import { type DialogId, type UiState, uiStore } from './uiStore';

export const dialogNames: Readonly<Record<DialogId, string>> = Object.freeze({
  recent: 'Recent Files',
  saveTemplate: 'Save as Template',
  scoreInfo: 'Score Information',
  trackProps: 'Track Properties',
  addTrack: 'Add a Track',
  cutBars: 'Cut Bars',
  copyBars: 'Copy Bars',
  pasteBars: 'Paste Bars',
  clearBars: 'Clear Bars',
  keySig: 'Key Signature',
  timeSig: 'Time Signature',
  altEndings: 'Alternate Endings',
  repeatClose: 'Repeat Close',
  tempo: 'Tempo',
  chord: 'Chord',
  text: 'Text',
  harmonic: 'Harmonics',
  bend: 'Bend',
  marker: 'Marker',
  audioTrack: 'Audio Track',
  guitarInput: 'Guitar Input',
  preferences: 'Preferences',
  scales: 'Scales',
  transpose: 'Transpose Track',
  barCheck: 'Check Bar Duration',
  shortcuts: 'Keyboard Shortcuts',
  about: 'About',
});

export const notAvailableText = (id: string): string =>
  `${Object.hasOwn(dialogNames, id) ? dialogNames[id as DialogId] : id} is not available yet.`;

type Log = (category: string, text: string) => void;

/** Closes a dialog that has nothing to draw, and says so. */
export function dropUndrawnDialog(id: string, store = uiStore, log: Log = diagLog): void {
  log('dialog', `"${id}" has nothing to draw; closed`);
  const state = store.getState();
  state.openDialog(null);
  state.say(notAvailableText(id));
}

/** Closes a context menu that has nothing to draw. */
export function dropUndrawnMenu(store = uiStore, log: Log = diagLog): void {
  log('menu', 'the context menu has nothing to draw; closed');
  store.getState().setMenu(null);
}

/**
 * Clears, now and on every later change, a dialog id while no dialog host is on the page and a
 * menu position while no context menu is; returns the function that stops watching.
 */
export function guardUndrawn(
  drawn: () => { dialogs: boolean; menu: boolean },
  store = uiStore,
  log: Log = diagLog,
): () => void {
  const check = (s: UiState) => {
    const { dialogs, menu } = drawn();
    if (s.dialog !== null && !dialogs) dropUndrawnDialog(s.dialog, store, log);
    if (s.menu !== null && !menu) dropUndrawnMenu(store, log);
  };
  check(store.getState());
  // After the change has reached every listener, so the log reads in order: opened, then closed.
  return store.subscribe(() => queueMicrotask(() => check(store.getState())));
}
