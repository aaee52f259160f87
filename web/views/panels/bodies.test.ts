import { describe, expect, it } from 'vitest';
import { drumGroups } from './DrumMap';
import { fretColumns, stringFromTop } from './Fretboard';
import { blackKeyLeft, blackKeys, whiteKeys } from './Keyboard';

describe('the fretboard', () => {
  it('gives the nut 34 px and each fret a semitone less of the rest than the one before', () => {
    const columns = fretColumns.split(' ');
    expect(columns).toHaveLength(25);
    expect(columns.slice(0, 5)).toEqual(['34px', '1.000fr', '0.944fr', '0.891fr', '0.841fr']);
    expect(columns.slice(-3)).toEqual(['0.297fr', '0.281fr', '0.265fr']);
  });

  it.each([
    [6, 6, 1],
    [6, 1, 6],
    [4, 4, 1],
    [7, 1, 7],
  ])('of %i strings names string %i as string %i counted from the top', (strings, string, shown) => {
    expect(stringFromTop(strings, string)).toBe(shown);
  });
});

describe('the keyboard', () => {
  it('has 43 white and 30 black keys from C1 to C7', () => {
    expect(whiteKeys).toHaveLength(43);
    expect(blackKeys).toHaveLength(30);
    expect([whiteKeys[0], whiteKeys[42]]).toEqual([24, 96]);
  });

  it.each([
    ['C#1 between C1 and D1', 25, 0.7],
    ['F#1 between F1 and G1', 30, 3.7],
    ['A#6, the highest black key', 94, 40.7],
  ])('lays %s over their border', (_, pitch, left) => {
    expect(blackKeyLeft(pitch)).toBeCloseTo(left);
  });
});

describe('the drum map', () => {
  it('holds six groups whose 47 pads cover the drum numbers 35 to 81 once each', () => {
    expect(drumGroups.map((g) => g.name)).toEqual(['Kick', 'Snare', 'Hi-hat', 'Toms', 'Cymbals', 'Percussion']);
    const drums = drumGroups.flatMap((g) => g.pads.map(([n]) => n));
    expect([...drums].sort((a, b) => a - b)).toEqual(Array.from({ length: 47 }, (_, i) => 35 + i));
  });
});
