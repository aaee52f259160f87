import { model } from '@coderline/alphatab';
import { describe, expect, it } from 'vitest';
import { editor } from '../../document/editor';
import { setBend, setHarmonic } from '../../document/ops/effects';
import { at, beatsText, scoreOf } from '../../document/testkit';
import { defaultKeymap } from '../keymap';
import { ui, uiStore } from '../uiStore';
import { commands, commandsById, runCommand } from './registry';
import { fresh, press, type } from './testkit';

const { AccentuationType, BendType, BrushType, FadeType, HarmonicType, PickStroke, SlideOutType, VibratoType } = model;

// String 1 carries a note on beats 0, 2 and 3 and on the next bar's first beat; beat 1 is a rest.
const lick = () => scoreOf([['4 3s1 5s2', '4', '4 5s1', '4 7s1'], ['1 8s1']]);

/** Runs the command by id, and again from a fresh start by each of its default chords. */
const roads = (id: string): string[] => ['runCommand', ...(defaultKeymap[id] ?? [])];
const go = (id: string, road: string) => (road === 'runCommand' ? runCommand(id) : press(road));

const cursorBeat = () => editor.score.tracks[0].staves[0].bars[editor.cursor.bar].voices[0].beats[editor.cursor.beat];
const cursorNote = () => cursorBeat().notes.find((n) => n.string === editor.cursor.string)!;
const ticked = (id: string) => !!commandsById.get(id)!.checked?.();
const state = () => ({
  steps: editor.history.undoStack.length,
  dirty: editor.dirty,
  selected: editor.selection !== null,
  message: uiStore.getState().message,
  dialog: uiStore.getState().dialog,
});

/** The lick with the cursor on the first note of string 1 and a selection to see cleared. */
function arrange(cursor = at(0, 0, 1)): void {
  fresh(lick(), cursor);
  ui().setView({ selection: true });
  editor.extendTo(cursor);
}

