import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeStorage } from '../../frame/fakeStorage';
import type { ScoreTemplate } from '../files/templates';
import {
  choiceLabel,
  choicePitches,
  nameParts,
  relativeDay,
  savedTunings,
  templateBpm,
  templateSummary,
  tuningLabel,
} from './start';
import { USER_TUNINGS_KEY, loadUserTunings } from '../../views/library/tunings';

const stored = (value: unknown) => vi.stubGlobal('localStorage', fakeStorage({ [USER_TUNINGS_KEY]: JSON.stringify(value) }));
beforeEach(() => vi.stubGlobal('localStorage', fakeStorage()));
afterEach(() => vi.unstubAllGlobals());

describe('tuning names', () => {
  it.each([
    ['Guitar standard (E A D G B E)', 'Standard (E A D G B E)'],
    ['Guitar Drop D', 'Drop D'],
    ['7-string guitar (B)', '7-string guitar (B)'],
    ['Bass 4 (E A D G)', '4-string (E A D G)'],
    ['Bass 4 Drop D', '4-string Drop D'],
    ['saved:my open C', 'my open C'],
  ])('%s shows as %s', (key, shown) => {
    expect(choiceLabel(key)).toBe(shown);
  });

  it('only strip a leading instrument', () => {
    expect(tuningLabel('guitar of Bass 5')).toBe('Guitar of Bass 5');
  });
});

describe('saved tunings', () => {
  const low = { name: 'Low C', tuning: [48, 43, 38, 33] };
  const high = { name: 'Open E', tuning: [64, 59, 56, 52, 47, 40] };

  it('go under bass up to a highest pitch of 48, under guitar above it, and nowhere without pitches', () => {
    stored([low, high, { name: 'Empty', tuning: [] }]);
    expect(savedTunings('bass').map((t) => t.key)).toEqual(['saved:Low C']);
    expect(savedTunings('guitar').map((t) => t.key)).toEqual(['saved:Open E']);
  });

  it('give their pitches when chosen, and none once deleted', () => {
    stored([high]);
    expect(choicePitches('guitar', 'saved:Open E')).toEqual(high.tuning);
    expect(choicePitches('guitar', 'Guitar Drop D')).toEqual([64, 59, 55, 50, 45, 38]);
    stored([]);
    expect(choicePitches('guitar', 'saved:Open E')).toBeUndefined();
  });

  it.each([
    ['missing', undefined],
    ['not JSON', '{'],
    ['not a list', { name: 'x' }],
  ])('read as none when the stored value is %s', (_, value) => {
    vi.stubGlobal('localStorage', fakeStorage(value === undefined ? {} : { [USER_TUNINGS_KEY]: typeof value === 'string' ? value : JSON.stringify(value) }));
    expect(loadUserTunings()).toEqual([]);
  });

  it('read as none when storage is blocked, and drop entries without a name or pitches', () => {
    vi.stubGlobal('localStorage', fakeStorage({}, true));
    expect(loadUserTunings()).toEqual([]);
    stored([{ name: 'No pitches' }, { tuning: [40] }, { name: 'Half', tuning: [40.5] }, low]);
    expect(loadUserTunings()).toEqual([{ ...low, user: true }]);
  });
});

describe('templates', () => {
  const template = (tracks: number): ScoreTemplate => ({
    name: 'T',
    num: 4,
    den: 4,
    tempo: 0,
    tracks: Array.from({ length: tracks }, (_, i) => ({ name: `${i}`, percussion: false, tuning: [], capo: 0, program: 0, volume: 13, balance: 8 })),
  });

  it.each([
    [1, '1 instrument · 4/4'],
    [3, '3 instruments · 4/4'],
  ])('with %i tracks read %s', (n, text) => {
    expect(templateSummary(template(n))).toBe(text);
  });

  it.each([
    ['', 120],
    ['0', 120],
    ['abc', 120],
    ['96.4', 96],
    ['96.5', 97],
    ['5', 20],
    ['900', 400],
  ])('the typed tempo %j makes %i bpm', (typed, bpm) => {
    expect(templateBpm(typed)).toBe(bpm);
  });
});

describe('recent entries', () => {
  it.each([
    ['song.final.gp5', ['song.final', 'gp5']],
    ['README', ['README', '']],
    ['riff.gp', ['riff', 'gp']],
  ])('%s splits into name and extension', (name, parts) => {
    expect(nameParts(name)).toEqual(parts);
  });

  const now = Date.UTC(2026, 5, 15, 9, 0);
  const hours = (h: number) => now - h * 3_600_000;
  it.each([
    ['a bare path', 0, ''],
    ['23 hours ago, the day before', hours(23), 'Today'],
    ['a day and a half ago', hours(36), 'Yesterday'],
    ['6.5 days ago', hours(156), '6 days ago'],
    ['7 days ago', hours(168), new Date(hours(168)).toLocaleDateString()],
  ])('used %s shows %j', (_, time, text) => {
    expect(relativeDay(time, now)).toBe(text);
  });
});
