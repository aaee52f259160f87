// Key chords ("Mod+Shift+Alt+KeyZ": modifiers in that order, then the physical key's code),
// the key map from command ids to chords, and the chords' display form.

import { asRecord, readStored } from './storage';

export type Chord = string;
/** Command id to its chords, main chord first, in a fixed order of commands. */
export type Keymap = Record<string, readonly Chord[]>;

/** The parts of a keyboard event that decide its chord. */
export type KeyLike = Pick<KeyboardEvent, 'code' | 'ctrlKey' | 'metaKey' | 'shiftKey' | 'altKey'>;

export const KEYMAP_KEY = 'quillmere.keymap';

function platformText(): string {
  try {
    return typeof navigator === 'undefined' ? '' : navigator.platform ?? '';
  } catch {
    return '';
  }
}

/** Command is "Mod" there, and chords show as symbols. */
export const isApplePlatform: boolean = /Mac|iPhone|iPad/.test(platformText());

const entries: [string, Chord[]][] = [
  ['note.durShorter', ['Equal', 'NumpadAdd']],
  ['note.durLonger', ['Minus', 'NumpadSubtract']],
  ['note.dot', ['NumpadMultiply', 'Period', 'NumpadDecimal', 'Shift+Digit8']],
  ['note.triplet', ['Slash', 'NumpadDivide']],
  ['note.rest', ['KeyR']],
  ['note.tieNote', ['KeyL']],
  ['note.tieBeat', ['Mod+KeyL']],
  ['note.copyBeatToEnd', ['KeyC']],
  ['note.insertBeat', ['Insert', 'Mod+KeyI']],
  ['note.deleteNote', ['Delete']],
  ['note.backspace', ['Backspace']],
  ['note.deleteBeat', ['Mod+Delete', 'Mod+Backspace']],
  ['note.stringUp', ['Shift+ArrowUp']],
  ['note.stringDown', ['Shift+ArrowDown']],
  ['note.semitoneUp', ['Shift+Equal', 'Shift+NumpadAdd']],
  ['note.semitoneDown', ['Shift+Minus', 'Shift+NumpadSubtract']],
  ['edit.cut', ['Mod+KeyX']],
  ['edit.copy', ['Mod+KeyC']],
  ['edit.paste', ['Mod+KeyV']],
  ['bar.insert', ['Mod+Insert', 'Mod+Shift+KeyI']],
  ['track.add', ['Mod+Shift+Insert', 'Mod+Alt+KeyI']],
  ['track.delete', ['Mod+Shift+Delete', 'Mod+Shift+Backspace']],
  ['marker.insert', ['Shift+Insert', 'Shift+KeyM']],
  ['file.scoreInfo', ['F5']],
  ['track.properties', ['F6']],
  ['note.mixTable', ['F10']],
  ['fx.hammer', ['KeyH']],
  ['fx.slide', ['KeyS']],
  ['fx.bend', ['KeyB']],
  ['fx.bendDialog', ['Shift+KeyB']],
  ['fx.harmonicDialog', ['Shift+KeyH']],
  ['note.chord', ['KeyA']],
  ['note.text', ['KeyT']],
  ['fx.vibrato', ['KeyV']],
  ['fx.fadeIn', ['KeyF']],
  ['fx.dead', ['KeyX']],
  ['fx.letRing', ['KeyI']],
  ['fx.grace', ['KeyG']],
  ['fx.ghost', ['KeyO']],
  ['fx.palmMute', ['KeyP']],
  ['fx.brushUp', ['Mod+KeyU']],
  ['fx.brushDown', ['Mod+KeyD']],
  ['nav.right', ['ArrowRight', 'Enter', 'NumpadEnter']],
  ['nav.left', ['ArrowLeft']],
  ['nav.up', ['ArrowUp']],
  ['nav.down', ['ArrowDown']],
  ['nav.barStart', ['Home']],
  ['nav.barEnd', ['End', 'Shift+Home']],
  ['nav.trackEnd', ['Mod+Shift+Home']],
  ['bar.prev', ['Mod+ArrowLeft']],
  ['bar.next', ['Mod+ArrowRight']],
  ['bar.first', ['Mod+Shift+ArrowLeft', 'Mod+Home']],
  ['bar.last', ['Mod+Shift+ArrowRight', 'Mod+End']],
  ['track.next', ['Mod+ArrowDown']],
  ['track.prev', ['Mod+ArrowUp']],
  ['track.last', ['Mod+Shift+ArrowDown']],
  ['track.first', ['Mod+Shift+ArrowUp']],
  ['select.left', ['Shift+ArrowLeft']],
  ['select.right', ['Shift+ArrowRight']],
  ['sound.playStop', ['Space']],
  ['sound.speedTrainer', ['F9']],
  ['sound.recordGuitar', ['F12', 'Mod+Shift+KeyR']],
  ['file.new', ['Mod+KeyN']],
  ['file.newFromTemplate', ['Mod+Shift+KeyN']],
  ['file.open', ['Mod+KeyO']],
  ['file.save', ['Mod+KeyS']],
  ['file.saveAs', ['Mod+Shift+KeyS']],
  ['file.print', ['Mod+KeyP']],
  ['help.shortcuts', ['F1', 'Shift+Slash']],
  ['options.preferences', ['F7', 'Mod+Comma']],
  ['file.recent', ['Mod+Shift+KeyO']],
  ['tools.barCheck', ['F8']],
  ['view.letRing', ['F11']],
  ['edit.undo', ['Mod+KeyZ']],
  ['edit.redo', ['Mod+KeyY', 'Mod+Shift+KeyZ']],
  ['edit.selectAll', ['Mod+KeyA']],
  ['view.zoomIn', ['Mod+Equal']],
  ['view.zoomOut', ['Mod+Minus']],
];