describe('the effect toggles', () => {
  // [id, what it reads on the cursor note or beat, its value when on, its value when off]
  type Toggle = [string, 'note' | 'beat', (x: model.Note & model.Beat) => unknown, unknown, unknown];
  const toggles: Toggle[] = [
    ['fx.brushUp', 'beat', (b) => b.brushType, BrushType.BrushUp, BrushType.None],
    ['fx.brushDown', 'beat', (b) => b.brushType, BrushType.BrushDown, BrushType.None],
    ['fx.pickUp', 'beat', (b) => b.pickStroke, PickStroke.Up, PickStroke.None],
    ['fx.pickDown', 'beat', (b) => b.pickStroke, PickStroke.Down, PickStroke.None],
    ['fx.dead', 'note', (n) => n.isDead, true, false],
    ['fx.ghost', 'note', (n) => n.isGhost, true, false],
    ['fx.accent', 'note', (n) => n.accentuated, AccentuationType.Normal, AccentuationType.None],
    ['fx.letRing', 'note', (n) => n.isLetRing, true, false],
    ['fx.harmonic', 'note', (n) => n.harmonicType, HarmonicType.Natural, HarmonicType.None],
    ['fx.hammer', 'note', (n) => n.isHammerPullOrigin, true, false],
    ['fx.bend', 'note', (n) => n.bendType, BendType.Bend, BendType.None],
    ['fx.slide', 'note', (n) => n.slideOutType, SlideOutType.Shift, SlideOutType.None],
    ['fx.legatoSlide', 'note', (n) => n.slideOutType, SlideOutType.Legato, SlideOutType.None],
    ['fx.vibrato', 'note', (n) => n.vibrato, VibratoType.Slight, VibratoType.None],
    ['fx.wideVibrato', 'note', (n) => n.vibrato, VibratoType.Wide, VibratoType.None],
    ['fx.palmMute', 'note', (n) => n.isPalmMute, true, false],
    ['fx.staccato', 'note', (n) => n.isStaccato, true, false],
    ['fx.tapping', 'beat', (b) => b.tap, true, false],
    ['fx.slap', 'beat', (b) => b.slap, true, false],
    ['fx.pop', 'beat', (b) => b.pop, true, false],
    ['fx.fadeIn', 'beat', (b) => b.fade, FadeType.FadeIn, FadeType.None],
  ];

  it('cover every effect command but the grace note and the two dialogs', () => {
    const fx = commands.filter((c) => c.id.startsWith('fx.')).map((c) => c.id);
    expect(fx.filter((id) => !toggles.some(([t]) => t === id))).toEqual(['fx.grace', 'fx.harmonicDialog', 'fx.bendDialog']);
  });

  it.each(toggles.flatMap(([id, ...rest]) => roads(id).map((road) => [id, road, ...rest] as const)))(
    '%s by %s goes on with its tick, then off, one undo step each',
    (id, road, kind, read, on, off) => {
      arrange();
      const target = () => (kind === 'note' ? cursorNote() : cursorBeat()) as model.Note & model.Beat;
      go(id, road);
      expect([read(target()), ticked(id)]).toEqual([on, true]);
      expect(state()).toMatchObject({ steps: 1, dirty: true, selected: false, message: '' });
      go(id, road);
      expect([read(target()), ticked(id), editor.history.undoStack.length]).toEqual([off, false, 2]);
      expect(editor.cursor).toEqual(at(0, 0, 1));
    },
  );

  it.each(toggles.filter(([, kind]) => kind === 'beat'))('%s applies to a rest and leaves a placeholder as it is', (id, _kind, read, on) => {
    arrange(at(0, 1, 1));
    runCommand(id);
    expect(read(cursorBeat() as model.Note & model.Beat)).toEqual(on);
    fresh(scoreOf([['_']]), at(0, 0, 1));
    const before = read(cursorBeat() as model.Note & model.Beat);
    runCommand(id);
    expect([read(cursorBeat() as model.Note & model.Beat), ticked(id), beatsText(editor.score, 0, 0)]).toEqual([before, false, ['_']]);
    expect(state()).toMatchObject({ steps: 1, dirty: true });
  });

  // [case, first command, second command, what the second leaves]
  const pairs: [string, string, string, () => unknown, unknown][] = [
    ['a downstroke becomes an upstroke', 'fx.brushDown', 'fx.brushUp', () => cursorBeat().brushType, BrushType.BrushUp],
    ['a pick upstroke becomes a downstroke', 'fx.pickUp', 'fx.pickDown', () => cursorBeat().pickStroke, PickStroke.Down],
    ['a legato slide becomes a shift slide', 'fx.legatoSlide', 'fx.slide', () => cursorNote().slideOutType, SlideOutType.Shift],
    ['a wide vibrato becomes slight', 'fx.wideVibrato', 'fx.vibrato', () => cursorNote().vibrato, VibratoType.Slight],
  ];
  it.each(pairs)('%s, and only its tick shows', (_case, first, second, read, value) => {
    arrange();
    runCommand(first);
    runCommand(second);
    expect([read(), ticked(first), ticked(second)]).toEqual([value, false, true]);
  });

  it('turn a heavy accent into a normal one, then take it off', () => {
    arrange();
    cursorNote().accentuated = AccentuationType.Heavy;
    runCommand('fx.accent');
    expect([cursorNote().accentuated, ticked('fx.accent')]).toEqual([AccentuationType.Normal, true]);
    runCommand('fx.accent');
    expect([cursorNote().accentuated, ticked('fx.accent')]).toEqual([AccentuationType.None, false]);
  });

  it.each(['artificial', 'tap', 'pinch', 'semi'] as const)('make a %s harmonic natural; the dialog ticks for every kind', (kind) => {
    arrange();
    editor.run(setHarmonic(kind));
    expect([ticked('fx.harmonic'), ticked('fx.harmonicDialog')]).toEqual([false, true]);
    runCommand('fx.harmonic');
    expect([cursorNote().harmonicType, ticked('fx.harmonic'), ticked('fx.harmonicDialog')]).toEqual([HarmonicType.Natural, true, true]);
  });

  it('take off a bend of any shape, then give a whole-tone bend; both bend items tick together', () => {
    arrange();
    editor.run(setBend('prebendRelease', 6));
    expect([ticked('fx.bend'), ticked('fx.bendDialog')]).toEqual([true, true]);
    press('KeyB');
    expect([cursorNote().hasBend, ticked('fx.bend'), ticked('fx.bendDialog')]).toEqual([false, false, false]);
    press('KeyB');
    expect(cursorNote().bendPoints!.map((p) => [p.offset, p.value])).toEqual([[0, 0], [15, 4], [60, 4]]);
    expect([ticked('fx.bend'), ticked('fx.bendDialog')]).toEqual([true, true]);
  });
});

