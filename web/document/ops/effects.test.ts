import * as alphaTab from '@coderline/alphatab';
import { describe, expect, it } from 'vitest';
import { beatOf, staffOf } from '../model';
import { at, beatsText, gp7RoundTrip, linkProblems, perform, scoreOf } from '../testkit';
import type { EditOp } from './edit';
import {
  beatEffects,
  bendShape,
  harmonicNodeFrets,
  harmonicValueFor,
  noteEffects,
  setBeatText,
  setBend,
  setChordName,
  setHarmonic,
  toggleGraceNote,
} from './effects';

const { model } = alphaTab;
type Note = alphaTab.model.Note;
type Beat = alphaTab.model.Beat;

// a note on string 1 with a note to slide or hammer to after it
const twoNotes = (fret = 5) => scoreOf([[`4 ${fret}s1`, '4 7s1', '2']]);
const noteAt = (score: alphaTab.model.Score, beat = 0) => beatOf(score, 0, 0, beat)!.notes[0];

describe('note toggles', () => {
  // [name, operation, set up the note first, what to read, expected]
  const cases: [string, EditOp, (n: Note) => void, (n: Note) => unknown, unknown][] = [
    ['hammer on', noteEffects.hammer, () => {}, (n) => n.isHammerPullOrigin, true],
    ['hammer off', noteEffects.hammer, (n) => (n.isHammerPullOrigin = true), (n) => n.isHammerPullOrigin, false],
    ['slide over a legato slide', noteEffects.slide, (n) => (n.slideOutType = model.SlideOutType.Legato), (n) => n.slideOutType, model.SlideOutType.Shift],
    ['slide again', noteEffects.slide, (n) => (n.slideOutType = model.SlideOutType.Shift), (n) => n.slideOutType, model.SlideOutType.None],
    ['legato slide', noteEffects.legatoSlide, () => {}, (n) => n.slideOutType, model.SlideOutType.Legato],
    ['vibrato over a wide one', noteEffects.vibrato, (n) => (n.vibrato = model.VibratoType.Wide), (n) => n.vibrato, model.VibratoType.Slight],
    ['vibrato again', noteEffects.vibrato, (n) => (n.vibrato = model.VibratoType.Slight), (n) => n.vibrato, model.VibratoType.None],
    ['wide vibrato over a slight one', noteEffects.wideVibrato, (n) => (n.vibrato = model.VibratoType.Slight), (n) => n.vibrato, model.VibratoType.Wide],
    ['dead', noteEffects.dead, () => {}, (n) => n.isDead, true],
    ['ghost', noteEffects.ghost, () => {}, (n) => n.isGhost, true],
    ['let ring', noteEffects.letRing, () => {}, (n) => n.isLetRing, true],
    ['palm mute off', noteEffects.palmMute, (n) => (n.isPalmMute = true), (n) => n.isPalmMute, false],
    ['staccato', noteEffects.staccato, () => {}, (n) => n.isStaccato, true],
    ['accent over a heavy one', noteEffects.accent, (n) => (n.accentuated = model.AccentuationType.Heavy), (n) => n.accentuated, model.AccentuationType.Normal],
    ['accent again', noteEffects.accent, (n) => (n.accentuated = model.AccentuationType.Normal), (n) => n.accentuated, model.AccentuationType.None],
    ['harmonic over an artificial one', noteEffects.harmonic, (n) => (n.harmonicType = model.HarmonicType.Artificial), (n) => [n.harmonicType, n.harmonicValue], [model.HarmonicType.Natural, 5]],
    ['harmonic again', noteEffects.harmonic, (n) => { n.harmonicType = model.HarmonicType.Natural; n.harmonicValue = 5; }, (n) => [n.harmonicType, n.harmonicValue], [model.HarmonicType.None, 0]],
    ['harmonic "none" kind', setHarmonic('none'), (n) => (n.harmonicType = model.HarmonicType.Tap), (n) => [n.harmonicType, n.harmonicValue], [model.HarmonicType.None, 0]],
    ['harmonic "natural" kind', setHarmonic('natural', 3), () => {}, (n) => [n.harmonicType, n.harmonicValue], [model.HarmonicType.Natural, 5]],
    ['harmonic "tap" at 12', setHarmonic('tap', 12), () => {}, (n) => [n.harmonicType, n.harmonicValue], [model.HarmonicType.Tap, 12]],
    ['harmonic "artificial" at 3', setHarmonic('artificial', 3), () => {}, (n) => [n.harmonicType, n.harmonicValue], [model.HarmonicType.Artificial, 3.2]],
    ['harmonic "pinch" whatever the offset', setHarmonic('pinch', 5), () => {}, (n) => [n.harmonicType, n.harmonicValue], [model.HarmonicType.Pinch, 12]],
    ['harmonic "semi"', setHarmonic('semi', 7), () => {}, (n) => [n.harmonicType, n.harmonicValue], [model.HarmonicType.Semi, 12]],
  ];
  it.each(cases)('%s', (_name, op, setUp, read, expected) => {
    const score = twoNotes();
    setUp(noteAt(score));
    perform(score, at(0, 0, 1), op);
    expect(read(noteAt(score))).toEqual(expected);
    expect(linkProblems(score)).toEqual([]);
  });

  it.each([
    [5, 5], [6, 12], [10, 9.6], [0, 12], [22, 21.7],
  ])('gives a natural harmonic on fret %i the value %f', (fret, value) => {
    const score = twoNotes(fret);
    perform(score, at(0, 0, 1), noteEffects.harmonic);
    expect(noteAt(score).harmonicValue).toBe(value);
    expect(harmonicValueFor(fret)).toBe(value);
  });

  it('lists the node frets in order', () => {
    expect(harmonicNodeFrets).toEqual([2, 3, 4, 5, 7, 8, 9, 10, 12, 14, 15, 16, 17, 19, 21, 22, 24]);
  });

  it('clears a hammer-on or slide the engine finds no target for', () => {
    const score = scoreOf([['4 5s1', '4 7s2', '2']]);
    perform(score, at(0, 0, 1), noteEffects.hammer);
    perform(score, at(0, 0, 1), noteEffects.slide);
    expect([noteAt(score).isHammerPullOrigin, noteAt(score).slideOutType]).toEqual([false, model.SlideOutType.None]);
  });

  it('changes nothing without a note on the cursor string', () => {
    const score = twoNotes();
    for (const op of [...Object.values(noteEffects), setHarmonic('tap'), setBend('bend', 4)])
      perform(score, at(0, 0, 2), op);
    expect(beatsText(score, 0, 0)).toEqual(['4 5s1', '4 7s1', '2']);
    expect(noteAt(score).hasBend || noteAt(score).isHarmonic).toBe(false);
  });
});

