import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeStorage } from '../../frame/fakeStorage';
import { noteName } from './scales';
import {
  USER_TUNINGS_KEY,
  allTunings,
  deleteUserTuning,
  loadUserTunings,
  saveUserTuning,
  storeUserTunings,
  tuningLibrary,
} from './tunings';

let store: Storage;
const storedText = () => store.getItem(USER_TUNINGS_KEY);
const useStorage = (items: Record<string, string> = {}, broken = false) => {
  store = fakeStorage(items, broken);
  vi.stubGlobal('localStorage', store);
};
beforeEach(() => useStorage());
afterEach(() => vi.unstubAllGlobals());

describe('the built-in tunings', () => {
  // name, pitches as note names with octave, highest string first
  it.each([
    ['Guitar 7 strings', 'E4 B3 G3 D3 A2 E2 B1'],
    ['Guitar Standard', 'E4 B3 G3 D3 A2 E2'],
    ['Guitar Dropped D', 'E4 B3 G3 D3 A2 D2'],
    ['Guitar Open A', 'E4 C#4 A3 E3 A2 E2'],
    ['Guitar Open C', 'E4 C4 G3 C3 G2 C2'],
    ['Guitar Open Cmin', 'D#4 C4 G3 C3 G2 C2'],
    ['Guitar Open D', 'D4 A3 F#3 D3 A2 D2'],
    ['Guitar Open Dmin', 'D4 A3 F3 D3 A2 D2'],
    ['Guitar Open Dsus4', 'D4 A3 G3 D3 A2 D2'],
    ['Guitar Open E', 'E4 B3 G#3 E3 B2 E2'],
    ['Guitar Open Emin', 'E4 B3 G3 E3 B2 E2'],
    ['Guitar Open Esus11', 'E4 B3 G3 E3 A2 E2'],
    ['Guitar Open F', 'F4 C4 F3 C3 A2 F2'],
    ['Guitar Open G', 'D4 B3 G3 D3 G2 D2'],
    ['Guitar Alternative', 'G4 E4 A3 D3 G2 C2'],
    ['Guitar Nashville', 'E4 B3 G4 D4 A3 E3'],
    ['Guitar Eb', 'D#4 A#3 F#3 C#3 G#2 D#2'],
    ['Bass 6 strings', 'C3 G2 D2 A1 E1 B0'],
    ['Bass 5 strings', 'G2 D2 A1 E1 B0'],
    ['Banjo Open G', 'D4 B3 G3 D3 G4'],
    ['Banjo Dropped C', 'D4 B3 G3 C3 G4'],
    ['Banjo Open D', 'D4 A3 F#3 D3 A4'],
    ['Banjo G minor', 'D4 A#3 G3 D3 G4'],
    ['Banjo G Modal', 'D4 A3 G3 D3 G4'],
    ['Bass Standard', 'G2 D2 A1 E1'],
    ['Bass Dropped D', 'G2 D2 A1 D1'],
    ['Bass Eb', 'F#2 C#2 G#1 D#1'],
    ['Mandolin Standard', 'E5 A4 D4 G3'],
  ])('%#: %s reads %s', (name, notes) => {
    const i = tuningLibrary.findIndex((t) => t.name === name);
    expect(i).toBeGreaterThanOrEqual(0);
    expect(tuningLibrary[i].tuning.map((p) => noteName(p, true)).join(' ')).toBe(notes);
    expect(tuningLibrary[i].user).toBe(false);
  });

  it('are the 28 of the table in its order, and their pitches cannot be changed in place', () => {
    expect(tuningLibrary.map((t) => t.name).slice(0, 3)).toEqual(['Guitar 7 strings', 'Guitar Standard', 'Guitar Dropped D']);
    expect(tuningLibrary).toHaveLength(28);
    expect(tuningLibrary[27].name).toBe('Mandolin Standard');
    expect(() => tuningLibrary[1].tuning.push(30)).toThrow();
  });
});

