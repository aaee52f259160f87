// The command record and what the families build their entries from: the action makers, the
// guards and cursor lookups they share, and the paste decision. The table itself is the
// registry's; it fills `commandsById` when it loads, so nothing here imports a family.

import type { model } from '@coderline/alphatab';
import { editor } from '../../document/editor';
import { beatAt, type EditOp, noteAtCursor } from '../../document/ops/edit';
import { isRecording } from '../../views/playbackSeam';
import { frame } from '../services';
import { type DialogId, ui } from '../uiStore';
import { boxes } from './boxes';

export type CommandId =
  | 'file.new' | 'file.newFromTemplate' | 'file.open' | 'file.recent' | 'file.save' | 'file.saveAs'
  | 'file.saveTemplate' | 'file.scoreInfo' | 'file.importMidi' | 'file.exportMidi' | 'file.print'
  | 'edit.undo' | 'edit.redo' | 'edit.cut' | 'edit.copy' | 'edit.paste' | 'edit.deleteSelection' | 'edit.selectAll'
  | 'nav.right' | 'nav.left' | 'nav.up' | 'nav.down' | 'nav.barStart' | 'nav.barEnd' | 'nav.trackEnd'
  | 'track.first' | 'track.prev' | 'track.next' | 'track.last' | 'track.properties' | 'track.add' | 'track.delete'
  | 'bar.first' | 'bar.prev' | 'bar.next' | 'bar.last' | 'bar.insert' | 'bar.delete' | 'bar.cut' | 'bar.copy'
  | 'bar.paste' | 'bar.clear' | 'bar.keySig' | 'bar.timeSig' | 'bar.repeatOpen' | 'bar.altEndings'
  | 'bar.repeatClose' | 'bar.doubleBar' | 'bar.tempo'
  | 'note.insertBeat' | 'note.deleteBeat' | 'note.deleteNote' | 'note.backspace' | 'note.copyBeatToEnd'
  | 'note.tieBeat' | 'note.tieNote' | 'note.rest' | 'note.durShorter' | 'note.durLonger' | 'note.dot'
  | 'note.triplet' | 'note.chord' | 'note.text' | 'note.mixTable' | 'note.semitoneUp' | 'note.semitoneDown'
  | 'note.stringUp' | 'note.stringDown'
  | 'fx.brushUp' | 'fx.brushDown' | 'fx.pickUp' | 'fx.pickDown' | 'fx.dead' | 'fx.grace' | 'fx.ghost'
  | 'fx.accent' | 'fx.letRing' | 'fx.harmonic' | 'fx.harmonicDialog' | 'fx.bendDialog' | 'fx.hammer'
  | 'fx.bend' | 'fx.slide' | 'fx.legatoSlide' | 'fx.vibrato' | 'fx.wideVibrato' | 'fx.palmMute'
  | 'fx.staccato' | 'fx.tapping' | 'fx.slap' | 'fx.pop' | 'fx.fadeIn'
  | 'marker.insert' | 'marker.prev' | 'marker.next'
  | 'select.left' | 'select.right'
  | 'sound.playStop' | 'sound.modeCursor' | 'sound.modeStart' | 'sound.modeBar' | 'sound.loop' | 'sound.metronome'
  | 'sound.countIn' | 'sound.outSystem' | 'sound.outBuiltin' | 'sound.audioTrack' | 'sound.playRecording'
  | 'sound.guitarInput' | 'sound.recordGuitar' | 'sound.playEdited' | 'sound.speedTrainer'
  | 'view.multitrack' | 'view.vertical' | 'view.horizontal' | 'view.standard' | 'view.zoomIn' | 'view.zoomOut'
  | 'view.letRing' | 'view.fretboard' | 'view.keyboard' | 'view.drums'
  | 'options.preferences'
  | 'tools.scales' | 'tools.transpose' | 'tools.barCheck'
  | 'help.shortcuts' | 'help.about';

export type Action = () => void;

