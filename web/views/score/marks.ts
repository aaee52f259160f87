// Names of the performance marks the score view leaves: the desktop benchmark times typed keys and
// opened files to them.
export const RENDERED_MARK = 'quillmere-score-rendered';
export const MIDI_LOADED_MARK = 'quillmere-midi-loaded';