describe('user tunings', () => {
  const open = [62, 57, 54, 50, 45, 38];

  it('are stored as compact JSON of name and pitches, newest first, and listed before the built-in ones', () => {
    saveUserTuning('Mine', [64, 59, 55, 50, 45, 40]);
    saveUserTuning('Open', open);
    expect(storedText()).toBe('[{"name":"Open","tuning":[62,57,54,50,45,38]},{"name":"Mine","tuning":[64,59,55,50,45,40]}]');
    const all = allTunings();
    expect(all).toHaveLength(30);
    expect(all.slice(0, 3)).toEqual([
      { name: 'Open', tuning: open, user: true },
      { name: 'Mine', tuning: [64, 59, 55, 50, 45, 40], user: true },
      { name: 'Guitar 7 strings', tuning: [64, 59, 55, 50, 45, 40, 35], user: false },
    ]);
  });

  it('replace an entry of the same name and move it to the front; the same pitches under two names are two entries', () => {
    saveUserTuning('A', open);
    saveUserTuning('B', open);
    saveUserTuning('A', [40, 35]);
    expect(loadUserTunings().map((t) => [t.name, t.tuning])).toEqual([
      ['A', [40, 35]],
      ['B', open],
    ]);
  });

  it('compare names exactly, also against the built-in names', () => {
    saveUserTuning('Guitar Standard', open);
    saveUserTuning('guitar standard', open);
    saveUserTuning(' Guitar Standard', open);
    expect(loadUserTunings()).toHaveLength(3);
    const named = allTunings().filter((t) => t.name === 'Guitar Standard');
    expect(named.map((t) => t.user)).toEqual([true, false]);
    deleteUserTuning('GUITAR STANDARD');
    expect(loadUserTunings()).toHaveLength(3);
    deleteUserTuning('guitar standard');
    expect(loadUserTunings().map((t) => t.name)).toEqual([' Guitar Standard', 'Guitar Standard']);
  });

  it('keep a copy of the saved pitches, so a later change of the caller does not reach storage', () => {
    const pitches = [64, 59];
    saveUserTuning('Copy', pitches);
    pitches[0] = 0;
    expect(loadUserTunings()[0].tuning).toEqual([64, 59]);
  });

  it('rewrite the list unchanged when a name that is not stored is deleted', () => {
    useStorage({ [USER_TUNINGS_KEY]: '[ {"name":"X", "tuning":[40]} ]' });
    deleteUserTuning('Y');
    expect(storedText()).toBe('[{"name":"X","tuning":[40]}]');
  });

  it('drop on reading an entry without a text name or a whole pitch list within 0 to 127, and keep the rest', () => {
    const good = { name: 'Good', tuning: [127, 0] };
    useStorage({
      [USER_TUNINGS_KEY]: JSON.stringify([
        { tuning: [40] },
        { name: 7, tuning: [40] },
        { name: 'No pitches' },
        { name: 'Text', tuning: '40' },
        { name: 'Fraction', tuning: [40.5] },
        { name: 'High', tuning: [128] },
        { name: 'Low', tuning: [-1] },
        { name: 'Strings', tuning: ['40'] },
        null,
        'Open D',
        good,
        { name: 'Empty', tuning: [] },
      ]),
    });
    expect(loadUserTunings()).toEqual([
      { ...good, user: true },
      { name: 'Empty', tuning: [], user: true },
    ]);
  });

  it.each([
    ['missing', undefined],
    ['not JSON', '[{'],
    ['JSON but no list', '{"name":"A","tuning":[40]}'],
  ])('read as none when the stored value is %s, and the next save stores only the new tuning', (_, text) => {
    useStorage(text === undefined ? {} : { [USER_TUNINGS_KEY]: text });
    expect(loadUserTunings()).toEqual([]);
    expect(allTunings()).toEqual(tuningLibrary);
    saveUserTuning('New', [40]);
    expect(storedText()).toBe('[{"name":"New","tuning":[40]}]');
  });

  it('leave no trace and raise nothing when storage is unavailable or refuses writes', () => {
    useStorage({}, true);
    expect(() => saveUserTuning('Lost', open)).not.toThrow();
    expect(() => deleteUserTuning('Lost')).not.toThrow();
    expect(allTunings()).toEqual(tuningLibrary);

    useStorage({ [USER_TUNINGS_KEY]: '[{"name":"Kept","tuning":[40]}]' });
    store.setItem = () => {
      throw new Error('quota exceeded');
    };
    saveUserTuning('Too many', open);
    expect(loadUserTunings().map((t) => t.name)).toEqual(['Kept']);
  });

  it('store only name and pitches, whatever else an entry carries', () => {
    storeUserTunings([{ name: 'X', tuning: [40], user: false, extra: 1 } as never]);
    expect(storedText()).toBe('[{"name":"X","tuning":[40]}]');
  });
});
