// Names of the performance marks the score view and the save leave: the desktop benchmark times
// typed keys, opened files and saves to them.
export const RENDERED_MARK = 'quillmere-score-rendered';
export const MIDI_LOADED_MARK = 'quillmere-midi-loaded';
/** The save's bytes made ahead: their XML written, and the whole file made. */
export const SAVE_XML_MARK = 'quillmere-save-xml';
export const SAVE_MADE_MARK = 'quillmere-save-made';

/** Leaves the mark, keeping only the latest of its name: one per render or save would pile up. */
export function markLatest(name: string): void {
  if (typeof performance === 'undefined' || typeof performance.mark !== 'function') return;
  performance.clearMarks(name);
  performance.mark(name);
}
