// Turning the notes a guitar take heard into tablature: attacks cleaned up, pitches smoothed, a
// late or early performance pulled back onto the beat, each beat quantised on a straight or
// triplet grid, a string and fret found for every note by the cheapest walk over hand positions,
// and the result written into the bars as note values, rests, ties and dead notes.
// Ticks are 960 per quarter; string 1 is the lowest. Only staff 0, voice 0 hold what is written.
import { model } from '@coderline/alphatab';
import { emptyBeat, openPitch, staffOf } from '../document/model';
import { type EditOp, trackScoped } from '../document/ops/edit';

type Score = model.Score;
type Beat = model.Beat;
const { Duration } = model;

/** One heard note on the score's time line. */
export interface DetectedNote {
  /** Score tick of the attack, not rounded. */
  tick: number;
  /** Score tick where the note was heard to stop, or null. */
  endTick: number | null;
  /** Heard pitch (a power chord's root); null for a dead note. */
  midi: number | null;
  power: boolean;
  /** Attack level, dB; may be unknown. */
  level?: number | null;
  /** Deviation of the heard pitch from `midi`, cents. */
  cents?: number | null;
  /** Pitch clarity 0 to 1; unknown counts as 1. */
  clarity?: number | null;
}

/** One quantised note: its starts strictly increase and it ends no later than the next begins. */
export interface PlacedNote {
  start: number;
  end: number;
  midi: number | null;
  power: boolean;
}

export interface FretPlace {
  string: number;
  fret: number;
}

/** Where one placed note goes on the neck; no notes when its pitch has no place there. */
export interface FretShape {
  notes: FretPlace[];
  dead: boolean;
}

export interface ShapeCandidate {
  notes: FretPlace[];
  /** Lowest and highest fretted (non-zero) fret; both 0 for open strings only or no note. */
  low: number;
  high: number;
  cost: number;
}

export interface NoteValue {
  len: number;
  duration: model.Duration;
  dots: number;
  triplet: boolean;
}

export interface QuantizeOptions {
  /** End notes where the sound stopped. */
  rests: boolean;
  /** First tick a note may start on. */
  from: number;
  /** Tick at which everything ends. */
  to: number;
  /** Tick every grid is anchored on: the start of the take's first bar. */
  origin: number;
  /** Ticks a note may move to fit a straight grid. */
  tolerance: number;
  /** Ticks within which a second attack may replace the first. */
  scrape: number;
}

export interface FretOptions {
  maxFret: number;
  octave: boolean;
}

export const placementDefaults = { maxFret: 22, octave: false };

const value = (len: number, duration: model.Duration, dots: number, triplet: boolean): NoteValue => ({ len, duration, dots, triplet });

export const straightValues: readonly NoteValue[] = [
  value(3840, Duration.Whole, 0, false),
  value(2880, Duration.Half, 1, false),
  value(1920, Duration.Half, 0, false),
  value(1440, Duration.Quarter, 1, false),
  value(960, Duration.Quarter, 0, false),
  value(720, Duration.Eighth, 1, false),
  value(480, Duration.Eighth, 0, false),
  value(360, Duration.Sixteenth, 1, false),
  value(240, Duration.Sixteenth, 0, false),
  value(180, Duration.ThirtySecond, 1, false),
  value(120, Duration.ThirtySecond, 0, false),
  value(60, Duration.SixtyFourth, 0, false),
];

export const tripletValues: readonly NoteValue[] = [
  value(640, Duration.Quarter, 0, true),
  value(320, Duration.Eighth, 0, true),
  value(160, Duration.Sixteenth, 0, true),
  value(80, Duration.ThirtySecond, 0, true),
];

const QUARTER = 960;
const SMOOTH_WINDOW = 2880;
const COLLISION_TICKS = 120;

/** Nearest integer, halves upward (2.5 gives 3, -2.5 gives -2). */
export const roundHalfUp = (x: number): number => Math.floor(x + 0.5);

const snapTo = (x: number, grid: number, origin: number): number => origin + grid * roundHalfUp((x - origin) / grid);

const clarityOf = (n: DetectedNote): number => n.clarity ?? 1;
const known = (v: number | null | undefined): v is number => typeof v === 'number' && Number.isFinite(v);

/** A pitched single note whose pitch is clear enough to lean the notes around it. */
export const isConfident = (n: DetectedNote): boolean => n.midi !== null && !n.power && clarityOf(n) >= 0.6;

