// Edit operations on the rhythm of the cursor beat and on the beats of the cursor's bar.
import { model } from '@coderline/alphatab';
import type { Cursor } from '../cursor';
import { cloneBar } from '../engine';
import { emptyBeat, lastBeatIndex, restLike, voiceOf } from '../model';
import { type EditContext, type EditOp, barLocal, beatAt, fillEmptyBeat, trackScoped } from './edit';
import { deleteNote } from './notes';

const { Duration } = model;

export const durationLadder: readonly model.Duration[] = [
  Duration.Whole, Duration.Half, Duration.Quarter, Duration.Eighth,
  Duration.Sixteenth, Duration.ThirtySecond, Duration.SixtyFourth,
];

const cursorVoice = (score: model.Score, cursor: Cursor): model.Voice => voiceOf(score, cursor.track, cursor.bar);

/** Sets the input duration and the cursor beat's; a placeholder stays a placeholder. */
export function setDuration(duration: model.Duration): EditOp {
  return trackScoped((score, cursor, ctx) => {
    ctx.duration = duration;
    beatAt(score, cursor)!.duration = duration;
    return cursor;
  });
}

/** One step shorter (true) or longer along the ladder; the result becomes the input duration. */
export function stepDuration(shorter: boolean): EditOp {
  return trackScoped((score, cursor, ctx) => {
    const beat = beatAt(score, cursor)!;
    const at = durationLadder.indexOf(beat.duration);
    const from = at < 0 ? durationLadder.indexOf(Duration.Quarter) : at;
    const to = Math.min(durationLadder.length - 1, Math.max(0, from + (shorter ? 1 : -1)));
    beat.duration = durationLadder[to];
    ctx.duration = durationLadder[to];
    return cursor;
  });
}

export const toggleDot: EditOp = trackScoped((score, cursor) => {
  const beat = beatAt(score, cursor)!;
  beat.dots = beat.dots === 0 ? 1 : 0;
  return cursor;
});

export const toggleTriplet: EditOp = trackScoped((score, cursor) => {
  const beat = beatAt(score, cursor)!;
  const triplet = beat.tupletNumerator === 3 && beat.tupletDenominator === 2;
  beat.tupletNumerator = triplet ? -1 : 3;
  beat.tupletDenominator = triplet ? -1 : 2;
  return cursor;
});

/** A rest like the cursor beat before it; the cursor then stands on the rest. */
export const insertBeat: EditOp = trackScoped((score, cursor, ctx) => {
  const beat = beatAt(score, cursor)!;
  if (beat.isEmpty) {
    fillEmptyBeat(beat, ctx);
    return cursor;
  }
  cursorVoice(score, cursor).beats.splice(cursor.beat, 0, restLike(beat));
  return cursor;
});

function removeCursorBeat(score: model.Score, cursor: Cursor, ctx: EditContext): Cursor {
  const beats = cursorVoice(score, cursor).beats;
  beats.splice(cursor.beat, 1);
  if (beats.length === 0) beats.push(emptyBeat(ctx.duration));
  return { ...cursor, beat: Math.min(cursor.beat, beats.length - 1) };
}

export const deleteBeat: EditOp = trackScoped(removeCursorBeat);

/** Removes the note on the cursor string; a rest or placeholder beat goes as a whole. */
export const deleteNoteOrBeat: EditOp = trackScoped((score, cursor, ctx) => {
  const beat = beatAt(score, cursor)!;
  if (beat.isEmpty || beat.notes.length === 0) return removeCursorBeat(score, cursor, ctx);
  return deleteNote(score, cursor, ctx);
});

export const backspaceBeat: EditOp = trackScoped((score, cursor, ctx) => {
  removeCursorBeat(score, cursor, ctx);
  if (cursor.beat > 0) return { ...cursor, beat: cursor.beat - 1 };
  if (cursor.bar > 0) {
    return { ...cursor, bar: cursor.bar - 1, beat: lastBeatIndex(score, cursor.track, cursor.bar - 1) };
  }
  return { ...cursor, beat: 0 };
});

/** A rest like the bar's last beat at the end of the bar, with the cursor on it. */
export const appendBeat: EditOp = barLocal((score, cursor) => {
  const beats = cursorVoice(score, cursor).beats;
  beats.push(restLike(beats[beats.length - 1]));
  return { ...cursor, beat: beats.length - 1 };
});

/** A full copy of the cursor beat, effects and all, at the end of the bar, with the cursor on it. */
export const copyBeatToEnd: EditOp = trackScoped((score, cursor) => {
  const copy = cloneBar(score, cursor.track, cursor.bar).voices[0].beats[cursor.beat];
  const beats = cursorVoice(score, cursor).beats;
  beats.push(copy);
  return { ...cursor, beat: beats.length - 1 };
});
