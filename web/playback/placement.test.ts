import { describe, expect, it } from 'vitest';
import { model } from '@coderline/alphatab';
import { insertBars, relinkScore } from '../document/model';
import { newScore } from '../document/factories';
import { beatsText, linkProblems, perform, scoreOf, setBeats, at } from '../document/testkit';
import {
  type DetectedNote,
  type PlacedNote,
  autoOffset,
  beatTicks,
  chooseFrets,
  filledBefore,
  mergeAttacks,
  openPitches,
  positionAtTick,
  quantize,
  smoothPitches,
  splitSpan,
  tripletBeats,
  writeNotes,
} from './placement';

const standard = [40, 45, 50, 55, 59, 64];

/** A heard note: pitched unless midi is null, clear, with no end heard. */
const heard = (tick: number, midi: number | null, more: Partial<DetectedNote> = {}): DetectedNote => ({
  tick,
  endTick: null,
  midi,
  power: false,
  level: -20,
  cents: 0,
  clarity: 1,
  ...more,
});

const options = { rests: false, from: 0, to: 7680, origin: 0, tolerance: 115, scrape: 192 };
const starts = (placed: PlacedNote[]) => placed.map((p) => p.start);

describe('attack merging', () => {
  it.each([
    ['a dead attack then a pitched one within scrape', [heard(0, null), heard(100, 52)], [[0, 52]]],
    ['a soft attack then one more than 5 dB louder', [heard(0, 50, { level: -30 }), heard(100, 52, { level: -24 })], [[0, 52]]],
    ['levels 4 dB apart both stay', [heard(0, 50, { level: -30 }), heard(100, 52, { level: -26 })], [[0, 50], [100, 52]]],
    ['an unknown level never counts as softer', [heard(0, 50, { level: null }), heard(100, 52)], [[0, 50], [100, 52]]],
    ['a chain of attacks collapses onto the first', [heard(0, null), heard(100, null), heard(190, 55)], [[0, 55]]],
    ['outside scrape nothing merges', [heard(0, null), heard(192, 52)], [[0, null], [192, 52]]],
    ['input in any order is sorted first', [heard(100, 52), heard(0, null)], [[0, 52]]],
  ])('%s', (_, notes, expected) => {
    expect(mergeAttacks(notes, 192).map((n) => [n.tick, n.midi])).toEqual(expected);
  });
});

describe('pitch smoothing', () => {
  it.each([
    ['a neighbour leaning towards the surrounding pitch', heard(480, 41, { cents: -30 }), 40],
    ['a neighbour that does not lean far enough', heard(480, 41, { cents: -15 }), 41],
    ['an unclear note', heard(480, 47, { clarity: 0.5 }), 40],
    ['an unclear dead note becomes pitched', heard(480, null, { clarity: 0.5 }), 40],
    ['a very unclear note stays', heard(480, 47, { clarity: 0.2 }), 47],
    ['a clear other pitch stays', heard(480, 47), 47],
  ])('%s between two E', (_, middle, midi) => {
    const out = smoothPitches([heard(0, 40), middle, heard(960, 40)]);
    expect(out[1].midi).toBe(midi);
    expect(out[0]).toEqual(heard(0, 40));
  });

  it('makes a power chord an octave above the surrounding E a single E', () => {
    expect(smoothPitches([heard(0, 40), heard(480, 52, { power: true }), heard(960, 40)])[1]).toMatchObject({ midi: 40, power: false });
  });

  it('leaves a note alone when its confident neighbours differ or lie beyond 2880 ticks', () => {
    expect(smoothPitches([heard(0, 40), heard(480, 41, { cents: -30 }), heard(960, 43)])[1].midi).toBe(41);
    expect(smoothPitches([heard(0, 40), heard(2881, 41, { cents: -30 }), heard(3000, 40)])[1].midi).toBe(41);
  });
});

describe('automatic offset', () => {
  it.each([
    ['four notes 50 ticks late', [50, 530, 1010, 1490], 50],
    ['three notes are too few', [50, 530, 1010], 0],
    ['four notes 40 ticks early', [-40, 440, 920, 1400], -40],
    ['on the lines', [0, 480, 960, 1440], 0],
    ['scattered', [50, 700, 900, 1490], 0],
    ['more than 160 off', [200, 680, 1160, 1640], 0],
  ])('%s', (_, ticks, offset) => {
    expect(autoOffset(ticks.map((t) => heard(t, 40)), 0)).toBe(offset);
  });

  it('is measured from the origin, and quantize takes it off', () => {
    expect(autoOffset([1970, 2450, 2930, 3410].map((t) => heard(t, 40)), 1920)).toBe(50);
    expect(starts(quantize([50, 530, 1010, 1490].map((t) => heard(t, 40)), options))).toEqual([0, 480, 960, 1440]);
  });
});