/** Attacks within `scrape` ticks of a kept one replace it when it was dead or clearly softer. */
export function mergeAttacks(notes: readonly DetectedNote[], scrape: number): DetectedNote[] {
  const sorted = [...notes].sort((a, b) => a.tick - b.tick); // stable: equal ticks keep their order
  const kept: DetectedNote[] = [];
  for (const note of sorted) {
    const last = kept[kept.length - 1];
    const softer = last !== undefined && known(last.level) && known(note.level) && last.level < note.level - 5;
    if (last && note.tick - last.tick < scrape && (last.midi === null || softer)) {
      kept[kept.length - 1] = { ...note, tick: last.tick };
    } else {
      kept.push(note);
    }
  }
  return kept;
}

function confidentNear(notes: readonly DetectedNote[], i: number, step: 1 | -1): DetectedNote | undefined {
  const tick = notes[i].tick;
  for (let j = i + step; j >= 0 && j < notes.length && Math.abs(notes[j].tick - tick) <= SMOOTH_WINDOW; j += step)
    if (isConfident(notes[j])) return notes[j];
  return undefined;
}

/** A doubtful note between two confident notes of one pitch takes that pitch. */
export function smoothPitches(notes: readonly DetectedNote[]): DetectedNote[] {
  return notes.map((r, i) => {
    const a = confidentNear(notes, i, -1);
    const b = confidentNear(notes, i, 1);
    if (!a || !b || a.midi !== b.midi || (isConfident(r) && r.midi === a.midi)) return r;
    const s = a.midi!;
    if (r.power && r.midi !== null && (r.midi - s) % 12 === 0) return { ...r, midi: s, power: false };
    const cents = r.cents ?? 0;
    if (r.midi !== null && !r.power && ((r.midi === s + 1 && cents < -20) || (r.midi === s - 1 && cents > 20)))
      return { ...r, midi: s };
    const clarity = clarityOf(r);
    if (clarity >= 0.3 && clarity < 0.6) return { ...r, midi: s, power: false };
    return r;
  });
}

/** The ticks a consistently early or late performance is off the eighth-note lines; 0 for none. */
export function autoOffset(notes: readonly DetectedNote[], origin: number): number {
  const n = notes.length;
  if (n < 4) return 0;
  const d = notes.map((note) => {
    const r = (((note.tick - origin) % 480) + 480) % 480;
    return r > 240 ? r - 480 : r;
  });
  const m = [...d].sort((x, y) => x - y)[Math.floor(n / 2)];
  const near = d.filter((x) => Math.abs(x - m) <= 80).length;
  return Math.abs(m) > 30 && Math.abs(m) <= 160 && near >= 0.7 * n ? m : 0;
}

interface Positioned {
  note: DetectedNote;
  position: number;
}

// Each beat takes the coarsest straight grid within the tolerance, unless a triplet grid fits better.
function quantizeBeat(notes: DetectedNote[], line: number, origin: number, tolerance: number): number[] {
  const positions = (g: number) => notes.map((n) => Math.max(line, snapTo(n.tick, g, origin)));
  const fitsWithin = (g: number, limit: number): boolean => {
    const p = positions(g);
    if (p.some((x, i) => x >= line + QUARTER || (i > 0 && x <= p[i - 1]))) return false;
    return Math.max(...p.map((x, i) => Math.abs(x - notes[i].tick))) <= limit;
  };
  const straight = [960, 480, 240, 120].find((g) => fitsWithin(g, tolerance));
  const triplet = [320, 160].find((g) => fitsWithin(g, tolerance / 2));
  const grid = triplet !== undefined && (straight === undefined || triplet > straight) ? triplet : straight;
  return grid === undefined ? notes.map((n) => snapTo(n.tick, 60, origin)) : positions(grid);
}