export interface Command {
  id: CommandId;
  label: string;
  /** Reads the stores when it runs; returns before any dialog or box it opens is answered. */
  run: Action;
  /** Whether a menu shows the item checked; evaluated at each render. */
  checked?: () => unknown;
  /**
   * Opens a dialog, a question, the start screen or a file flow: a held key's repeats must not
   * run it again, or one press would stack up questions.
   */
  once?: true;
  /**
   * False while a part of the program the command needs is not there (a dialog, the backing
   * track, guitar recording): menus show it disabled, and its chord says so instead of doing
   * nothing. Commands that open a dialog through the makers below are checked without it.
   */
  available?: () => boolean;
}

export const noNoteText = 'Put the cursor on a note first.';
export const recordingText = 'Stop the guitar recording first.';

// ---- makers

// The dialog that an action made below opens, so that a command built on it can tell whether
// the dialog host has that dialog.
const dialogOf = new WeakMap<Action, DialogId>();

function opening(id: DialogId, action: Action): Action {
  dialogOf.set(action, id);
  return action;
}

/** Applies the edit operation as one undo step. */
export function runEdit(op: EditOp): Action {
  return () => {
    editor.run(op);
  };
}

/** Shows the dialog in place of any open one. */
export function openDialogCommand(id: DialogId): Action {
  return opening(id, () => ui().openDialog(id));
}

/** A note-level edit refuses without a note under the cursor; beat-level ones pass `needNote` false. */
export function runNoteEdit(op: EditOp, needNote = true): Action {
  return () => {
    if (needNote && !cursorNote()) ui().say(noNoteText);
    else editor.run(op);
  };
}

/** A dialog about the note under the cursor, refused without one. */
export function openNoteDialog(id: DialogId): Action {
  return opening(id, () => {
    if (cursorNote()) ui().openDialog(id);
    else ui().say(noNoteText);
  });
}

/**
 * Refused while a guitar take records: inserting or removing bars, tracks or the document would
 * pull the bars from under the notes the take is writing.
 */
export function unlessRecording(action: Action): Action {
  const guarded = () => (isRecording() ? ui().say(recordingText) : action());
  const dialog = dialogOf.get(action);
  return dialog ? opening(dialog, guarded) : guarded;
}

// ---- guards and lookups

/** Selection mode is on and something is selected. */
export function selectionActive(): boolean {
  return ui().view.selection && editor.selection !== null;
}

/** What the copy just made: a beat clip, or a bar clip from a selection of whole bars. */
export function copiedMessage(): string {
  return editor.beatClip ? 'Copied the selected beats.' : 'Copied the selected bars.';
}

export function cursorBeat(): model.Beat | undefined {
  return beatAt(editor.score, editor.cursor);
}

export function cursorNote(): model.Note | null {
  return noteAtCursor(editor.score, editor.cursor) ?? null;
}

/**
 * A beat clip pastes at once; so does a one-track bar clip while selection mode is on. Anything
 * else goes through the bar commands' paste, which asks how to paste bars.
 */
export function pasteCommand(): void {
  const { clip, beatClip } = editor;
  if (beatClip || (ui().view.selection && clip !== null && clip.track !== null)) {
    const refused = editor.pasteClipboard();
    if (refused) void boxes.errorBox(refused);
    return;
  }
  runCommand('bar.paste');
}

const byId = new Map<string, Command>();

/** Every command by its id; filled once, when the registry builds the table. */
export const commandsById: ReadonlyMap<string, Command> = byId;

/** Fills `commandsById`; called by the registry alone. */
export function registerCommands(list: readonly Command[]): void {
  for (const command of list) byId.set(command.id, command);
}

/** What a command that cannot run in this program says instead. */
export const notAvailableText = (label: string): string =>
  `“${label.replace(/…$/, '')}” is not available in this version.`;

/** Why the command cannot run in this program, or null when it can. */
export function unavailableText(command: Command): string | null {
  const dialog = dialogOf.get(command.run);
  const available = command.available ? command.available() : dialog === undefined || frame.hasDialog(dialog);
  return available ? null : notAvailableText(command.label);
}

/**
 * Runs the command with this id; an id that no command has does nothing, and a command that
 * cannot run in this program says why on the status line.
 */
export function runCommand(id: string): void {
  const command = byId.get(id);
  if (!command) return;
  const why = unavailableText(command);
  if (why) ui().say(why);
  else command.run();
}
