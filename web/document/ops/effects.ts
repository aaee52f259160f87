// Playing techniques and annotations on the cursor note or beat: toggles, harmonics, bends,
// beat texts, chord names and grace notes. All change the cursor's track only.
import { model } from '@coderline/alphatab';
import { cloneBar } from '../engine';
import { staffOf, voiceOf } from '../model';
import { type EditOp, beatAt, noteAtCursor, trackScoped } from './edit';

type Note = model.Note;
type Beat = model.Beat;

/** An operation that changes the note on the cursor string, if there is one. */
export function noteOp(change: (note: Note) => void): EditOp {
  return trackScoped((score, cursor) => {
    const note = noteAtCursor(score, cursor);
    if (note) change(note);
    return cursor;
  });
}

/** An operation that changes the cursor beat unless it is an empty placeholder; rests count. */
export function beatOp(change: (beat: Beat) => void): EditOp {
  return trackScoped((score, cursor) => {
    const beat = beatAt(score, cursor);
    if (beat && !beat.isEmpty) change(beat);
    return cursor;
  });
}

/** The natural-harmonic node value at a fret; 12 where the fret has no node. */
const harmonicNodes: ReadonlyMap<number, number> = new Map([
  [2, 2.4], [3, 3.2], [4, 4], [5, 5], [7, 7], [8, 8.2], [9, 9], [10, 9.6], [12, 12],
  [14, 14.7], [15, 14.7], [16, 16], [17, 17], [19, 19], [21, 21.7], [22, 21.7], [24, 24],
]);

export const harmonicValueFor = (fret: number): number => harmonicNodes.get(fret) ?? 12;

export const harmonicNodeFrets: readonly number[] = [...harmonicNodes.keys()];

export const harmonicKinds = {
  none: model.HarmonicType.None,
  natural: model.HarmonicType.Natural,
  artificial: model.HarmonicType.Artificial,
  tap: model.HarmonicType.Tap,
  pinch: model.HarmonicType.Pinch,
  semi: model.HarmonicType.Semi,
} as const;

export type HarmonicKind = keyof typeof harmonicKinds;

function removeBend(note: Note): void {
  note.bendType = model.BendType.None;
  note.bendPoints = null;
  note.maxBendPoint = null;
}

function addBendPoints(note: Note, points: readonly (readonly [offset: number, value: number])[]): void {
  for (const [offset, value] of points) note.addBendPoint(new model.BendPoint(offset, value));
}

const hasBend = (note: Note): boolean => !!note.bendPoints && note.bendType !== model.BendType.None;

// A flag flips; a field of several values toggles between None and the given value, replacing
// any other value.
type Flag<T> = { [K in keyof T]: T[K] extends boolean ? K : never }[keyof T];
const flip =
  <T>(field: Flag<T>) =>
  (x: T): void => {
    x[field] = !x[field] as T[Flag<T>];
  };
const toggle =
  <T, K extends keyof T>(field: K, value: T[K], none: T[K]) =>
  (x: T): void => {
    x[field] = x[field] === value ? none : value;
  };

const { SlideOutType, VibratoType, AccentuationType, HarmonicType, FadeType, BrushType, PickStroke } = model;

export const noteEffects = {
  hammer: noteOp(flip('isHammerPullOrigin')),
  slide: noteOp(toggle('slideOutType', SlideOutType.Shift, SlideOutType.None)),
  legatoSlide: noteOp(toggle('slideOutType', SlideOutType.Legato, SlideOutType.None)),
  vibrato: noteOp(toggle('vibrato', VibratoType.Slight, VibratoType.None)),
  wideVibrato: noteOp(toggle('vibrato', VibratoType.Wide, VibratoType.None)),
  dead: noteOp(flip('isDead')),
  ghost: noteOp(flip('isGhost')),
  letRing: noteOp(flip('isLetRing')),
  palmMute: noteOp(flip('isPalmMute')),
  staccato: noteOp(flip('isStaccato')),
  accent: noteOp(toggle('accentuated', AccentuationType.Normal, AccentuationType.None)),
  harmonic: noteOp((n) => {
    toggle<Note, 'harmonicType'>('harmonicType', HarmonicType.Natural, HarmonicType.None)(n);
    n.harmonicValue = n.harmonicType === HarmonicType.Natural ? harmonicValueFor(n.fret) : 0;
  }),
  // a full-tone bend reached a quarter of the way into the note and held
  bend: noteOp((n) => {
    const had = hasBend(n);
    removeBend(n);
    if (had) return;
    n.bendType = model.BendType.Bend;
    addBendPoints(n, [[0, 0], [15, 4], [60, 4]]);
  }),
} satisfies Record<string, EditOp>;