describe('quantising', () => {
  it.each([
    ['no notes', [], []],
    ['a note 100 ticks after a beat line', [heard(1060, 40)], [960]],
    ['a note 100 ticks before a beat line', [heard(860, 40)], [960]],
    ['eighth triplets beat the sixteenth grid', [heard(0, 40), heard(320, 42), heard(640, 44)], [0, 320, 640]],
    ['sixteenths stay sixteenths', [heard(0, 40), heard(240, 42), heard(480, 44), heard(720, 45)], [0, 240, 480, 720]],
    ['a pitched note 60 ticks after another is dropped', [heard(0, 40), heard(60, 42, { level: -22 })], [0]],
    ['a dead note then a pitched one 100 ticks later', [heard(0, null), heard(100, 45)], [0]],
  ])('%s', (_, notes, expected) => {
    const placed = quantize(notes, { ...options, scrape: 50 });
    expect(starts(placed)).toEqual(expected);
  });

  it('keeps the pitched note of a dead and pitched collision at its own tick', () => {
    const placed = quantize([heard(960, null), heard(1060, 45)], { ...options, scrape: 50, tolerance: 115 });
    expect(placed).toEqual([{ start: 960, end: 7680, midi: 45, power: false }]);
  });

  it('lets a note start at from, and drops notes at or after to', () => {
    expect(quantize([heard(0, 40), heard(7700, 42)], { ...options, from: 480 })).toEqual([{ start: 480, end: 7680, midi: 40, power: false }]);
  });

  it.each([
    ['rests on: a note heard to stop at 200 ends at 240', true, 240],
    ['rests off: it lasts until the next note', false, 960],
  ])('%s', (_, rests, end) => {
    const placed = quantize([heard(0, 40, { endTick: 200 }), heard(960, 42)], { ...options, rests });
    expect(placed[0]).toEqual({ start: 0, end, midi: 40, power: false });
    expect(placed[1].end).toBe(7680);
  });

  it('writes no rest shorter than a sixteenth before the next note', () => {
    expect(quantize([heard(0, 40, { endTick: 600 }), heard(960, 42)], { ...options, rests: true })[0].end).toBe(720);
    expect(quantize([heard(0, 40, { endTick: 800 }), heard(960, 42)], { ...options, rests: true })[0].end).toBe(960);
  });

  it('places a played phrase: starts strictly increase and no note outlasts the next start', () => {
    const ticks = [12, 470, 1000, 1210, 1455, 1930, 2150, 2890, 3330, 3850];
    const placed = quantize(ticks.map((t, i) => heard(t, 40 + i, { endTick: t + 200 })), { ...options, rests: true });
    for (let i = 1; i < placed.length; i++) {
      expect(placed[i].start).toBeGreaterThan(placed[i - 1].start);
      expect(placed[i - 1].end).toBeLessThanOrEqual(placed[i].start);
    }
  });
});

const placedAt = (midi: number | null, power = false): PlacedNote => ({ start: 0, end: 960, midi, power });
const frets = (shapes: ReturnType<typeof chooseFrets>) => shapes.map((s) => s.notes.map((n) => `${n.fret}s${n.string}`).join(' ') + (s.dead ? ' x' : ''));

