// What the track panel shows, worked out apart from the drawing: the bar overview's fill states
// and markers, where a click in the overview puts the cursor, and when the overview scrolls.

import { model } from '@coderline/alphatab';
import type { Cursor } from '../../document/cursor';
import { barFillState, type FillState } from '../../document/model';

/**
 * A bar as the overview shows it: one holding only rests that fill it is as good as empty; rests
 * that leave it too short or too long are still worth flagging.
 */
export function cellFill(bar: model.Bar): FillState {
  const state = barFillState(bar);
  const voice = bar.voices[0];
  const silent = !voice || voice.beats.every((b) => b.isEmpty || b.isRest);
  return silent && state !== 'short' && state !== 'over' ? 'empty' : state;
}

/** The fill state of every bar of every track's first staff, tracks in order. */
export const fillTable = (score: model.Score): FillState[][] =>
  score.tracks.map((track) => track.staves[0].bars.map(cellFill));

/** Bars per run of the overview: a run is drawn again only when something in it changes. */
export const RUN_BARS = 32;

/**
 * The values cut into runs of `RUN_BARS`, each run the one of `before` where it holds the same
 * values: a run kept as it was tells the view that nothing in it needs drawing again.
 */
export function runsOf<T>(values: readonly T[], before: readonly (readonly T[])[] = []): (readonly T[])[] {
  const runs: (readonly T[])[] = [];
  for (let start = 0; start < values.length; start += RUN_BARS) {
    const run = values.slice(start, start + RUN_BARS);
    const old = before[runs.length];
    runs.push(old && old.length === run.length && old.every((v, i) => v === run[i]) ? old : run);
  }
  return runs;
}

export interface MarkerEntry {
  bar: number;
  text: string;
  /** Bars up to the next marker, or to the end of the score. */
  span: number;
}

/** One entry per master bar with a section, in bar order. */
export function markerList(score: model.Score): MarkerEntry[] {
  const marked = score.masterBars.filter((m) => m.section);
  return marked.map((m, i) => {
    const section = m.section!;
    const next = marked[i + 1]?.index ?? score.masterBars.length;
    return { bar: m.index, text: section.text || section.marker || '•', span: next - m.index };
  });
}

/**
 * Where a click on a cell puts the cursor: the bar's first beat, on the cursor's string on its own
 * track, else on the cell track's top string.
 */
export function cellCursor(score: model.Score, cursor: Cursor, track: number, bar: number): Cursor {
  const strings = score.tracks[track]?.staves[0]?.tuning.length ?? 0;
  return { track, bar, beat: 0, string: track === cursor.track ? cursor.string : strings || 1 };
}

/**
 * The overview's new scroll position when the followed bar at `x` (cell width `cell`) is not
 * wholly inside the visible part of the grid, `visible` pixels wide from `scroll`; else null.
 */
export function followScroll(scroll: number, x: number, cell: number, visible: number): number | null {
  if (x >= scroll && x + cell <= scroll + visible) return null;
  return Math.max(0, x - visible / 3);
}

export const cellTitle = (track: number, bar: number, fill: FillState): string =>
  `Track ${track + 1}, bar ${bar + 1}${fill === 'short' ? ' - too short' : fill === 'over' ? ' - too long' : ''}`;

export const panTitle = (balance: number): string => `Pan ${balance - 8}`;

export const trackLabel = (track: model.Track): string => track.name || `Track ${track.index + 1}`;
