// The window's key presses: each belongs to an open dialog, menu or text field, to the start
// screen, to a running guitar take, to a bound command, or types a fret digit, in that order.

import { editor } from '../document/editor';
import { isRecording } from '../views/playbackSeam';
import { isTextField } from './App';
import { commandsById, runCommand } from './commands/registry';
import { type Chord, digitKey, keyChord, pageKeymap, reverseKeymap } from './keymap';
import { ui } from './uiStore';

/** What the keys need of playback and guitar recording. */
export interface KeyPlayback {
  /** A guitar take is running. */
  recording(): boolean;
  stopTake(): void;
  /** Sounds the note just typed, when a player is there to sound it. */
  auditionCursor(): void;
}

// A take is known from the playback seam, as the commands know it; without a player there is
// no take to stop and nothing to sound.
export const keyPlayback: KeyPlayback = {
  recording: isRecording,
  stopTake: () => {},
  auditionCursor: () => {},
};

/** Registers playback's side; later registrations replace earlier ones. */
export function provideKeyPlayback(part: Partial<KeyPlayback>): void {
  Object.assign(keyPlayback, part);
}

/** The parts of a key press the dispatch reads. */
export type KeyPress = Pick<
  KeyboardEvent,
  'key' | 'code' | 'ctrlKey' | 'metaKey' | 'shiftKey' | 'altKey' | 'repeat' | 'target' | 'preventDefault'
> & { defaultPrevented?: boolean };

export function createKeyDispatch(chordToCommand: ReadonlyMap<Chord, string>): (e: KeyPress) => void {
  return (e) => {
    const state = ui();
    if (state.dialog || state.menu || isTextField(e.target)) {
      // Escape always gets back to the score: one that a dialog's own keys missed (the focus
      // was outside its box) closes it here
      if (state.dialog && e.key === 'Escape' && !e.defaultPrevented) {
        e.preventDefault();
        state.openDialog(null);
      } else if (!state.dialog && !state.menu && e.key === 'Escape' && !e.defaultPrevented) {
        // a panel's slider or list keeps the focus after a click; Escape hands the keys back
        e.preventDefault();
        (e.target as HTMLElement).blur?.();
      }
      return;
    }
    if (state.start) {
      if (e.key === 'Escape') {
        e.preventDefault();
        state.setStart(false);
        return;
      }
      // the start screen lets through only chords with Control or Meta, and help
      if (!e.ctrlKey && !e.metaKey && e.key !== 'F1' && e.key !== '?') return;
    }
    if (e.key === 'Escape' && editor.selection) {
      e.preventDefault();
      editor.clearSelection();
      return;
    }
    const id = chordToCommand.get(keyChord(e));
    if (keyPlayback.recording()) {
      // a take swallows every other key, so nothing edits the bars it is writing
      if (id === 'sound.playStop' || id === 'sound.recordGuitar' || e.key === 'Escape') {
        e.preventDefault();
        // the repeats of the key that started the take are no request to stop it
        if (!e.repeat) keyPlayback.stopTake();
      }
      return;
    }
    if (id !== undefined) {
      e.preventDefault();
      if (e.repeat && commandsById.get(id)?.once) return;
      state.say('');
      runCommand(id);
      return;
    }
    const digit = digitKey(e);
    if (digit !== null) {
      e.preventDefault();
      editor.typeDigit(digit);
      keyPlayback.auditionCursor();
    }
  };
}

export const chordToCommand: ReadonlyMap<Chord, string> = reverseKeymap(pageKeymap);

export const dispatchKey = createKeyDispatch(chordToCommand);

/** Listens to the window's key presses; returns the function that stops. */
export function installKeyDispatch(): () => void {
  window.addEventListener('keydown', dispatchKey);
  return () => window.removeEventListener('keydown', dispatchKey);
}