/** The heard notes on a grid per beat, with their ends; see the options. */
export function quantize(notes: readonly DetectedNote[], options: QuantizeOptions): PlacedNote[] {
  const { rests, from, to, origin, tolerance, scrape } = options;
  let cleaned = smoothPitches(mergeAttacks(notes, scrape));
  const shift = autoOffset(cleaned, origin);
  if (shift !== 0)
    cleaned = cleaned.map((n) => ({ ...n, tick: n.tick - shift, endTick: n.endTick === null ? null : n.endTick - shift }));

  const kept: DetectedNote[] = [];
  for (const note of cleaned) {
    const last = kept[kept.length - 1];
    if (last && note.tick - last.tick < COLLISION_TICKS) {
      if (last.midi === null && note.midi !== null) kept[kept.length - 1] = note;
    } else {
      kept.push(note);
    }
  }

  const lead = Math.min(tolerance, 240);
  const positioned: Positioned[] = [];
  for (let i = 0; i < kept.length; ) {
    const beat = Math.floor((kept[i].tick - origin + lead) / QUARTER);
    let j = i;
    while (j < kept.length && Math.floor((kept[j].tick - origin + lead) / QUARTER) === beat) j++;
    const group = kept.slice(i, j);
    quantizeBeat(group, origin + QUARTER * beat, origin, tolerance).forEach((position, k) =>
      positioned.push({ note: group[k], position }),
    );
    i = j;
  }

  const placed: { start: number; note: DetectedNote }[] = [];
  for (const { note, position } of positioned) {
    const start = Math.max(from, position);
    if (start >= to) continue;
    const last = placed[placed.length - 1];
    if (last && last.start >= start) {
      if (last.note.midi === null && note.midi !== null) last.note = note;
      continue;
    }
    placed.push({ start, note });
  }

  return placed.map(({ start, note }, i) => {
    const next = i + 1 < placed.length ? placed[i + 1].start : to;
    let end = next;
    if (rests && note.endTick !== null) {
      const candidate = Math.max(start + 240, snapTo(note.endTick + 80, 240, origin));
      if (next - candidate >= 240) end = candidate;
    }
    return { start, end: Math.min(end, to), midi: note.midi, power: note.power };
  });
}

/** Every way to play the pitches on neighbouring strings within `maxFret` and a reach of 3 frets. */
function shapesOf(pitches: number[], open: readonly number[], maxFret: number, power: boolean): ShapeCandidate[] {
  const shapes: ShapeCandidate[] = [];
  for (let e = 1; e + pitches.length - 1 <= open.length; e++) {
    const notes = pitches.map((p, k) => ({ string: e + k, fret: p - open[e - 1 + k] }));
    if (notes.some((n) => n.fret < 0 || n.fret > maxFret)) continue;
    const fretted = notes.map((n) => n.fret).filter((f) => f > 0);
    const low = fretted.length ? Math.min(...fretted) : 0;
    const high = fretted.length ? Math.max(...fretted) : 0;
    if (high - low > 3) continue;
    shapes.push({ notes, low, high, cost: 0.5 * Math.max(0, high - 12) + (power ? 1.2 * (e - 1) : 0) });
  }
  return shapes;
}

const emptyCandidate = (): ShapeCandidate => ({ notes: [], low: 0, high: 0, cost: 0 });

function candidatesOf(note: PlacedNote, open: readonly number[], { maxFret, octave }: FretOptions): ShapeCandidate[] {
  const m = note.midi;
  if (m === null) return [emptyCandidate()];
  if (note.power) {
    const chords = shapesOf(octave ? [m, m + 7, m + 12] : [m, m + 7], open, maxFret, true);
    if (chords.length) return chords;
    const singles = shapesOf([m], open, maxFret, false).map((s) => ({ ...s, cost: s.cost + 3 }));
    if (singles.length) return singles;
    return [emptyCandidate()];
  }
  const singles = shapesOf([m], open, maxFret, false);
  return singles.length ? singles : [emptyCandidate()];
}

interface HandState {
  candidate: number;
  position: number;
  cost: number;
  previous: number;
}

