import { describe, expect, it } from 'vitest';
import * as alphaTab from '@coderline/alphatab';
import fs from 'node:fs';
import path from 'node:path';
import { beatForLength, gridSnap, importMidi, MAX_BARS, noteLengthTable, splitLength } from './midiImport';
import { openScoreBytes } from './formats';
import { barsText, note, smfBytes, type At } from './midiTestkit';
import { corpusDir, hasCorpus, noCorpusMessage } from '../testkit';

const name = (tick: number, text: string): At => ({ tick, type: 'trackName', meta: true, text });
const program = (tick: number, channel: number, programNumber: number): At => ({
  tick,
  type: 'programChange',
  channel,
  programNumber,
});
const signature = (tick: number, numerator: number, denominator: number): At => ({
  tick,
  type: 'timeSignature',
  meta: true,
  numerator,
  denominator,
  metronome: 24,
  thirtyseconds: 8,
});
const tempo = (tick: number, microsecondsPerBeat: number): At => ({ tick, type: 'setTempo', meta: true, microsecondsPerBeat });

describe('grid and lengths', () => {
  it.each([
    [0, 0],
    [80, 0], // equally far from both grids: the straight one wins
    [100, 160],
    [160, 160],
    [200, 240],
    [320, 320],
    [400, 480],
    [1120, 1120],
    [1200, 1200],
  ])('gridSnap(%d) is %d', (tick, snapped) => {
    expect(gridSnap(tick)).toBe(snapped);
  });

  const ticksOf = (n: number) => splitLength(n).map((r) => r.ticks);
  it.each([
    [3840, [3840]],
    [2880, [2880]],
    [3360, [2880, 480]],
    [4800, [3840, 960]],
    [1200, [960, 240]],
    [1080, [360, 720]],
    [1120, [960, 160]],
    [200, [120, 80]],
    [79, []],
    [0, []],
  ])('splitLength(%d) is %j', (n, rows) => {
    expect(ticksOf(n)).toEqual(rows);
  });

  it('gives every table row a beat that the engine plays for exactly its length', () => {
    const score = importMidi(smfBytes([[]]));
    const voice = score.tracks[0].staves[0].bars[0].voices[0];
    voice.beats.splice(0);
    for (const row of noteLengthTable) voice.addBeat(beatForLength(row));
    score.finish(new alphaTab.Settings());
    expect(voice.beats.map((b) => b.playbackDuration)).toEqual(noteLengthTable.map((r) => r.ticks));
  });
});

