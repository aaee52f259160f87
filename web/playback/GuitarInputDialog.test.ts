import { describe, expect, it } from 'vitest';
import type { HeardNote } from './guitarInput';
import {
  channelCount,
  heardCells,
  meterHot,
  meterShare,
  meterTip,
  readCountIn,
  readLatency,
  readMaxFret,
  resultText,
  tunerReading,
} from './GuitarInputDialog';

describe('what the Guitar Input dialog shows', () => {
  it.each([
    ['-3 dB is not hot', -3, false, '-3 dB'],
    ['-2.9 dB is hot', -2.9, true, '-3 dB'],
    ['-120 dB reads minus infinity', -120, false, '-∞ dB'],
    ['-80 dB rounds', -80.5, false, '-80 dB'],
  ])('the meter: %s', (_, db, hot, tip) => {
    expect(meterHot(db)).toBe(hot);
    expect(meterTip(db)).toBe(tip);
  });

  it('fills the meter from -72 dB (empty) to 0 dB (full)', () => {
    expect([-80, -72, -36, 0, 6].map(meterShare)).toEqual([0, 0, 50, 100, 100]);
  });

  it.each([
    [0, null],
    [440, { name: 'A4', cents: 0, ok: true, text: '0 ct · 440.0 Hz' }],
    [452, { name: 'A4', cents: 47, ok: false, text: '+47 ct · 452.0 Hz' }],
    [261.63, { name: 'C4', cents: 0, ok: true, text: '0 ct · 261.6 Hz' }],
    [296, { name: 'D4', cents: 14, ok: false, text: '+14 ct · 296.0 Hz' }],
  ])('the tuner at %s Hz', (hz, reading) => {
    expect(tunerReading(hz)).toEqual(reading);
  });

  const heard = (h: Partial<HeardNote>): HeardNote => ({ t: 0, midi: 40, power: false, clarity: 0.873, strength: 7.26, level: -21.5, verdict: 'note', ...h });
  it.each([
    ['a note', heard({}), ['E2', 'attack 7.3 dB', 'clarity 87%', '-21 dB', 'note']],
    ['a power chord on MIDI 40', heard({ power: true }), ['E5', 'attack 7.3 dB', 'clarity 87%', '-21 dB', 'note']],
    ['a dead note', heard({ midi: null, verdict: 'dead' }), ['x', 'attack 7.3 dB', 'clarity 87%', '-21 dB', 'muted note (x)']],
    ['a rejected sound without a pitch', heard({ midi: null, verdict: 'unclear' }), ['-', 'attack 7.3 dB', 'clarity 87%', '-21 dB', 'ignored: no clear pitch']],
    ['a soft attack', heard({ verdict: 'weak', midi: 62 }), ['D4', 'attack 7.3 dB', 'clarity 87%', '-21 dB', 'ignored: attack too soft']],
    ['a repeated note', heard({ verdict: 'sameNote' }), ['E2', 'attack 7.3 dB', 'clarity 87%', '-21 dB', 'ignored: same note still ringing']],
  ])('a heard row: %s', (_, h, cells) => {
    expect(heardCells(h)).toEqual(cells);
  });

  const devices = [
    { id: 'a', name: 'A', channels: 2, isDefault: false },
    { id: 'b', name: 'B', channels: 8, isDefault: true },
  ];
  it.each([
    ['the chosen device', devices, 'a', 2],
    ['the default device for none chosen', devices, null, 8],
    ['the default device for an unlisted id', devices, 'gone', 8],
    ['one input without devices', [], null, 1],
    ['one input for a device reporting none', [{ id: 'z', name: 'Z', channels: 0, isDefault: true }], 'z', 1],
  ])('inputs offered: %s', (_, list, device, n) => {
    expect(channelCount(list, device)).toBe(n);
  });

  it.each([
    ['3.6', 4, 5],
    ['40', 16, 30],
    ['', 0, 22],
    ['0', 0, 22],
    ['3', 3, 5],
    ['31', 16, 30],
    ['12.5', 13, 12.5],
    ['-2', 0, 5],
    ['x', 0, 22],
  ])('the entry %j stores count-in %s and highest fret %s', (text, countIn, maxFret) => {
    expect(readCountIn(text)).toBe(countIn);
    expect(readMaxFret(text)).toBe(maxFret);
  });

  it('takes a latency only from a finite number', () => {
    expect(['12.6', ' -5 ', '', '  ', 'abc', 'Infinity'].map(readLatency)).toEqual([12.6, -5, null, null, null, null]);
  });

  it('shows what a finished check set, in order', () => {
    expect(resultText({ deadDb: 13, clarity: 0.805, gateDb: -55, retriggerDb: 4, pickDb: 2.5 })).toBe(
      'Gate -55 dB · attack 2.5 dB · clarity 81% · same note 4 dB · muted hits 13 dB',
    );
    expect(resultText({})).toBe('');
  });
});
