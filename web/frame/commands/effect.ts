// Effect commands: playing techniques on the cursor note or beat. All but the two dialogs are
// toggles, and each shows its state at the cursor as a check mark.

import { model } from '@coderline/alphatab';
import { editor } from '../../document/editor';
import { beatEffects, type BeatEffect, noteEffects, type NoteEffect, toggleGraceNote } from '../../document/ops/effects';
import { ui } from '../uiStore';
import { type Command, type CommandId, cursorBeat, cursorNote, noNoteText, openNoteDialog, runNoteEdit } from './command';

const { AccentuationType, BrushType, FadeType, HarmonicType, PickStroke, SlideOutType, VibratoType } = model;

const hammerRefusedText = 'A hammer-on / pull-off needs a following note on the same string.';

/**
 * The engine drops a hammer-on that finds no following note on its string when it relinks the
 * track, so the flag can fail to take; only a failed attempt to set it is worth a word.
 */
function toggleHammerCommand(): void {
  const note = cursorNote();
  if (!note) {
    ui().say(noNoteText);
    return;
  }
  const was = note.isHammerPullOrigin;
  editor.run(noteEffects.hammer);
  if (!was && !cursorNote()?.isHammerPullOrigin) ui().say(hammerRefusedText);
}

const noteIs =
  (test: (note: model.Note) => boolean) =>
  (): boolean => {
    const note = cursorNote();
    return note !== null && test(note);
  };

const beatIs =
  (test: (beat: model.Beat) => boolean) =>
  (): boolean => {
    const beat = cursorBeat();
    return beat !== undefined && test(beat);
  };

const noteEffect = (id: CommandId, label: string, effect: NoteEffect, test: (note: model.Note) => boolean): Command => ({
  id,
  label,
  run: runNoteEdit(noteEffects[effect]),
  checked: noteIs(test),
});

// a beat effect needs no note: rests take it too
const beatEffect = (id: CommandId, label: string, effect: BeatEffect, test: (beat: model.Beat) => boolean): Command => ({
  id,
  label,
  run: runNoteEdit(beatEffects[effect], false),
  checked: beatIs(test),
});

export function effectCommands(): Command[] {
  return [
    beatEffect('fx.brushUp', 'Upstroke', 'brushUp', (b) => b.brushType === BrushType.BrushUp),
    beatEffect('fx.brushDown', 'Downstroke', 'brushDown', (b) => b.brushType === BrushType.BrushDown),
    beatEffect('fx.pickUp', 'Pickstroke Up', 'pickUp', (b) => b.pickStroke === PickStroke.Up),
    beatEffect('fx.pickDown', 'Pickstroke Down', 'pickDown', (b) => b.pickStroke === PickStroke.Down),
    noteEffect('fx.dead', 'Dead Note', 'dead', (n) => n.isDead),
    { id: 'fx.grace', label: 'Grace Note', run: runNoteEdit(toggleGraceNote) },
    noteEffect('fx.ghost', 'Ghost Note', 'ghost', (n) => n.isGhost),
    noteEffect('fx.accent', 'Accentuated Note', 'accent', (n) => n.accentuated === AccentuationType.Normal),
    noteEffect('fx.letRing', 'Let Ring', 'letRing', (n) => n.isLetRing),
    noteEffect('fx.harmonic', 'Natural Harmonic', 'harmonic', (n) => n.harmonicType === HarmonicType.Natural),
    {
      id: 'fx.harmonicDialog',
      label: 'Harmonics…',
      run: openNoteDialog('harmonic'),
      checked: noteIs((n) => n.isHarmonic),
      once: true,
    },
    { id: 'fx.bendDialog', label: 'Bend…', run: openNoteDialog('bend'), checked: noteIs((n) => n.hasBend), once: true },
    {
      id: 'fx.hammer',
      label: 'Hammer On / Pull Off',
      run: toggleHammerCommand,
      checked: noteIs((n) => n.isHammerPullOrigin),
    },
    noteEffect('fx.bend', 'Bend (Full Tone)', 'bend', (n) => n.hasBend),
    noteEffect('fx.slide', 'Shift Slide', 'slide', (n) => n.slideOutType === SlideOutType.Shift),
    noteEffect('fx.legatoSlide', 'Legato Slide', 'legatoSlide', (n) => n.slideOutType === SlideOutType.Legato),
    noteEffect('fx.vibrato', 'Vibrato', 'vibrato', (n) => n.vibrato === VibratoType.Slight),
    noteEffect('fx.wideVibrato', 'Wide Vibrato', 'wideVibrato', (n) => n.vibrato === VibratoType.Wide),
    noteEffect('fx.palmMute', 'Palm Mute', 'palmMute', (n) => n.isPalmMute),
    noteEffect('fx.staccato', 'Staccato', 'staccato', (n) => n.isStaccato),
    beatEffect('fx.tapping', 'Tapping', 'tap', (b) => b.tap),
    beatEffect('fx.slap', 'Slapping (Bass)', 'slap', (b) => b.slap),
    beatEffect('fx.pop', 'Popping (Bass)', 'pop', (b) => b.pop),
    beatEffect('fx.fadeIn', 'Fade In', 'fadeIn', (b) => b.fade === FadeType.FadeIn),
  ];
}
