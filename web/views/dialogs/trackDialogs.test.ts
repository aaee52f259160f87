import { model } from '@coderline/alphatab';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { EditorStore } from '../../document/editor';
import { scoreOf } from '../../document/testkit';
import { fakeStorage } from '../../frame/fakeStorage';
import { allTunings, saveUserTuning } from '../library/tunings';
import { dialogTable } from './DialogHost';
import { colourText, insertionIndex, scoreInfoFields, scoreInfoOf, setScoreInfo } from './trackDialogs';
import {
  customLabel,
  entryId,
  matchingEntry,
  stringPitches,
  tuningGroups,
  tuningText,
  withStringCount,
  withStringPitch,
} from './tuningEditor';

const standard = [64, 59, 55, 50, 45, 40];

beforeEach(() => vi.stubGlobal('localStorage', fakeStorage()));
afterEach(() => vi.unstubAllGlobals());

describe('the tuning editor', () => {
  it('groups the library: my tunings first, then the built-in ones by string count, most first', () => {
    const plain = tuningGroups(allTunings()).map((g) => `${g.label}: ${g.entries.length}`);
    expect(plain).toEqual(['7 strings: 1', '6 strings: 17', '5 strings: 6', '4 strings: 4']);
    saveUserTuning('Eight', withStringCount(standard, 8));
    saveUserTuning('Mine', standard);
    const groups = tuningGroups(allTunings());
    expect(groups[0]).toMatchObject({ label: 'My tunings', entries: [{ name: 'Mine' }, { name: 'Eight' }] });
    // an eight-string tuning has no built-in group of its own
    expect(groups.map((g) => g.label)).toEqual(['My tunings', '7 strings', '6 strings', '5 strings', '4 strings']);
  });

  it('matches the newest user tuning before a built-in one of the same pitches', () => {
    expect(entryId(matchingEntry(allTunings(), standard)!)).toBe('b:Guitar Standard');
    saveUserTuning('Older', standard);
    saveUserTuning('Newer', standard);
    expect(entryId(matchingEntry(allTunings(), standard)!)).toBe('u:Newer');
    // a user tuning named like a built-in one is a choice of its own
    saveUserTuning('Guitar Standard', standard);
    expect(allTunings().filter((e) => e.name === 'Guitar Standard').map(entryId)).toEqual(['u:Guitar Standard', 'b:Guitar Standard']);
    expect(matchingEntry(allTunings(), withStringPitch(standard, 1, 65))).toBeUndefined();
  });

  it('names a tuning that matches nothing by its notes from the lowest string up', () => {
    expect(customLabel(standard)).toBe('Custom (E A D G B E)');
    expect(customLabel(withStringPitch(standard, 6, 38))).toBe('Custom (D A D G B E)');
  });

  it.each([
    ['seven strings add B1', 7, [...standard, 35]],
    ['eight strings add B1 and F#1', 8, [...standard, 35, 30]],
    ['four strings drop the two lowest', 4, [64, 59, 55, 50]],
    ['six stays six', 6, standard],
  ])('changes the number of strings: %s', (_name, n, result) => {
    expect(withStringCount(standard, n)).toEqual(result);
  });

  it('goes from six strings to eight and back to the same tuning, and gives a stringless track a guitar', () => {
    expect(withStringCount(withStringCount(standard, 8), 6)).toEqual(standard);
    expect(withStringCount([], 4)).toEqual([64, 59, 55, 50]);
    expect(withStringCount([], 8)).toEqual([...standard, 35, 30]);
  });

  it('sets one string by its row from the highest, leaving the given tuning alone', () => {
    const given = [...standard];
    expect(withStringPitch(given, 1, 62)).toEqual([62, 59, 55, 50, 45, 40]);
    expect(withStringPitch(given, 6, 38)).toEqual([64, 59, 55, 50, 45, 38]);
    expect(given).toEqual(standard);
  });

  it('offers the pitches from G#0 to F6 by the engine\'s names', () => {
    expect(stringPitches).toHaveLength(70);
    expect([stringPitches[0], stringPitches[69]]).toEqual([20, 89]);
    expect([20, 40, 64, 89].map(tuningText)).toEqual(['G#0', 'E2', 'E4', 'F6']);
  });
});

describe('the score information and track dialogs', () => {
  it('are shown for their ids', () => {
    for (const id of ['scoreInfo', 'trackProps', 'addTrack'] as const) expect(dialogTable[id], id).not.toBeNull();
  });

  it('write all ten score texts, empty ones included, as one undo step that redraws every page', () => {
    const store = new EditorStore(scoreOf([['_'], ['_']]));
    store.score.title = 'Old title';
    store.score.album = 'Old album';
    store.setCursor({ track: 0, bar: 1, beat: 0, string: 3 });
    const info = scoreInfoOf(store.score);
    expect(info.title).toBe('Old title');
    const typed = Object.fromEntries(scoreInfoFields.map(([key]) => [key, `${key}!`])) as typeof info;
    store.run(setScoreInfo({ ...typed, album: '' }));
    expect(scoreInfoFields.map(([key]) => store.score[key])).toEqual(
      scoreInfoFields.map(([key]) => (key === 'album' ? '' : `${key}!`)),
    );
    expect(store.firstChangedBar).toBe(0);
    expect(store.cursor).toEqual({ track: 0, bar: 1, beat: 0, string: 3 });
    store.undo();
    expect([store.score.title, store.score.album]).toEqual(['Old title', 'Old album']);
  });

  it('read a track colour as lower-case "#rrggbb"', () => {
    expect(colourText(new model.Color(255, 10, 171, 255))).toBe('#ff0aab');
  });

  it.each([
    ['after', 0, 3, 1],
    ['before', 0, 3, 0],
    ['end', 1, 3, 3],
    ['after', 2, 3, 3],
  ] as const)('place a new track %s track %i of %i at index %i', (position, cursor, count, index) => {
    expect(insertionIndex(position, cursor, count)).toBe(index);
  });
});
