import { describe, expect, it } from 'vitest';
import { relinkScore } from '../../document/model';
import { at, scoreOf } from '../../document/testkit';
import { quickScore } from '../../document/factories';
import { defaultView, type ViewSettings } from '../../frame/uiStore';
import { computeHighlights, positionLabel, stateClass, stateClasses } from './highlights';

// Standard tuning: string 6 is E4 (64), string 1 is E2 (40).
const score = scoreOf([
  ['4 0s6 2s5', '4 3s5', '4 5s1', '4 7s3'],
  ['1 1s6'],
]);
const view = (changes: Partial<ViewSettings> = {}): ViewSettings => ({ ...defaultView, ...changes });
const keys = (m: Map<string, number>) => [...m.keys()].sort();
const beatsOf = (bar: number) => score.tracks[0].staves[0].bars[bar].voices[0].beats;

describe('what the panel lights', () => {
  it('lights the cursor beat under both keys of each note, with the pitch', () => {
    const h = computeHighlights(score, at(0, 0), view(), []);
    expect([...h.beatNotes]).toEqual([
      ['6:0', 64],
      ['p:64', 64],
      ['5:2', 61],
      ['p:61', 61],
    ]);
    expect(h.extra.size).toBe(0);
    expect(h.isPlaying).toBe(false);
  });

  it.each([
    ['beat', at(0, 1), []],
    ['bar', at(0, 1), ['1:5', '3:7', '5:2', '5:3', '6:0', 'p:45', 'p:57', 'p:61', 'p:62', 'p:64']],
    ['next', at(0, 1), ['1:5', 'p:45']],
    ['next', at(0, 3), ['6:1', 'p:65']], // the last beat of a bar: the next bar's first beat
    ['next', at(1, 0), []], // the last beat of the score: nothing follows
    ['scale', at(0, 1), []],
  ] as const)('display mode %s at %j shows these extra notes', (showMode, cursor, extra) => {
    expect(keys(computeHighlights(score, cursor, view({ showMode }), []).extra)).toEqual(extra);
  });

  it('shows what the cursor track sounds in place of the cursor beat, and no extra notes', () => {
    const h = computeHighlights(score, at(0, 0), view({ showMode: 'bar' }), [beatsOf(0)[2], beatsOf(0)[3]]);
    expect(keys(h.beatNotes)).toEqual(['1:5', '3:7', 'p:45', 'p:57']);
    expect(h.extra.size).toBe(0);
    expect(h.isPlaying).toBe(true);
    expect(stateClass(h, '1:5', 45)).toBe('play');
  });

  it('keeps the cursor beat while only another track sounds', () => {
    const band = quickScore('band');
    const bass = band.tracks[1].staves[0].bars[0].voices[0].beats[0];
    const h = computeHighlights(band, at(0, 0), view(), [bass, ...beatsOf(0)]);
    expect(h.isPlaying).toBe(false);
    expect(h.beatNotes.size).toBe(0);
  });

  it('never lights a dead note', () => {
    const dead = scoreOf([['4 3s2 5s3', '4 5s3']]);
    dead.tracks[0].staves[0].bars[0].voices[0].beats.forEach((b) => (b.notes[b.notes.length - 1].isDead = true));
    relinkScore(dead);
    const h = computeHighlights(dead, at(0, 0), view({ showMode: 'bar' }), []);
    expect(keys(h.beatNotes)).toEqual(['2:3', 'p:48']);
    expect(h.extra.size).toBe(2);
  });

  it('takes the fret as the pitch on a drum track', () => {
    const drums = scoreOf([['4 38s3']]);
    drums.tracks[0].staves[0].isPercussion = true;
    expect(keys(computeHighlights(drums, at(0, 0), view(), []).beatNotes)).toEqual(['3:38', 'p:38']);
  });
});

describe('state classes and labels of a position', () => {
  const cMajor = { root: 0, name: 'Major Scale' };
  const lit = computeHighlights(score, at(0, 0), view({ showMode: 'scale', scale: cMajor }), []);

  it.each([
    ['a beat note that is the root carries no root mark', '6:0', 64, 'beat'],
    ['a scale note', '1:5', 45, 'scale'],
    ['a C', '1:8', 48, 'scale root'],
    ['a D, in the scale', '1:10', 50, 'scale'],
    ['a C#, outside the scale', '5:2', 61, 'beat'],
    ['an F#, outside it', '1:2', 42, ''],
  ])('%s', (_, key, pitch, classes) => {
    expect(stateClasses(lit, key, pitch)).toBe(classes);
  });

  it('marks no scale notes while the display mode is not "scale", nor for a name the table lacks', () => {
    const beatMode = computeHighlights(score, at(0, 0), view({ showMode: 'beat', scale: cMajor }), []);
    const unknown = computeHighlights(score, at(0, 0), view({ showMode: 'scale', scale: { root: 0, name: 'Nope' } }), []);
    expect(stateClasses(beatMode, '1:8', 48)).toBe('');
    expect(stateClasses(unknown, '1:8', 48)).toBe('');
  });

  it('gives drum pads no scale mark', () => {
    expect(stateClass(lit, 'p:48', 48, false)).toBeNull();
  });

  it.each([
    ['none', 'p:64', 64, ''],
    ['beat', 'p:64', 64, 'E'],
    ['beat', 'p:62', 62, ''],
    ['all', 'p:62', 62, 'D'],
  ] as const)('naming %s labels %s as %j', (naming, key, pitch, label) => {
    const h = computeHighlights(score, at(0, 0), view({ showMode: 'bar', naming }), []);
    expect(positionLabel(h, key, pitch)).toBe(label);
  });

  it.each([
    ['name', 'A'],
    ['interval', '6'],
    ['degree', 'VI'],
  ] as const)('scale notes carry the %s whatever the naming', (scaleLabel, label) => {
    const h = computeHighlights(score, at(0, 0), view({ showMode: 'scale', scale: cMajor, scaleLabel, naming: 'none' }), []);
    expect(positionLabel(h, 'p:57', 57)).toBe(label);
  });
});