describe('importMidi', () => {
  // A bar of 4/4 at 960 ticks per quarter: beat n starts at (n - 1) * 960.
  const q = 960;
  it.each<[string, At[][], { division?: number; format?: 0 | 1 }, string[]]>([
    ['a quarter note at division 480', [note(0, 480, 64)], { division: 480 }, ['4 0s6, 2.']],
    ['a file without notes', [[name(0, 'Song')]], {}, ['_']],
    ['notes 30 ticks apart make one chord, each pitch once', [[...note(0, q, 64), ...note(30, q, 60), ...note(20, q, 64)]], {}, ['4 0s6 1s5, 2.']],
    ['starts snap to the nearer grid', [[...note(80, 400, 64), ...note(1060, 100, 64)]], {}, ['8 0s6, 4t, 32 0s6, 16., 2, 8t']],
    ['a note to 1200 is a quarter and a tied sixteenth', [note(0, 1200, 64)], {}, ['4 0s6, 16 0s6~, 2, 8.']],
    ['a note to 1120 ends with a tied triplet sixteenth', [note(0, 1120, 64)], {}, ['4 0s6, 16t 0s6~, 2, 8., 32t']],
    ['a note across the bar line is tied into the next bar', [note(3 * q, 2 * q, 64)], {}, ['2., 4 0s6', '4 0s6~, 2.']],
    ['a long note continues up to the next note', [[...note(0, 9 * q, 64), ...note(5 * q, q, 67)]], {}, ['1 0s6', '4 0s6~, 4 3s6, 2', '1']],
    ['a legato note is cut at the next start', [[...note(0, 2 * q, 64), ...note(q, q, 67)]], {}, ['4 0s6, 4 3s6, 2']],
    ['a chord lasts as long as its longest note', [[...note(0, q, 64), ...note(0, 2 * q, 59)]], {}, ['2 0s6 0s5, 2']],
    ['a gap under 80 ticks gets no rest', [[...note(0, 3 * q - 60, 64), ...note(3 * q, q, 64)]], {}, ['2. 0s6, 4 0s6']],
    ['keys fold into the guitar range', [[...note(0, q, 30), ...note(q, q, 100)]], {}, ['4 2s1, 4 24s6, 2']],
    ['a 3/4 file fills empty bars with dotted halves', [[signature(0, 3, 4), ...note(0, 4 * q, 64)]], {}, ['2. 0s6', '4 0s6~, 2']],
    [
      '6/8 then 7/8 from a bar start',
      [[signature(0, 6, 8), signature(6 * 480, 7, 8), ...note(6 * 480 + 7 * 480, 480, 64)]],
      {},
      ['2.', '2., 8', '8 0s6, 2.']
    ],
    ['a signature inside a bar starts at the next bar', [[signature(0, 4, 4), signature(q, 3, 4), ...note(5 * q, q, 64)]], {}, ['1', '4, 4 0s6, 4']],
    [
      'a note without a note-off is dropped, one of length 0 lasts 120 ticks',
      [[{ tick: 0, type: 'noteOn', channel: 0, noteNumber: 60, velocity: 90 }, ...note(q, 0, 64)]],
      {},
      ['4, 32 0s6, 16., 2, 8'],
    ],
    [
      'an end far beyond the notes adds no bars',
      [[...note(0, q, 64), { tick: 100_000_000, type: 'marker', meta: true, text: 'end' }]],
      {},
      ['4 0s6, 2.'],
    ],
    ['a format 1 file with a tempo chunk', [[tempo(0, 500000)], note(0, q, 64)], { format: 1 }, ['4 0s6, 2.']],
  ])('%s', (_name, chunks, options, bars) => {
    expect(barsText(importMidi(smfBytes(chunks, options)))).toEqual(bars);
  });

  it('gives a file without notes one guitar track "Track 1", the file\'s name and 120 beats per minute', () => {
    const score = importMidi(smfBytes([[name(0, 'Song'), signature(0, 3, 4)]]));
    expect(score.title).toBe('Song');
    expect(score.tempo).toBe(120);
    expect(score.masterBars.map((m) => `${m.timeSignatureNumerator}/${m.timeSignatureDenominator}`)).toEqual(['3/4']);
    expect(score.tracks.map((t) => [t.name, [...t.staves[0].tuning]])).toEqual([['Track 1', [64, 59, 55, 50, 45, 40]]]);
  });

  it('names, tunes and splits tracks by channel and program', () => {
    const chunks: At[][] = [
      [name(0, 'Song'), tempo(0, 640000)],
      [name(0, 'Slap BASS'), ...note(0, 960, 20)],
      [program(0, 1, 33), ...note(0, 960, 40, 1)],
      [name(0, 'Lead'), program(0, 2, 30), ...note(0, 960, 64, 2), ...note(0, 960, 60, 3), program(960, 2, 29), ...note(960, 960, 67, 2)],
      [...note(0, 960, 36, 9)],
    ];
    const score = importMidi(smfBytes(chunks));
    expect(score.title).toBe('Song');
    expect(score.tempo).toBe(94);
    expect(
      score.tracks.map((t) => [t.name, t.playbackInfo.program, t.staves[0].isPercussion, [...t.staves[0].tuning]]),
    ).toEqual([
      ['Slap BASS', 0, false, [43, 38, 33, 28]],
      ['electric bass (finger)', 33, false, [43, 38, 33, 28]],
      ['Lead', 30, false, [64, 59, 55, 50, 45, 40]],
      ['acoustic grand piano', 0, false, [64, 59, 55, 50, 45, 40]],
      ['overdriven guitar', 29, false, [64, 59, 55, 50, 45, 40]],
      ['Drums', 0, true, expect.anything()],
    ]);
    expect(barsText(score, 0)).toEqual(['4 4s1, 2.']); // key 20 folds to 32
    expect(barsText(score, 4)).toEqual(['4, 4 3s6, 2']);
  });

  it.each([
    ['UTF-8', String.fromCharCode(...new TextEncoder().encode('Música ♪')), 'Música ♪'],
    ['a single-byte character set', 'Caf\xe9', 'Café'],
  ])('reads names written in %s', (_set, raw, text) => {
    const score = importMidi(smfBytes([[name(0, raw), ...note(0, 960, 64)]]));
    expect([score.title, score.tracks[0].name]).toEqual([text, text]);
  });

  it('lets every drum hit last until the next hit or the bar line, shown as its key', () => {
    const score = openScoreBytes('beat.mid', smfBytes([[...note(0, 100, 36, 9), ...note(1920, 100, 38, 9), ...note(3840 + 960, 100, 42, 9)]]));
    expect(barsText(score)).toEqual(['2 36s6, 2 38s6', '4, 2. 42s6']);
    const track = score.tracks[0];
    const notes = track.staves[0].bars.flatMap((b) => b.voices[0].beats.flatMap((beat) => beat.notes));
    expect(notes.map((n) => track.percussionArticulations[n.percussionArticulation].outputMidiNumber)).toEqual([36, 38, 42]);
  });

  it('places several tempos of one bar at their positions', () => {
    const score = importMidi(smfBytes([[tempo(0, 600000), tempo(1920, 500000), tempo(3840 * 5, 400000), ...note(0, 3840 * 2, 64)]]));
    expect(score.masterBars.map((m) => m.tempoAutomations.map((a) => [a.ratioPosition, a.value]))).toEqual([[[0, 100], [0.5, 120]], []]);
  });
});

