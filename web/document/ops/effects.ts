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

// A field of several values toggles between None and one of them, replacing any other value.
const toggled = <T>(current: T, value: T, none: T): T => (current === value ? none : value);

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

export const noteEffects = {
  hammer: noteOp((n) => {
    n.isHammerPullOrigin = !n.isHammerPullOrigin;
  }),
  slide: noteOp((n) => {
    n.slideOutType = toggled(n.slideOutType, model.SlideOutType.Shift, model.SlideOutType.None);
  }),
  legatoSlide: noteOp((n) => {
    n.slideOutType = toggled(n.slideOutType, model.SlideOutType.Legato, model.SlideOutType.None);
  }),
  vibrato: noteOp((n) => {
    n.vibrato = toggled(n.vibrato, model.VibratoType.Slight, model.VibratoType.None);
  }),
  wideVibrato: noteOp((n) => {
    n.vibrato = toggled(n.vibrato, model.VibratoType.Wide, model.VibratoType.None);
  }),
  dead: noteOp((n) => {
    n.isDead = !n.isDead;
  }),
  ghost: noteOp((n) => {
    n.isGhost = !n.isGhost;
  }),
  letRing: noteOp((n) => {
    n.isLetRing = !n.isLetRing;
  }),
  palmMute: noteOp((n) => {
    n.isPalmMute = !n.isPalmMute;
  }),
  staccato: noteOp((n) => {
    n.isStaccato = !n.isStaccato;
  }),
  accent: noteOp((n) => {
    n.accentuated = toggled(n.accentuated, model.AccentuationType.Normal, model.AccentuationType.None);
  }),
  harmonic: noteOp((n) => {
    n.harmonicType = toggled(n.harmonicType, model.HarmonicType.Natural, model.HarmonicType.None);
    n.harmonicValue = n.harmonicType === model.HarmonicType.Natural ? harmonicValueFor(n.fret) : 0;
  }),
  // a full-tone bend reached a quarter of the way into the note and held
  bend: noteOp((n) => {
    if (hasBend(n)) {
      removeBend(n);
      return;
    }
    removeBend(n);
    n.bendType = model.BendType.Bend;
    addBendPoints(n, [[0, 0], [15, 4], [60, 4]]);
  }),
} satisfies Record<string, EditOp>;

export const beatEffects = {
  fadeIn: beatOp((b) => {
    b.fade = toggled(b.fade, model.FadeType.FadeIn, model.FadeType.None);
  }),
  brushUp: beatOp((b) => {
    b.brushType = toggled(b.brushType, model.BrushType.BrushUp, model.BrushType.None);
  }),
  brushDown: beatOp((b) => {
    b.brushType = toggled(b.brushType, model.BrushType.BrushDown, model.BrushType.None);
  }),
  tap: beatOp((b) => {
    b.tap = !b.tap;
  }),
  slap: beatOp((b) => {
    b.slap = !b.slap;
  }),
  pop: beatOp((b) => {
    b.pop = !b.pop;
  }),
  pickUp: beatOp((b) => {
    b.pickStroke = toggled(b.pickStroke, model.PickStroke.Up, model.PickStroke.None);
  }),
  pickDown: beatOp((b) => {
    b.pickStroke = toggled(b.pickStroke, model.PickStroke.Down, model.PickStroke.None);
  }),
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
