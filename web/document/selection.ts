// A selection of beats on one track, from an anchor to the head where the cursor stands.
import type { model } from '@coderline/alphatab';
import { lastBeatIndex } from './model';

export interface BeatPosition {
  /** Master-bar index. */
  bar: number;
  /** Index into voice 0 of the track's first staff in that bar. */
  beat: number;
}

export interface Selection {
  track: number;
  /** Where the selection began; stays while it is extended. */
  anchor: BeatPosition;
  /** The other end, where the cursor is; may come before the anchor. */
  head: BeatPosition;
}

export const comparePositions = (a: BeatPosition, b: BeatPosition): number => a.bar - b.bar || a.beat - b.beat;

/** The two ends in score order; the anchor comes first when they are equal. */
export function orderedSelection(selection: Selection): { from: BeatPosition; to: BeatPosition } {
  const { anchor, head } = selection;
  return comparePositions(head, anchor) < 0 ? { from: head, to: anchor } : { from: anchor, to: head };
}

/** The first and last selected beat of a bar between the bar of `from` and the bar of `to`. */
export function selectedBeatRange(
  score: model.Score,
  track: number,
  from: BeatPosition,
  to: BeatPosition,
  bar: number,
): [first: number, last: number] {
  const last = lastBeatIndex(score, track, bar);
  return [bar === from.bar ? from.beat : 0, bar === to.bar ? Math.min(to.beat, last) : last];
}

export const isWholeBars = (score: model.Score, track: number, from: BeatPosition, to: BeatPosition): boolean =>
  from.beat === 0 && to.beat >= lastBeatIndex(score, track, to.bar);