describe('fret choice', () => {
  const opts = { maxFret: 22, octave: false };
  it.each([
    ['a lone A goes on string 2, open', [placedAt(45)], opts, ['0s2']],
    ['a power chord on E', [placedAt(40, true)], opts, ['0s1 2s2']],
    ['a power chord on A with the octave', [placedAt(45, true)], { maxFret: 22, octave: true }, ['5s1 7s2 7s3']],
    ['G, A, B in a row stay on string 4', [placedAt(55), placedAt(57), placedAt(59)], opts, ['0s4', '2s4', '4s4']],
    ['a dead note after a pitched one takes its place', [placedAt(50), placedAt(null)], opts, ['0s3', '0s3 x']],
    ['a dead note before any pitched one takes the next', [placedAt(null), placedAt(52)], opts, ['2s3 x', '2s3']],
    ['dead notes only go on string 1, open', [placedAt(null), placedAt(null)], opts, ['0s1 x', '0s1 x']],
    ['a pitch below the lowest string is a rest', [placedAt(30)], opts, ['']],
    ['a pitch above the highest fret is a rest', [placedAt(87)], { maxFret: 22, octave: false }, ['']],
    ['a power chord with no shape falls back to its root', [placedAt(64, true)], { maxFret: 5, octave: false }, ['0s6']],
  ])('%s', (_, notes, o, expected) => {
    expect(frets(chooseFrets(notes, standard, o))).toEqual(expected);
  });

  it('is empty for no notes, and survives a highest fret below 1', () => {
    expect(chooseFrets([], standard, opts)).toEqual([]);
    expect(frets(chooseFrets([placedAt(45)], standard, { maxFret: 0, octave: false }))).toEqual(['0s2']);
  });

  it('keeps a phrase across positions on playable frets within the highest fret', () => {
    // a run from the open E up the neck and back, and power chords on several roots
    const pitches = [40, 43, 45, 47, 50, 52, 55, 57, 59, 62, 64, 67, 69, 71, 74, 76, 79, 81, 84, 81, 76, 72, 69, 64];
    const notes = pitches.map((m) => placedAt(m)).concat([40, 42, 45, 47, 50].map((m) => placedAt(m, true)));
    for (const maxFret of [22, 12, 5]) {
      const shapes = chooseFrets(notes, standard, { maxFret, octave: false });
      shapes.forEach((shape, i) => {
        const note = notes[i];
        const playable = note.midi! + (note.power ? 7 : 0) <= 64 + maxFret;
        if (!playable) return expect(shape.notes).toEqual([]);
        expect(shape.notes.length).toBe(note.power ? 2 : 1);
        shape.notes.forEach((n, k) => {
          expect(n.fret).toBeGreaterThanOrEqual(0);
          expect(n.fret).toBeLessThanOrEqual(maxFret);
          expect(standard[n.string - 1] + n.fret).toBe(note.midi! + 7 * k);
        });
        const fretted = shape.notes.map((n) => n.fret).filter((f) => f > 0);
        if (fretted.length) expect(Math.max(...fretted) - Math.min(...fretted)).toBeLessThanOrEqual(3);
      });
      // the hand does not leap about: consecutive fretted notes stay within a few frets of each other
      const hands = shapes.map((s) => s.notes.find((n) => n.fret > 0)?.fret).filter((f): f is number => f !== undefined);
      const leaps = hands.slice(1).filter((f, i) => Math.abs(f - hands[i]) > 7);
      expect(leaps.length).toBeLessThanOrEqual(2);
    }
  });
});

describe('note values', () => {
  it.each([
    [4, 4, 960],
    [6, 8, 1440],
    [7, 8, 480],
    [3, 8, 480],
    [12, 8, 1440],
    [2, 2, 1920],
  ])('%i/%i beats last %i ticks', (n, d, ticks) => expect(beatTicks(n, d)).toBe(ticks));

  const lens = (values: ReturnType<typeof splitSpan>) => values.map((v) => `${v.len}${v.triplet ? 't' : ''}`);

  it.each([
    ['a quarter and a sixteenth, not a dotted eighth and an eighth', 0, 1200, [], ['960', '240']],
    ['a whole bar', 0, 3840, [], ['3840']],
    ['a dotted half from the second beat', 960, 3840, [], ['2880']],
    ['a span cut at the bar line', 2880, 4800, [], ['960']],
    ['triplets never leave their beat', 320, 1920, [0], ['640t', '960']],
    ['a triplet quarter then a triplet eighth', 0, 960, [0], ['640t', '320t']],
    ['nothing for an empty span', 960, 960, [], []],
  ])('%s', (_, from, to, triplets, expected) => {
    expect(lens(splitSpan(from, to, 960, 3840, new Set(triplets)))).toEqual(expected);
  });

  it('fills greedily when no exact fill exists', () => {
    expect(lens(splitSpan(0, 1000, 960, 3840, new Set()))).toEqual(['960']);
  });

  it('finds the triplet beats from boundaries off the 60-tick grid', () => {
    expect([...tripletBeats([0, 320, 640, 960, 1200, 2000], 960)].sort()).toEqual([0, 2]);
  });
});

/** The beats of a bar of the one-guitar test score, as text. */
const bar = (score: model.Score, i: number) => beatsText(score, 0, i);

