import { afterEach, describe, expect, it, vi } from 'vitest';
import { fakeStorage } from './fakeStorage';
import {
  defaultKeymap,
  digitKey,
  formatChord,
  isChord,
  keyChord,
  KEYMAP_KEY,
  loadKeymap,
  reverseKeymap,
  shortcutLabel,
  type KeyLike,
} from './keymap';

afterEach(() => vi.unstubAllGlobals());

function withOverrides(stored: string | undefined) {
  vi.stubGlobal('localStorage', fakeStorage(stored === undefined ? {} : { [KEYMAP_KEY]: stored }));
  return loadKeymap();
}

const key = (code: string, mods: Partial<KeyLike> = {}): KeyLike => ({
  code,
  ctrlKey: false,
  metaKey: false,
  shiftKey: false,
  altKey: false,
  ...mods,
});

describe('default key map', () => {
  it('binds 101 well-formed chords to 78 commands, each chord once', () => {
    const ids = Object.keys(defaultKeymap);
    const chords = ids.flatMap((id) => defaultKeymap[id]);
    expect(ids).toHaveLength(78);
    expect(chords).toHaveLength(101);
    expect(new Set(chords).size).toBe(101);
    expect(chords.filter((c) => !isChord(c))).toEqual([]);
    const byChord = reverseKeymap(withOverrides(undefined));
    expect(byChord.size).toBe(101);
    expect(byChord.get('Shift+Slash')).toBe('help.shortcuts');
  });
});

describe('chord of a key event', () => {
  it.each([
    ['Control+Z elsewhere', key('KeyZ', { ctrlKey: true }), false, 'Mod+KeyZ'],
    ['Meta+Z elsewhere', key('KeyZ', { metaKey: true }), false, 'KeyZ'],
    ['Command+Z on Apple', key('KeyZ', { metaKey: true }), true, 'Mod+KeyZ'],
    ['Control+Z on Apple', key('KeyZ', { ctrlKey: true }), true, 'KeyZ'],
    ['Shift+Alt', key('KeyI', { altKey: true, shiftKey: true }), false, 'Shift+Alt+KeyI'],
    ['Control+Alt', key('KeyI', { altKey: true, ctrlKey: true }), false, 'Mod+Alt+KeyI'],
    ['all three', key('KeyI', { altKey: true, shiftKey: true, ctrlKey: true }), false, 'Mod+Shift+Alt+KeyI'],
    ['Control+Shift', key('F5', { shiftKey: true, ctrlKey: true }), false, 'Mod+Shift+F5'],
    ['no modifier', key('NumpadAdd'), false, 'NumpadAdd'],
  ])('%s', (_, event, apple, chord) => {
    expect(keyChord(event, apple)).toBe(chord);
  });

  it.each([
    [key('Digit7'), 7],
    [key('Numpad7'), 7],
    [key('Digit0'), 0],
    [key('Digit7', { shiftKey: true }), null],
    [key('Numpad7', { ctrlKey: true }), null],
    [key('Digit7', { metaKey: true }), null],
    [key('Digit7', { altKey: true }), null],
    [key('KeyA'), null],
    [key('NumpadAdd'), null],
  ])('digit of %j is %s', (event, digit) => {
    expect(digitKey(event)).toBe(digit);
  });
});

describe('display of chords', () => {
  it.each([
    ['Mod+Shift+KeyZ', 'Ctrl+Shift+Z', '⌘⇧Z'],
    ['Mod+Equal', 'Ctrl++', '⌘+'],
    ['Mod+Alt+KeyI', 'Ctrl+Alt+I', '⌘⌥I'],
    ['Shift+Digit8', 'Shift+8', '⇧8'],
    ['Mod+Minus', 'Ctrl+−', '⌘−'],
    ['Shift+NumpadSubtract', 'Shift+Num −', '⇧Num −'],
    ['Mod+Shift+Backspace', 'Ctrl+Shift+⌫', '⌘⇧⌫'],
    ['Mod+Shift+ArrowLeft', 'Ctrl+Shift+←', '⌘⇧←'],
    ['NumpadEnter', 'Num Enter', 'Num Enter'],
    ['Mod+Comma', 'Ctrl+Comma', '⌘Comma'],
    ['Shift+Insert', 'Shift+Ins', '⇧Ins'],
    ['F5', 'F5', 'F5'],
    ['Space', 'Space', 'Space'],
  ])('%s shows as %s, on Apple %s', (chord, other, apple) => {
    expect(formatChord(chord, false)).toBe(other);
    expect(formatChord(chord, true)).toBe(apple);
  });
});

describe('overrides from storage', () => {
  it.each([
    ['none', undefined, { KeyR: 'note.rest', KeyH: 'fx.hammer' }],
    ['a new chord unbinds the old one', '{"note.rest":["KeyQ"]}', { KeyR: undefined, KeyQ: 'note.rest' }],
    ['a later command takes a shared chord', '{"fx.slide":["KeyH"]}', { KeyH: 'fx.slide', KeyS: undefined }],
    ['an earlier command loses a shared chord', '{"note.rest":["KeyH"]}', { KeyH: 'fx.hammer', KeyR: undefined }],
    ['an unknown id wins every chord', '{"my.cmd":["KeyH","Mod+KeyZ"]}', { KeyH: 'my.cmd', 'Mod+KeyZ': 'my.cmd' }],
    ['an empty list unbinds', '{"note.rest":[]}', { KeyR: undefined }],
    ['text that is not JSON', '{"note.rest":', { KeyR: 'note.rest' }],
    ['a list at the top', '[["KeyQ"]]', { KeyR: 'note.rest', KeyQ: undefined }],
    ['a chord that is not a list', '{"note.rest":"KeyQ"}', { KeyR: 'note.rest', KeyQ: undefined }],
    ['a list with a number', '{"note.rest":["KeyQ",5]}', { KeyR: 'note.rest', KeyQ: undefined }],
    ['modifiers out of order', '{"note.rest":["Shift+Mod+KeyQ"]}', { KeyR: 'note.rest' }],
    ['an empty chord', '{"note.rest":[""]}', { KeyR: 'note.rest' }],
    ['a prototype key is a plain id', '{"__proto__":["KeyQ"]}', { KeyQ: '__proto__', KeyR: 'note.rest' }],
  ])('%s', (_, stored, expected) => {
    const byChord = reverseKeymap(withOverrides(stored));
    for (const [chord, id] of Object.entries(expected)) expect(byChord.get(chord), chord).toBe(id);
  });

  it('keeps a replaced command in its place and adds unknown ids after the defaults', () => {
    const ids = Object.keys(withOverrides('{"my.cmd":["KeyQ"],"note.dot":["KeyD"]}'));
    expect(ids.indexOf('note.dot')).toBe(2);
    expect(ids.at(-1)).toBe('my.cmd');
  });

  it('labels a command with its main chord, or nothing', () => {
    expect(shortcutLabel('note.dot')).toBe('Num *');
    expect(shortcutLabel('bar.delete')).toBe('');
    expect(shortcutLabel('toString')).toBe('');
    expect(shortcutLabel('note.rest', withOverrides('{"note.rest":["KeyQ"]}'))).toBe('Q');
    expect(shortcutLabel('note.rest', withOverrides('{"note.rest":[]}'))).toBe('');
  });
});
