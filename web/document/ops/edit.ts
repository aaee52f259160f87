// What every edit operation is, and the lookups they share. An operation changes the score in
// place and returns the cursor to show; the editor store records undo, relinks, clamps the cursor
// and notifies around it, so an operation does none of that and may leave the model unlinked.
import type { model } from '@coderline/alphatab';
import type { Cursor } from '../cursor';
import { beatOf, staffOf } from '../model';

export interface EditContext {
  /** The input duration: what an empty placeholder becomes when an operation writes into it. */
  duration: model.Duration;
}

export interface EditOp {
  (score: model.Score, cursor: Cursor, ctx: EditContext): Cursor;
  /** "track": changes nothing outside the cursor's track (one-track undo step and relink). */
  scope?: 'track';
  /** Changes what the first bar shows, or bars before the cursor's: the score is laid out again from its start. */
  header?: boolean;
  /**
   * Changes only the beats and notes of the cursor's bar in the cursor's track (and of the bar of
   * the cursor it returns): the bars it touched are then known without reading the whole score.
   */
  local?: boolean;
}

/** Marks the operation as changing only the cursor's bar of the cursor's track, and returns it. */
export function barLocal<T extends EditOp>(op: T): T {
  op.scope = 'track';
  op.local = true;
  return op;
}

/** Marks the operation as changing the cursor's track only, and returns it. */
export function trackScoped<T extends EditOp>(op: T): T {
  op.scope = 'track';
  return op;
}

export const beatAt = (score: model.Score, cursor: Cursor): model.Beat | undefined =>
  beatOf(score, cursor.track, cursor.bar, cursor.beat);

export const isPercussionAt = (score: model.Score, cursor: Cursor): boolean => staffOf(score, cursor.track).isPercussion;

export const noteAtCursor = (score: model.Score, cursor: Cursor): model.Note | undefined =>
  beatAt(score, cursor)?.notes.find((n) => n.string === cursor.string);

/** An empty placeholder becomes a beat of the input duration; any other beat stays as it is. */
export function fillEmptyBeat(beat: model.Beat, ctx: EditContext): void {
  if (!beat.isEmpty) return;
  beat.isEmpty = false;
  beat.duration = ctx.duration;
}