describe('importMidi refuses broken files', () => {
  const valid = smfBytes([note(0, 960, 64)]);
  const withHeader = (division: number) => {
    const bytes = valid.slice();
    bytes[12] = division >> 8;
    bytes[13] = division & 0xff;
    return bytes;
  };
  const withTrackLength = (length: number) => {
    const bytes = valid.slice();
    new DataView(bytes.buffer).setUint32(18, length);
    return bytes;
  };
  const raw = (...track: number[]) => {
    const head = [0x4d, 0x54, 0x68, 0x64, 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xe0];
    return new Uint8Array([...head, 0x4d, 0x54, 0x72, 0x6b, 0, 0, 0, track.length, ...track]);
  };
  it.each<[string, Uint8Array, string]>([
    ['an empty file', new Uint8Array(), 'not a MIDI file: it does not start with "MThd"'],
    ['a text file', new TextEncoder().encode('hello, world, not music'), 'not a MIDI file: it does not start with "MThd"'],
    ['a truncated header', valid.slice(0, 11), 'the MIDI header is cut short'],
    ['an SMPTE division', withHeader(0xe728), 'the file counts time in SMPTE frames; only files counted in beats can be imported'],
    ['a division of 0', withHeader(0), 'the file has a time division of 0 ticks per quarter note'],
    ['a track chunk longer than the file', withTrackLength(1 << 30), 'track 1 is cut short: it claims 1073741824 bytes, the file holds 13'],
    ['a chunk that is not a track', (() => { const b = valid.slice(); b[14] = 0x58; return b; })(), 'chunk 1 is "XTrk", not a track ("MTrk")'],
    ['a zero numerator', smfBytes([[signature(0, 0, 4), ...note(0, 960, 64)]]), 'the time signature 0/4 at tick 0 cannot be written as bars'],
    ['a denominator beyond 64', smfBytes([[signature(0, 4, 128), ...note(0, 960, 64)]]), 'the time signature 4/128 at tick 0 cannot be written as bars'],
    ['a zero tempo', smfBytes([[tempo(0, 0), ...note(0, 960, 64)]]), 'the tempo at tick 0 is 0 microseconds per quarter note'],
    ['running status first', raw(0, 0x40, 0x40), 'Unrecognised MIDI event type: 0'],
    ['an unknown status byte', raw(0, 0xf4, 0), 'Unrecognised MIDI event type byte: 244'],
    ['a note-on cut in half', raw(0, 0x90, 0x40), 'track 1 ends in the middle of event 1'],
    ['a meta event of the wrong length', raw(0, 0xff, 0x51, 2, 0, 0), 'Expected length for setTempo event is 3, got 2'],
    [
      'notes far beyond any sensible length',
      smfBytes([note(0, 0x0fffffff, 64)], { division: 1 }),
      `the notes run past ${MAX_BARS} bars; the file's times cannot be right`,
    ],
  ])('%s', (_name, bytes, message) => {
    expect(() => importMidi(bytes)).toThrow(new Error(message));
  });
});

describe.skipIf(!hasCorpus)('importMidi of real files', () => {
  const dir = path.join(corpusDir, 'midi');
  const files = hasCorpus ? fs.readdirSync(dir).filter((f) => f.endsWith('.mid')) : [];
  it.each(files)('%s', (file) => {
    const score = openScoreBytes(file, new Uint8Array(fs.readFileSync(path.join(dir, file))));
    expect(score.tracks.length).toBeGreaterThan(0);
    for (const track of score.tracks) {
      expect(track.staves[0].bars.length).toBe(score.masterBars.length);
      const staff = track.staves[0];
      for (const bar of staff.bars)
        for (const beat of bar.voices[0].beats)
          for (const n of beat.notes) {
            expect(n.string).toBeGreaterThanOrEqual(1);
            expect(n.string).toBeLessThanOrEqual(staff.isPercussion ? 6 : staff.tuning.length);
            if (!staff.isPercussion) expect(n.fret).toBeLessThanOrEqual(24);
          }
    }
  });
});
if (!hasCorpus) console.warn(noCorpusMessage);