describe('bends', () => {
  const points = (n: Note) => (n.bendPoints ?? []).map((p) => [p.offset, p.value]);

  it('toggles a full-tone bend on and off, leaving no maximum point', () => {
    const score = twoNotes();
    perform(score, at(0, 0, 1), setBend('bend', 8));
    perform(score, at(0, 0, 1), noteEffects.bend);
    expect([noteAt(score).bendType, noteAt(score).bendPoints, noteAt(score).maxBendPoint]).toEqual([model.BendType.None, null, null]);
    perform(score, at(0, 0, 1), noteEffects.bend);
    expect(noteAt(score).hasBend).toBe(true);
    expect(noteAt(score).maxBendPoint!.value).toBe(4);
  });

  // [shape, amount, second, type after the engine's finish, points after it]; the GP7 writer
  // keeps bends of up to four points only
  const shapes: [string, number, number | undefined, alphaTab.model.BendType, number[][]][] = [
    ['bend', 4, undefined, model.BendType.Bend, [[0, 0], [60, 4]]],
    ['bendRelease', 2, undefined, model.BendType.BendRelease, [[0, 0], [15, 2], [30, 2], [60, 0]]],
    ['bendReleaseBend', 4, undefined, model.BendType.Custom, bendShape('bendReleaseBend', 4)],
    ['prebend', 3, undefined, model.BendType.Prebend, [[0, 3], [60, 3]]],
    ['prebendRelease', 4, undefined, model.BendType.PrebendRelease, [[0, 4], [60, 0]]],
    ['prebendBend', 2, 8, model.BendType.PrebendBend, [[0, 2], [60, 8]]],
  ];
  it.each(shapes)('sets a "%s" of %i', (shape, amount, second, type, expected) => {
    const score = twoNotes();
    noteAt(score).addBendPoint(new model.BendPoint(0, 12));
    perform(score, at(0, 0, 1), setBend(shape as never, amount, second));
    expect([noteAt(score).bendType, points(noteAt(score))]).toEqual([type, expected]);
    const written = gp7RoundTrip(score).tracks[0].staves[0].bars[0].voices[0].beats[0].notes[0].bendType;
    if (type !== model.BendType.Custom) expect(written).toBe(type);
  });

  it('removes the bend for "none"', () => {
    const score = twoNotes();
    perform(score, at(0, 0, 1), setBend('bend', 4));
    perform(score, at(0, 0, 1), setBend('none', 4));
    expect([noteAt(score).hasBend, noteAt(score).maxBendPoint]).toEqual([false, null]);
  });

  it('shapes a prebend and bend up by a whole tone unless told otherwise', () => {
    expect(bendShape('prebendBend', 2)).toEqual([[0, 2], [15, 2], [30, 2], [60, 6]]);
    expect(bendShape('none', 4)).toEqual([]);
    expect(bendShape('wobble', 4)).toEqual([]);
  });
});