/** A record without a prototype: a command id such as "constructor" or "__proto__" is just a key. */
function emptyKeymap(): Keymap {
  return Object.create(null) as Keymap;
}

export const defaultKeymap: Readonly<Keymap> = Object.freeze(
  entries.reduce((map, [id, chords]) => {
    map[id] = Object.freeze(chords);
    return map;
  }, emptyKeymap()),
);

/** Optional "Mod+", "Shift+", "Alt+" in that order, then a key code. */
const chordShape = /^(?:Mod\+)?(?:Shift\+)?(?:Alt\+)?[A-Za-z][A-Za-z0-9]*$/;

export const isChord = (v: unknown): v is Chord => typeof v === 'string' && chordShape.test(v);

/**
 * The default key map with the stored overrides laid over it. An override replaces a default
 * command's whole list in its place; other ids come after the defaults, in stored order. An
 * override that is not a list of chords is ignored and the default stays.
 */
export function loadKeymap(): Keymap {
  const map = emptyKeymap();
  for (const id of Object.keys(defaultKeymap)) map[id] = [...defaultKeymap[id]];
  const stored = asRecord(readStored(KEYMAP_KEY)) ?? {};
  for (const [id, chords] of Object.entries(stored)) {
    if (Array.isArray(chords) && chords.every(isChord)) map[id] = [...chords];
  }
  return map;
}

export function keyChord(e: KeyLike, apple: boolean = isApplePlatform): Chord {
  const parts: string[] = [];
  if (apple ? e.metaKey : e.ctrlKey) parts.push('Mod');
  if (e.shiftKey) parts.push('Shift');
  if (e.altKey) parts.push('Alt');
  parts.push(e.code);
  return parts.join('+');
}

/** Chord to command; where two commands share a chord, the later one in the map wins. */
export function reverseKeymap(keymap: Keymap): Map<Chord, string> {
  const byChord = new Map<Chord, string>();
  for (const id of Object.keys(keymap)) for (const chord of keymap[id]) byChord.set(chord, id);
  return byChord;
}

/** The digit of a top-row or number-pad digit key pressed alone, else null. */
export function digitKey(e: KeyLike): number | null {
  if (e.metaKey || e.ctrlKey || e.altKey || e.shiftKey) return null;
  const m = /^(?:Digit|Numpad)([0-9])$/.exec(e.code);
  return m ? Number(m[1]) : null;
}

export const keyDisplayNames: Readonly<Record<string, string>> = Object.freeze({
  ArrowLeft: '←',
  ArrowRight: '→',
  ArrowUp: '↑',
  ArrowDown: '↓',
  Equal: '+',
  Minus: '−',
  NumpadAdd: 'Num +',
  NumpadSubtract: 'Num −',
  NumpadMultiply: 'Num *',
  NumpadDivide: 'Num /',
  NumpadDecimal: 'Num .',
  NumpadEnter: 'Num Enter',
  Period: '.',
  Slash: '/',
  Insert: 'Ins',
  Delete: 'Del',
  Backspace: '⌫',
  Space: 'Space',
});

export function formatChord(chord: Chord, apple: boolean = isApplePlatform): string {
  const pieces = chord.split('+');
  const code = pieces.pop() ?? '';
  const key = Object.hasOwn(keyDisplayNames, code)
    ? keyDisplayNames[code]
    : code.replace(/^Key/, '').replace(/^Digit/, '');
  if (apple) {
    const symbol = (m: string) => (m === 'Mod' ? '⌘' : m === 'Shift' ? '⇧' : '⌥');
    return pieces.map(symbol).join('') + key;
  }
  return [...pieces.map((m) => (m === 'Mod' ? 'Ctrl' : m)), key].join('+');
}

/** The key map as the page loaded it: keys and labels follow stored overrides from the next load. */
export const pageKeymap: Readonly<Keymap> = loadKeymap();

/** The display text of a command's main chord, or "". */
export function shortcutLabel(id: string, keymap: Keymap = pageKeymap): string {
  const main = Object.hasOwn(keymap, id) ? keymap[id][0] : undefined;
  return main ? formatChord(main) : '';
}
