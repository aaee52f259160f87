// Note commands: writing and reshaping beats and notes at the cursor. Fret digits are no command;
// the key dispatch types them.

import { editor } from '../../document/editor';
import {
  backspaceBeat,
  copyBeatToEnd,
  deleteBeat,
  deleteNoteOrBeat,
  insertBeat,
  stepDuration,
  toggleDot,
  toggleTriplet,
} from '../../document/ops/durations';
import type { EditOp } from '../../document/ops/edit';
import { makeRest, moveNoteToString, shiftSemitone, tieBeat, tieNote } from '../../document/ops/notes';
import { type Action, type Command, cursorBeat, openDialogCommand, runEdit, runNoteEdit, selectionActive } from './command';

/** With an active selection the delete keys take the selected beats instead. */
function deleteOr(op: EditOp): Action {
  return () => {
    if (selectionActive()) editor.deleteSelection();
    else editor.run(op);
  };
}

export function noteCommands(): Command[] {
  return [
    { id: 'note.insertBeat', label: 'Insert a Beat', run: runEdit(insertBeat) },
    { id: 'note.deleteBeat', label: 'Delete the Beat', run: runEdit(deleteBeat) },
    { id: 'note.deleteNote', label: 'Delete the Note (on a Rest: the Rest)', run: deleteOr(deleteNoteOrBeat) },
    { id: 'note.backspace', label: 'Delete the Beat and Go Left', run: deleteOr(backspaceBeat) },
    { id: 'note.copyBeatToEnd', label: 'Copy Beat at the End', run: runEdit(copyBeatToEnd) },
    { id: 'note.tieBeat', label: 'Tie Beat', run: runEdit(tieBeat) },
    { id: 'note.tieNote', label: 'Tie Note', run: runEdit(tieNote) },
    { id: 'note.rest', label: 'Rest', run: runEdit(makeRest) },
    { id: 'note.durShorter', label: 'Beat Duration ÷ 2', run: runEdit(stepDuration(true)) },
    { id: 'note.durLonger', label: 'Beat Duration × 2', run: runEdit(stepDuration(false)) },
    { id: 'note.dot', label: 'Dotted', run: runEdit(toggleDot), checked: () => (cursorBeat()?.dots ?? 0) > 0 },
    {
      id: 'note.triplet',
      label: 'Triplet',
      run: runEdit(toggleTriplet),
      checked: () => cursorBeat()?.tupletNumerator === 3,
    },
    { id: 'note.chord', label: 'Chord…', run: openDialogCommand('chord'), once: true },
    { id: 'note.text', label: 'Text…', run: openDialogCommand('text'), once: true },
    { id: 'note.mixTable', label: 'Mix Table Change (Tempo)…', run: openDialogCommand('tempo'), once: true },
    { id: 'note.semitoneUp', label: 'Up one Semitone', run: runNoteEdit(shiftSemitone(1)) },
    { id: 'note.semitoneDown', label: 'Down one Semitone', run: runNoteEdit(shiftSemitone(-1)) },
    { id: 'note.stringUp', label: 'Shift Up (string above)', run: runNoteEdit(moveNoteToString(1)) },
    { id: 'note.stringDown', label: 'Shift Down (string below)', run: runNoteEdit(moveNoteToString(-1)) },
  ];
}