describe('writing notes into the bars', () => {
  const shape = (fret: number, string = 1, dead = false) => ({ notes: [{ string, fret }], dead });

  it('writes a note across a bar line as a quarter tied to a quarter', () => {
    const score = scoreOf([['_'], ['_']]);
    perform(score, at(0, 0), writeNotes([{ start: 2880, end: 4800, midi: 43, power: false }], [shape(3)], 0, 1));
    expect(bar(score, 0)).toEqual(['2.', '4 3s1']);
    expect(bar(score, 1)).toEqual(['4 3s1', '2.']);
    expect(score.tracks[0].staves[0].bars[1].voices[0].beats[0].notes[0].isTieDestination).toBe(true);
    expect(linkProblems(score)).toEqual([]);
  });

  it('writes eighth triplets, rests between notes, and dead notes untied', () => {
    const score = scoreOf([['_']]);
    const placed = [
      { start: 0, end: 320, midi: 40, power: false },
      { start: 320, end: 640, midi: 42, power: false },
      { start: 640, end: 960, midi: 44, power: false },
      { start: 1920, end: 3840, midi: null, power: false },
    ];
    perform(score, at(0, 0), writeNotes(placed, [shape(0), shape(2), shape(4), shape(4, 1, true)], 0, 0));
    expect(bar(score, 0)).toEqual(['8t 0s1', '8t 2s1', '8t 4s1', '4', '2 4s1']);
    const dead = score.tracks[0].staves[0].bars[0].voices[0].beats[4].notes[0];
    expect([dead.isDead, dead.isTieDestination]).toEqual([true, false]);
  });

  it('keeps what is written before the offset and fills a gap up to it with a rest', () => {
    const score = scoreOf([['8 5s1', '8 7s1', '4 8s1', '2 9s1']]);
    perform(score, at(0, 0), writeNotes([{ start: 1440, end: 3840, midi: 45, power: false }], [shape(0, 2)], 0, 0, 1440));
    // the quarter that would run past 1440 is dropped; a rest fills 960..1440
    expect(bar(score, 0)).toEqual(['8 5s1', '8 7s1', '8', '2 0s2', '8 0s2']);
  });

  it('writes bars without notes as rests, puts an empty placeholder only in a bar with nothing, and ignores bars past the end', () => {
    const score = scoreOf([['4 1s1', '4 1s1', '4 1s1', '4 1s1'], ['_']]);
    perform(score, at(0, 0), writeNotes([], [], 0, 5));
    expect(bar(score, 0)).toEqual(['1']);
    expect(bar(score, 1)).toEqual(['1']);
  });

  it('sets the other voices of a bar written from its start to one placeholder', () => {
    const score = scoreOf([['4 1s1']]);
    const b = score.tracks[0].staves[0].bars[0];
    const voice = new model.Voice();
    voice.addBeat(new model.Beat());
    b.addVoice(voice);
    relinkScore(score);
    perform(score, at(0, 0), writeNotes([], [], 0, 0));
    expect(b.voices[1].beats.map((x) => x.isEmpty)).toEqual([true]);
  });
});

describe('score helpers', () => {
  it('lists the open pitches of a track, none for drums', () => {
    const score = newScore();
    expect(openPitches(score, 0)).toEqual(standard);
    score.tracks[0].staves[0].capo = 2;
    expect(openPitches(score, 0)).toEqual(standard.map((p) => p + 2));
    score.tracks[0].staves[0].isPercussion = true;
    expect(openPitches(score, 0)).toEqual([]);
  });

  it('counts what is filled before a beat without grace and empty beats', () => {
    const score = scoreOf([['4 1s1', '8 1s1', '_', '4 1s1', '4 1s1']]);
    const beats = score.tracks[0].staves[0].bars[0].voices[0].beats;
    beats[1].graceType = model.GraceType.OnBeat;
    relinkScore(score);
    const counted = beats[0].playbackDuration + beats[3].playbackDuration;
    expect(counted).toBeGreaterThan(0);
    expect(filledBefore(score, 0, 0, 4)).toBe(counted);
    expect(filledBefore(score, 0, 0, 3)).toBe(beats[0].playbackDuration);
  });

  it.each([
    ['a tick on a beat', 960, { bar: 0, beat: 1 }],
    ['a tick inside a beat gives the next beat', 1000, { bar: 0, beat: 2 }],
    ['a tick after the last beat of a bar gives the next bar', 3000, { bar: 1, beat: 0 }],
    ['past the last beat of the last bar', 99999, { bar: 1, beat: 1 }],
  ])('finds the beat at %s', (_, tick, expected) => {
    const score = scoreOf([['4 1s1', '4 1s1', '4 1s1'], ['4 1s1', '4 1s1']]);
    expect(positionAtTick(score, 0, tick)).toEqual(expected);
  });

  it('writes after bars inserted in front, from the summed bar lengths', () => {
    const score = scoreOf([['_']]);
    insertBars(score, 0, 1);
    setBeats(score, 0, 0, ['_']);
    relinkScore(score);
    perform(score, at(1, 0), writeNotes([{ start: 3840, end: 7680, midi: 40, power: false }], [{ notes: [{ string: 1, fret: 0 }], dead: false }], 1, 1));
    expect(bar(score, 1)).toEqual(['1 0s1']);
  });
});