/** A string and fret per note: the cheapest path over hand positions; dead notes on their neighbours' strings. */
export function chooseFrets(notes: readonly PlacedNote[], open: readonly number[], options: FretOptions): FretShape[] {
  if (notes.length === 0) return [];
  const candidates = notes.map((n) => candidatesOf(n, open, options));
  // At least one hand position, whatever the option says: the empty candidate fits every one.
  const highest = Math.max(1, Math.floor(options.maxFret));
  const fits = (c: ShapeCandidate, p: number) => c.high === 0 || (c.low >= p && c.high <= p + 3);
  const local = (c: ShapeCandidate, p: number) =>
    c.cost + 0.03 * p + (c.high === 0 && c.notes.length > 0 && p > 4 ? 0.6 : 0);

  const layers: HandState[][] = [];
  candidates.forEach((list, i) => {
    const layer: HandState[] = [];
    list.forEach((c, ci) => {
      for (let p = 1; p <= highest; p++) {
        if (!fits(c, p)) continue;
        let best = i === 0 ? 0 : Infinity;
        let previous = -1;
        if (i > 0)
          layers[i - 1].forEach((s, si) => {
            const cost = s.cost + Math.abs(p - s.position);
            if (cost < best) {
              best = cost;
              previous = si;
            }
          });
        layer.push({ candidate: ci, position: p, cost: local(c, p) + best, previous });
      }
    });
    layers.push(layer);
  });

  const chosen: ShapeCandidate[] = new Array(notes.length);
  let at = layers[layers.length - 1].reduce((b, s, si, all) => (s.cost < all[b].cost ? si : b), 0);
  for (let i = layers.length - 1; i >= 0; i--) {
    const state = layers[i][at];
    chosen[i] = candidates[i][state.candidate];
    at = state.previous;
  }

  const shapes: FretShape[] = chosen.map((c, i) => ({ notes: c.notes, dead: notes[i].midi === null }));
  const sounding = (i: number) => !shapes[i].dead && shapes[i].notes.length > 0;
  return shapes.map((shape, i) => {
    if (!shape.dead) return shape;
    let from = -1;
    for (let j = i - 1; j >= 0 && from < 0; j--) if (sounding(j)) from = j;
    for (let j = i + 1; j < shapes.length && from < 0; j++) if (sounding(j)) from = j;
    const notes = from >= 0 ? shapes[from].notes.map((n) => ({ ...n })) : [{ string: 1, fret: 0 }];
    return { notes, dead: true };
  });
}

/** Ticks of one beat: a dotted quarter in compound eighths (6/8, 9/8, 12/8). */
export function beatTicks(numerator: number, denominator: number): number {
  const base = 3840 / denominator;
  return denominator === 8 && numerator % 3 === 0 && numerator > 3 ? 3 * base : base;
}

/** The beats of a bar to be written in triplets: those with a boundary off the 60-tick grid. */
export function tripletBeats(boundaries: readonly number[], beatLength: number): Set<number> {
  return new Set(boundaries.filter((x) => x % 60 !== 0).map((x) => Math.floor(x / beatLength)));
}

/** Note values filling a bar-relative span: the fewest, longest first; greedy when none fit exactly. */
export function splitSpan(from: number, to: number, beatLength: number, barLength: number, triplets: ReadonlySet<number>): NoteValue[] {
  const end = Math.min(to, barLength);
  if (from >= end) return [];
  const inTriplet = (x: number) => x % beatLength !== 0 && triplets.has(Math.floor(x / beatLength));
  const options = (x: number): NoteValue[] => {
    const t = Math.floor(x / beatLength);
    if (triplets.has(t)) return tripletValues.filter((v) => x + v.len <= Math.min(end, (t + 1) * beatLength));
    return straightValues.filter((v) => x + v.len <= end && !inTriplet(x + v.len));
  };

  const best = new Map<number, NoteValue[] | null>();
  const fill = (x: number): NoteValue[] | null => {
    if (x === end) return [];
    if (best.has(x)) return best.get(x)!;
    let found: NoteValue[] | null = null;
    for (const v of options(x)) {
      const rest = fill(x + v.len);
      if (rest !== null && (found === null || rest.length + 1 < found.length)) found = [v, ...rest];
    }
    best.set(x, found);
    return found;
  };
  const exact = fill(from);
  if (exact) return exact;

  const greedy: NoteValue[] = [];
  for (let x = from; x < end; ) {
    const table = triplets.has(Math.floor(x / beatLength)) ? tripletValues : straightValues;
    const v = table.find((c) => x + c.len <= end);
    if (!v) break;
    greedy.push(v);
    x += v.len;
  }
  return greedy;
}

/** The MIDI pitch of each open string of the track, string 1 first; none for a track without strings. */
export function openPitches(score: Score, track: number): number[] {
  const staff = staffOf(score, track);
  if (staff.isPercussion) return [];
  const pitches: number[] = [];
  for (let k = 1; k <= staff.tuning.length; k++) pitches.push(openPitch(staff, k));
  return pitches.filter(Number.isFinite);
}

const counts = (beat: Beat): boolean => !beat.isEmpty && beat.graceType === model.GraceType.None;
const beatLength = (beat: Beat): number => (counts(beat) ? beat.playbackDuration : 0);

