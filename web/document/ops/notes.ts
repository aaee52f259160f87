// Edit operations on single notes and strings at the cursor.
import { model } from '@coderline/alphatab';
import { articulationFor } from '../drums';
import { openPitch, staffOf, stringCount } from '../model';
import { type EditOp, barLocal, beatAt, fillEmptyBeat, isPercussionAt, noteAtCursor, trackScoped } from './edit';

export const maxFret = 30;
export const maxDrumKey = 127;

function addNote(beat: model.Beat, string: number, fret: number): model.Note {
  const note = new model.Note();
  note.string = string;
  note.fret = fret;
  beat.addNote(note);
  return note;
}

function removeAllNotes(beat: model.Beat): void {
  for (const note of [...beat.notes]) beat.removeNote(note);
}

/**
 * Puts the fret on the cursor string; on a drum track the number is the drum's MIDI key. A number
 * outside 0..30 (0..127 for drums) or a cursor string the track lacks changes nothing.
 */
export function setFret(fret: number): EditOp {
  return barLocal((score, cursor, ctx) => {
    const percussion = isPercussionAt(score, cursor);
    const highest = percussion ? maxDrumKey : maxFret;
    const strings = stringCount(staffOf(score, cursor.track));
    if (!Number.isInteger(fret) || fret < 0 || fret > highest) return cursor;
    if (cursor.string < 1 || cursor.string > strings) return cursor;
    const beat = beatAt(score, cursor)!;
    fillEmptyBeat(beat, ctx);
    const note = noteAtCursor(score, cursor);
    if (percussion) {
      const drum = note ?? addNote(beat, cursor.string, fret);
      drum.percussionArticulation = articulationFor(score.tracks[cursor.track], fret);
      drum.fret = fret;
    } else if (note) {
      // typing over a dead or tied note makes it a plain fretted note; other effects stay
      note.fret = fret;
      note.isDead = false;
      note.isTieDestination = false;
    } else {
      addNote(beat, cursor.string, fret);
    }
    return cursor;
  });
}

export const deleteNote: EditOp = barLocal((score, cursor) => {
  const note = noteAtCursor(score, cursor);
  if (note) beatAt(score, cursor)!.removeNote(note);
  return cursor;
});

export const makeRest: EditOp = barLocal((score, cursor, ctx) => {
  const beat = beatAt(score, cursor)!;
  fillEmptyBeat(beat, ctx);
  removeAllNotes(beat);
  return cursor;
});

/** Moves the cursor note to the neighbouring string at the same pitch; the cursor follows it. */
export function moveNoteToString(step: number): EditOp {
  return trackScoped((score, cursor) => {
    if (isPercussionAt(score, cursor)) return cursor;
    const staff = staffOf(score, cursor.track);
    const note = noteAtCursor(score, cursor);
    const target = cursor.string + step;
    if (!note || target < 1 || target > staff.tuning.length) return cursor;
    if (beatAt(score, cursor)!.notes.some((n) => n.string === target)) return cursor;
    const fret = openPitch(staff, cursor.string) + note.fret - openPitch(staff, target);
    if (fret < 0 || fret > maxFret) return cursor;
    note.string = target;
    note.fret = fret;
    return { ...cursor, string: target };
  });
}

/** Raises or lowers the cursor note a semitone on its string; on drums, steps its articulation. */
export function shiftSemitone(step: number): EditOp {
  return trackScoped((score, cursor) => {
    const note = noteAtCursor(score, cursor);
    if (!note) return cursor;
    if (isPercussionAt(score, cursor)) {
      // the relink gives the note the key of its new articulation
      note.percussionArticulation = Math.max(0, note.percussionArticulation + step);
    } else {
      note.fret = Math.min(maxFret, Math.max(0, note.fret + step));
    }
    return cursor;
  });
}

/** Toggles the tie of the cursor note, or ties a new note to the note on its string before it. */
export const tieNote: EditOp = trackScoped((score, cursor, ctx) => {
  if (isPercussionAt(score, cursor)) return cursor;
  const note = noteAtCursor(score, cursor);
  if (note) {
    note.isTieDestination = !note.isTieDestination;
    return cursor;
  }
  const beat = beatAt(score, cursor)!;
  const before = beat.previousBeat?.notes.find((n) => n.string === cursor.string);
  if (!before) return cursor;
  fillEmptyBeat(beat, ctx);
  addNote(beat, cursor.string, before.fret).isTieDestination = true;
  return cursor;
});

/** Replaces the cursor beat's notes by tied copies of the notes of the beat before. */
export const tieBeat: EditOp = trackScoped((score, cursor, ctx) => {
  if (isPercussionAt(score, cursor)) return cursor;
  const beat = beatAt(score, cursor)!;
  const before = beat.previousBeat;
  if (!before || before.notes.length === 0) return cursor;
  fillEmptyBeat(beat, ctx);
  removeAllNotes(beat);
  for (const n of before.notes) addNote(beat, n.string, n.fret).isTieDestination = true;
  return cursor;
});