describe('beat toggles and texts', () => {
  // [name, operation, set up the beat, what to read, expected]
  const cases: [string, EditOp, (b: Beat) => void, (b: Beat) => unknown, unknown][] = [
    ['fade in', beatEffects.fadeIn, () => {}, (b) => b.fade, model.FadeType.FadeIn],
    ['brush up over a brush down', beatEffects.brushUp, (b) => (b.brushType = model.BrushType.BrushDown), (b) => b.brushType, model.BrushType.BrushUp],
    ['brush down again', beatEffects.brushDown, (b) => (b.brushType = model.BrushType.BrushDown), (b) => b.brushType, model.BrushType.None],
    ['tapping', beatEffects.tap, () => {}, (b) => b.tap, true],
    ['slap off', beatEffects.slap, (b) => (b.slap = true), (b) => b.slap, false],
    ['pop', beatEffects.pop, () => {}, (b) => b.pop, true],
    ['pick up over a pick down', beatEffects.pickUp, (b) => (b.pickStroke = model.PickStroke.Down), (b) => b.pickStroke, model.PickStroke.Up],
    ['pick down', beatEffects.pickDown, () => {}, (b) => b.pickStroke, model.PickStroke.Down],
    ['a text', setBeatText('riff A'), () => {}, (b) => b.text, 'riff A'],
    ['an empty text', setBeatText(''), (b) => (b.text = 'old'), (b) => b.text, null],
  ];
  it.each(cases)('%s on a rest', (_name, op, setUp, read, expected) => {
    const score = scoreOf([['2', '_']]);
    setUp(beatOf(score, 0, 0, 0)!);
    perform(score, at(0, 0), op);
    expect(read(beatOf(score, 0, 0, 0)!)).toEqual(expected);
  });

  it.each(cases)('%s on a placeholder changes nothing', (_name, op, _setUp, read) => {
    const score = scoreOf([['_']]);
    const before = read(beatOf(score, 0, 0, 0)!);
    perform(score, at(0, 0), op);
    expect(read(beatOf(score, 0, 0, 0)!)).toEqual(before);
  });
});

describe('chord names', () => {
  it('lets beats of one name share one chord of the staff, placeholders too', () => {
    const score = scoreOf([['2 0s1', '2'], ['_']]);
    for (const cursor of [at(0, 0), at(0, 1), at(1, 0)]) perform(score, cursor, setChordName('Am7'));
    const staff = staffOf(score, 0);
    expect([...staff.chords!.keys()]).toEqual(['ts-Am7']);
    expect([staff.chords!.get('ts-Am7')!.name, staff.chords!.get('ts-Am7')!.showDiagram]).toEqual(['Am7', false]);
    expect([0, 1].map((b) => beatOf(score, 0, 0, b)!.chord?.name)).toEqual(['Am7', 'Am7']);
    perform(score, at(0, 1), setChordName(''));
    expect([beatOf(score, 0, 0, 1)!.chordId, staff.hasChord('ts-Am7')]).toEqual([null, true]);
    const back = gp7RoundTrip(score).tracks[0].staves[0].bars[0].voices[0].beats[0];
    expect(back.chord?.name).toBe('Am7');
  });
});

describe('grace notes', () => {
  it('adds a grace copy before a beat and removes it again, the cursor staying on the main beat', () => {
    const score = scoreOf([['2 3s1 5s2', '2 7s1']]);
    const main = noteAt(score, 1);
    main.vibrato = model.VibratoType.Slight;
    beatOf(score, 0, 0, 1)!.text = 'here';
    let cursor = perform(score, at(0, 1), toggleGraceNote);
    expect(cursor).toEqual(at(0, 2));
    const grace = beatOf(score, 0, 0, 1)!;
    expect([grace.graceType, grace.duration, grace.text, grace.notes[0].fret, grace.notes[0].vibrato]).toEqual([
      model.GraceType.BeforeBeat,
      model.Duration.Eighth, // one grace beat alone plays as an eighth
      null,
      7,
      model.VibratoType.Slight,
    ]);
    expect(grace.notes[0].id).not.toBe(main.id);
    expect(linkProblems(score)).toEqual([]);
    cursor = perform(score, cursor, toggleGraceNote);
    expect([cursor, beatsText(score, 0, 0)]).toEqual([at(0, 1), ['2 3s1 5s2', '2 7s1']]);
  });

  it('adds another grace beat on the first beat of a bar after a grace beat ending the bar before', () => {
    const score = scoreOf([['2 3s1', '2 5s1'], ['1 7s1']]);
    perform(score, at(0, 1), toggleGraceNote);
    beatOf(score, 0, 0, 1)!.graceType = model.GraceType.None;
    beatOf(score, 0, 0, 2)!.graceType = model.GraceType.BeforeBeat;
    perform(score, at(1, 0), toggleGraceNote);
    expect(beatOf(score, 0, 1, 0)!.graceType).toBe(model.GraceType.BeforeBeat);
    expect(gp7RoundTrip(score).masterBars.length).toBe(2);
  });

  it('does nothing on a rest or a placeholder', () => {
    const score = scoreOf([['2', '_']]);
    perform(score, at(0, 0), toggleGraceNote);
    perform(score, at(0, 1), toggleGraceNote);
    expect(beatsText(score, 0, 0)).toEqual(['2', '_']);
  });
});