/** Ticks written in voice 0 of the bar before the beat, empty and grace beats aside. */
export function filledBefore(score: Score, track: number, bar: number, beat: number): number {
  const beats = staffOf(score, track).bars[bar].voices[0].beats;
  let ticks = 0;
  for (let i = 0; i < beat && i < beats.length; i++) ticks += beatLength(beats[i]);
  return ticks;
}

/** The start tick of each master bar, summed from the bars' lengths. */
function barStarts(score: Score): number[] {
  const starts: number[] = [];
  let tick = 0;
  for (const master of score.masterBars) {
    starts.push(tick);
    tick += master.calculateDuration();
  }
  return starts;
}

/** The first beat of the track that starts at or after the tick. */
export function positionAtTick(score: Score, track: number, tick: number): { bar: number; beat: number } {
  const starts = barStarts(score);
  let bar = 0;
  while (bar + 1 < starts.length && starts[bar + 1] <= tick) bar++;
  const beats = staffOf(score, track).bars[bar].voices[0].beats;
  let running = starts[bar];
  for (let i = 0; i < beats.length; i++) {
    if (running >= tick) return { bar, beat: i };
    running += beatLength(beats[i]);
  }
  return bar + 1 < starts.length ? { bar: bar + 1, beat: 0 } : { bar, beat: beats.length - 1 };
}

interface BarSegment {
  from: number;
  to: number;
  /** Index of the placed note, or null for a rest. */
  note: number | null;
  tied: boolean;
}

function valueBeat(v: NoteValue): Beat {
  const beat = new model.Beat();
  beat.duration = v.duration;
  beat.dots = v.dots;
  if (v.triplet) {
    beat.tupletNumerator = 3;
    beat.tupletDenominator = 2;
  }
  return beat;
}

/**
 * An edit of the cursor's track: voice 0 of bars `firstBar` to `lastBar` rewritten with the placed
 * notes on their shapes, the first `offset` ticks of the first bar kept as they are written.
 */
export function writeNotes(placed: readonly PlacedNote[], shapes: readonly FretShape[], firstBar: number, lastBar: number, offset = 0): EditOp {
  return trackScoped((score, cursor) => {
    const starts = barStarts(score);
    const staff = staffOf(score, cursor.track);
    for (let bar = firstBar; bar <= lastBar && bar < starts.length; bar++) {
      const master = score.masterBars[bar];
      const c = starts[bar];
      const l = master.calculateDuration();
      const u = beatTicks(master.timeSignatureNumerator, master.timeSignatureDenominator);
      const keep = bar === firstBar ? Math.min(offset, l) : 0;
      const voices = staff.bars[bar].voices;

      const keptBeats: Beat[] = [];
      let position = 0;
      if (keep > 0) {
        for (const beat of voices[0].beats) {
          if (beat.isEmpty) continue;
          if (position + beatLength(beat) > keep) break;
          keptBeats.push(beat);
          position += beatLength(beat);
        }
      }

      const segments: BarSegment[] = [];
      const restTo = (x: number) => {
        if (x > position) segments.push({ from: position, to: x, note: null, tied: false });
      };
      placed.forEach((note, i) => {
        const a = Math.max(note.start - c, keep);
        const b = Math.min(note.end - c, l);
        if (b <= 0 || a >= l || b <= a) return;
        restTo(a);
        segments.push({ from: a, to: b, note: i, tied: note.start < c });
        position = b;
      });
      restTo(l);

      const triplets = tripletBeats(segments.flatMap((s) => [s.from, s.to]), u);
      const beats = [...keptBeats];
      for (const segment of segments) {
        const shape = segment.note === null ? null : shapes[segment.note];
        let tied = segment.tied;
        for (const v of splitSpan(segment.from, segment.to, u, l, triplets)) {
          const beat = valueBeat(v);
          for (const place of shape?.notes ?? []) {
            const note = new model.Note();
            note.string = place.string;
            note.fret = place.fret;
            note.isDead = shape!.dead;
            note.isTieDestination = tied && !shape!.dead;
            beat.addNote(note);
          }
          beats.push(beat);
          tied = true;
        }
      }
      voices[0].beats = beats.length ? beats : [emptyBeat(Duration.Quarter)];
      if (keep === 0) for (const voice of voices.slice(1)) voice.beats = [emptyBeat(Duration.Quarter)];
    }
    return cursor;
  });
}
