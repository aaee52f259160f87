// The edit cursor and the positions it moves to. Pure: nothing here changes a cursor or the score.
import type { model } from '@coderline/alphatab';
import { barFillState, barOf, beatOf, lastBeatIndex, staffOf, stringCount } from './model';

type Score = model.Score;

export interface Cursor {
  track: number;
  bar: number;
  /** Index in voice 0 of the bar of the track's first staff. */
  beat: number;
  /** 1 is the lowest string; the string count is the top tab line. */
  string: number;
}

export const initialCursor: Readonly<Cursor> = { track: 0, bar: 0, beat: 0, string: 1 };

export type StepResult =
  | { kind: 'move'; cursor: Cursor }
  | { kind: 'appendBeat' }
  | { kind: 'appendBar' }
  | { kind: 'none' };

// the lower bound wins, so an empty range gives lo
const limit = (value: number, lo: number, hi: number): number => Math.max(lo, Math.min(value, hi));

export function clampCursor(score: Score, cursor: Cursor): Cursor {
  const track = limit(cursor.track, 0, score.tracks.length - 1);
  const bar = limit(cursor.bar, 0, score.masterBars.length - 1);
  const beats = barOf(score, track, bar)?.voices[0]?.beats.length ?? 0;
  const beat = limit(cursor.beat, 0, beats - 1);
  const string = limit(cursor.string, 1, stringCount(staffOf(score, track)));
  return { track, bar, beat, string };
}

/** What stepping right from the cursor does: move, grow a short bar, add a bar, or nothing. */
export function stepRight(score: Score, cursor: Cursor): StepResult {
  if (cursor.beat < lastBeatIndex(score, cursor.track, cursor.bar)) {
    return { kind: 'move', cursor: { ...cursor, beat: cursor.beat + 1 } };
  }
  const fill = barFillState(barOf(score, cursor.track, cursor.bar));
  if (fill === 'short') return { kind: 'appendBeat' };
  if (cursor.bar < score.masterBars.length - 1) return { kind: 'move', cursor: { ...cursor, bar: cursor.bar + 1, beat: 0 } };
  return fill === 'empty' ? { kind: 'none' } : { kind: 'appendBar' };
}

export function stepLeft(score: Score, cursor: Cursor): Cursor {
  if (cursor.beat > 0) return { ...cursor, beat: cursor.beat - 1 };
  if (cursor.bar > 0) return { ...cursor, bar: cursor.bar - 1, beat: lastBeatIndex(score, cursor.track, cursor.bar - 1) };
  return { ...cursor };
}

export const moveString = (score: Score, cursor: Cursor, delta: number): Cursor =>
  clampCursor(score, { ...cursor, string: cursor.string + delta });

export const barStartCursor = (cursor: Cursor): Cursor => ({ ...cursor, beat: 0 });

export const barEndCursor = (score: Score, cursor: Cursor): Cursor => ({
  ...cursor,
  beat: lastBeatIndex(score, cursor.track, cursor.bar),
});

export const gotoBarCursor = (score: Score, cursor: Cursor, bar: number): Cursor =>
  clampCursor(score, { ...cursor, bar, beat: 0 });

/** The position on another track at the same moment, at the same distance from the top line. */
export function cursorOnTrack(score: Score, cursor: Cursor, trackIndex: number): Cursor {
  const track = limit(trackIndex, 0, score.tracks.length - 1);
  if (track === cursor.track) return cursor;
  const time = beatOf(score, cursor.track, cursor.bar, cursor.beat)?.displayStart ?? 0;
  const beats = barOf(score, track, cursor.bar)?.voices[0]?.beats ?? [];
  let beat = 0;
  beats.forEach((b, i) => {
    if (b.displayStart <= time) beat = i;
  });
  const fromTop = stringCount(staffOf(score, cursor.track)) - cursor.string;
  return clampCursor(score, { track, bar: cursor.bar, beat, string: stringCount(staffOf(score, track)) - fromTop });
}

export const markerBars = (score: Score): number[] =>
  score.masterBars.filter((m) => !!m.section).map((m) => m.index);

export function prevMarkerCursor(score: Score, cursor: Cursor): Cursor {
  const before = markerBars(score).filter((b) => b < cursor.bar);
  return before.length > 0 ? gotoBarCursor(score, cursor, before[before.length - 1]) : cursor;
}

export function nextMarkerCursor(score: Score, cursor: Cursor): Cursor {
  const after = markerBars(score).find((b) => b > cursor.bar);
  return after !== undefined ? gotoBarCursor(score, cursor, after) : cursor;
}