export const beatEffects = {
  fadeIn: beatOp(toggle('fade', FadeType.FadeIn, FadeType.None)),
  brushUp: beatOp(toggle('brushType', BrushType.BrushUp, BrushType.None)),
  brushDown: beatOp(toggle('brushType', BrushType.BrushDown, BrushType.None)),
  tap: beatOp(flip('tap')),
  slap: beatOp(flip('slap')),
  pop: beatOp(flip('pop')),
  pickUp: beatOp(toggle('pickStroke', PickStroke.Up, PickStroke.None)),
  pickDown: beatOp(toggle('pickStroke', PickStroke.Down, PickStroke.None)),
} satisfies Record<string, EditOp>;

export type NoteEffect = keyof typeof noteEffects;
export type BeatEffect = keyof typeof beatEffects;

/** A harmonic of the kind; artificial and tapped ones sit `offset` frets above the fretted note. */
export function setHarmonic(kind: HarmonicKind, offset = 12): EditOp {
  return noteOp((n) => {
    const type = harmonicKinds[kind];
    if (type === undefined) return;
    n.harmonicType = type;
    if (kind === 'none') n.harmonicValue = 0;
    else if (kind === 'natural') n.harmonicValue = harmonicValueFor(n.fret);
    else if (kind === 'artificial' || kind === 'tap') n.harmonicValue = harmonicValueFor(offset);
    else n.harmonicValue = 12;
  });
}

export type BendShape = 'none' | 'bend' | 'bendRelease' | 'bendReleaseBend' | 'prebend' | 'prebendRelease' | 'prebendBend';

/** The bend points (offset 0..60, value in quarter tones) of a shape; none for an unknown one. */
export function bendShape(shape: BendShape | string, amount: number, second = amount + 4): [number, number][] {
  const a = amount;
  switch (shape) {
    case 'bend': return [[0, 0], [15, a], [30, a], [60, a]];
    case 'bendRelease': return [[0, 0], [15, a], [30, a], [60, 0]];
    case 'bendReleaseBend': return [[0, 0], [10, a], [20, a], [30, 0], [40, 0], [50, a], [60, a]];
    case 'prebend': return [[0, a], [15, a], [30, a], [60, a]];
    case 'prebendRelease': return [[0, a], [15, a], [30, a], [60, 0]];
    case 'prebendBend': return [[0, a], [15, a], [30, a], [60, second]];
    default: return [];
  }
}

/** Replaces the note's bend by the shape's points; the engine classifies them as it finishes. */
export function setBend(shape: BendShape, amount: number, second?: number): EditOp {
  return noteOp((n) => {
    removeBend(n);
    const points = bendShape(shape, amount, second);
    if (points.length === 0) return;
    addBendPoints(n, points);
    n.bendType = model.BendType.Custom;
  });
}

/** The text above the beat; an empty text removes it. */
export const setBeatText = (text: string): EditOp =>
  beatOp((b) => {
    b.text = text === '' ? null : text;
  });

export const chordKey = (name: string): string => `ts-${name}`;

/** Names the chord of the cursor beat, placeholders included; beats of one name share one chord. */
export function setChordName(name: string): EditOp {
  return trackScoped((score, cursor) => {
    const beat = beatAt(score, cursor);
    if (!beat) return cursor;
    if (name === '') {
      beat.chordId = null;
      return cursor;
    }
    const key = chordKey(name);
    const staff = staffOf(score, cursor.track);
    if (!staff.hasChord(key)) {
      const chord = new model.Chord();
      chord.name = name;
      chord.showDiagram = false;
      staff.addChord(key, chord);
    }
    beat.chordId = key;
    return cursor;
  });
}

/** Adds a grace copy before the cursor beat, or removes the grace beat standing there. */
export const toggleGraceNote: EditOp = trackScoped((score, cursor) => {
  const beats = voiceOf(score, cursor.track, cursor.bar).beats;
  const before = beats[cursor.beat - 1];
  if (before && before.graceType !== model.GraceType.None) {
    beats.splice(cursor.beat - 1, 1);
    return { ...cursor, beat: cursor.beat - 1 };
  }
  const beat = beats[cursor.beat];
  if (!beat || beat.notes.length === 0) return cursor;
  const grace = cloneBar(score, cursor.track, cursor.bar).voices[0].beats[cursor.beat];
  grace.graceType = model.GraceType.BeforeBeat;
  grace.duration = model.Duration.ThirtySecond;
  grace.dots = 0;
  grace.tupletNumerator = -1;
  grace.tupletDenominator = -1;
  grace.text = null;
  grace.chordId = null;
  beats.splice(cursor.beat, 0, grace);
  return { ...cursor, beat: cursor.beat + 1 };
});