describe('a note effect without a note', () => {
  const needsNote = ['fx.dead', 'fx.grace', 'fx.ghost', 'fx.accent', 'fx.letRing', 'fx.harmonic', 'fx.harmonicDialog',
    'fx.bendDialog', 'fx.hammer', 'fx.bend', 'fx.slide', 'fx.legatoSlide', 'fx.vibrato', 'fx.wideVibrato', 'fx.palmMute',
    'fx.staccato'];
  // on a rest, and on a beat whose notes lie on other strings
  it.each(needsNote.flatMap((id) => [at(0, 1, 1), at(0, 0, 3)].map((cursor) => [id, cursor] as const)))(
    '%s at %j says so and changes nothing',
    (id, cursor) => {
      arrange(cursor);
      const before = beatsText(editor.score, 0, 0);
      for (const road of roads(id)) go(id, road);
      expect(state()).toEqual({ steps: 0, dirty: false, selected: true, message: 'Put the cursor on a note first.', dialog: null });
      expect(beatsText(editor.score, 0, 0)).toEqual(before);
      if (id !== 'fx.grace') expect(ticked(id)).toBe(false);
    },
  );
});

describe('the note dialogs', () => {
  it.each([
    ['fx.harmonicDialog', 'harmonic'],
    ['fx.bendDialog', 'bend'],
  ])('%s opens the %s dialog on the cursor note, changing nothing', (id, dialog) => {
    for (const road of roads(id)) {
      arrange();
      go(id, road);
      expect(state()).toMatchObject({ steps: 0, dirty: false, dialog });
    }
  });
});

describe('hammer-ons and slides', () => {
  const hammerText = 'A hammer-on / pull-off needs a following note on the same string.';

  // [case, cursor, ticks and message after one H, after a second H]
  const cases: [string, ReturnType<typeof at>, [boolean, string], [boolean, string]][] = [
    ['onto a later note of the bar', at(0, 0, 1), [true, ''], [false, '']],
    ['onto the first beat of the next bar', at(0, 3, 1), [true, ''], [false, '']],
    ['from the last note of its string', at(1, 0, 1), [false, hammerText], [false, hammerText]],
    ['from a note whose string has nothing after it', at(0, 0, 2), [false, hammerText], [false, hammerText]],
  ];
  it.each(cases)('%s', (_case, cursor, first, second) => {
    arrange(cursor);
    press('KeyH');
    expect([ticked('fx.hammer'), uiStore.getState().message]).toEqual(first);
    press('KeyH');
    expect([ticked('fx.hammer'), uiStore.getState().message]).toEqual(second);
    expect(editor.history.undoStack.length).toBe(2);
  });

  it('leave a slide off a note with nothing to slide to, unticked, with its undo step', () => {
    arrange(at(1, 0, 1));
    press('KeyS');
    expect([cursorNote().slideOutType, ticked('fx.slide'), state().steps, state().message]).toEqual([SlideOutType.None, false, 1, '']);
  });

  it('lose the hammer-on and slide for good when the note they lead to goes, also once it is typed again', () => {
    arrange(at(0, 3, 1));
    type('KeyH', 'KeyS');
    const origin = cursorNote();
    expect([origin.isHammerPullOrigin, origin.slideOutType]).toEqual([true, SlideOutType.Shift]);
    editor.setCursor(at(1, 0, 1));
    type('Delete', 'Digit8');
    expect(beatsText(editor.score, 0, 1)).toEqual(['1 8s1']);
    expect([origin.isHammerPullOrigin, origin.slideOutType]).toEqual([false, SlideOutType.None]);
  });
});

describe('grace notes', () => {
  it('G adds a grace copy before the note and takes it away again, the cursor staying on the note', () => {
    arrange(at(0, 2, 1));
    press('KeyG');
    expect(beatsText(editor.score, 0, 0)).toEqual(['4 3s1 5s2', '4', '8 5s1', '4 5s1', '4 7s1']);
    expect(editor.score.tracks[0].staves[0].bars[0].voices[0].beats[2].graceType).toBe(model.GraceType.BeforeBeat);
    expect([editor.cursor, ticked('fx.grace')]).toEqual([at(0, 3, 1), false]);
    press('KeyG');
    expect(beatsText(editor.score, 0, 0)).toEqual(['4 3s1 5s2', '4', '4 5s1', '4 7s1']);
    expect([editor.cursor, editor.history.undoStack.length]).toEqual([at(0, 2, 1), 2]);
  });
});
