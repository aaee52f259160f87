// Where the edit overlays go, from rectangles of the engine's bounds lookup. Pure arithmetic on
// plain rectangles, so it holds for any zoom: the engine's bounds are already scaled.

export interface Rect {
  x: number;
  y: number;
  w: number;
  h: number;
}

/** Size of the cursor box at zoom 1; only the box follows the zoom. */
export const CURSOR_W = 18;
export const CURSOR_H = 16;
/** Fixed margins in pixels: above and below the staves, beside the column, a beat without bounds. */
export const STAFF_MARGIN = 6;
export const COLUMN_MARGIN = 2;
export const NO_BEAT_OFFSET = 12;
export const TAKE_CURSOR_W = 3;

/** The y of a string's line: string 1 (lowest) on the bottom edge, the top string on the top edge. */
export function stringLineY(r: Rect, count: number, string: number): number {
  if (count <= 1) return r.y + r.h / 2;
  return r.y + ((count - string) * r.h) / (count - 1);
}

/** The string whose line is nearest to y; null beyond half a line spacing outside the staff. */
export function stringAtY(r: Rect, count: number, y: number): number | null {
  const spacing = count > 1 ? r.h / (count - 1) : r.h;
  if (y < r.y - spacing / 2 || y > r.y + r.h + spacing / 2) return null;
  // a staff drawn without height has every string on one line
  const line = spacing > 0 ? Math.floor((y - r.y) / spacing + 0.5) : 0;
  return Math.min(count, Math.max(1, count - line));
}

/** The span shared by the column, the bar tint and the take cursor: the track's staves plus margins. */
export function staffSpan(top: Rect, bottom: Rect): { top: number; height: number } {
  const from = top.y - STAFF_MARGIN;
  return { top: from, height: bottom.y + bottom.h + STAFF_MARGIN - from };
}

export interface EditRects {
  cursor: Rect;
  column: Rect;
  bar: Rect;
}

/**
 * The cursor box centred on (beatX, string line), the column through the beat and the tint over
 * the master bar. `beatX` null: the beat has no bounds, so the box stands near the bar's left edge.
 */
export function editRects(
  staves: { top: Rect; bottom: Rect; masterBar: Rect },
  beatX: number | null,
  zoom: number,
  stringCountOfStaff: number,
  string: number,
): EditRects {
  const x = beatX ?? staves.bottom.x + NO_BEAT_OFFSET;
  const w = CURSOR_W * zoom;
  const h = CURSOR_H * zoom;
  const y = stringLineY(staves.bottom, stringCountOfStaff, string);
  const span = staffSpan(staves.top, staves.bottom);
  return {
    cursor: { x: x - w / 2, y: y - h / 2, w, h },
    column: { x: x - w / 2 - COLUMN_MARGIN, y: span.top, w: w + 2 * COLUMN_MARGIN, h: span.height },
    bar: { x: staves.masterBar.x, y: span.top, w: staves.masterBar.w, h: span.height },
  };
}

/** One bar's selection box: bar line to bar line unless the selection starts or ends inside it. */
export function selectionRect(
  staves: { top: Rect; bottom: Rect; masterBar: Rect },
  first: Rect | null,
  last: Rect | null,
): Rect {
  const m = staves.masterBar;
  const left = first ? first.x : m.x;
  const right = last ? last.x + last.w : m.x + m.w;
  const span = staffSpan(staves.top, staves.bottom);
  return { x: left, y: span.top, w: right - left, h: span.height };
}

export interface TakeBeat {
  /** Ticks from the bar's start. */
  start: number;
  duration: number;
  /** The beat's note x on the track's bottom staff, null when it is not drawn. */
  x: number | null;
}

/**
 * The take cursor's x for `into` ticks into a bar of `length` ticks: between the note positions of
 * the sounding beat and the next, else a straight share of the bar's width.
 */
export function takeCursorX(bar: Rect, into: number, length: number, beats: readonly TakeBeat[]): number {
  // an empty pickup bar has no length: the cursor stays on its left edge
  let x = length > 0 ? bar.x + (bar.w * Math.max(0, into)) / length : bar.x;
  const i = beats.findIndex((b) => b.start <= into && into < b.start + b.duration);
  if (i >= 0) {
    const beat = beats[i];
    const x0 = beat.x;
    const x1 = i + 1 < beats.length ? beats[i + 1].x : bar.x + bar.w;
    if (x0 !== null && x1 !== null) x = x0 + ((x1 - x0) * (into - beat.start)) / Math.max(1, beat.duration);
  }
  return x;
}

/** The least scroll that brings a box fully into a viewport (no scroll when it already is). */
export function nearestScroll(view: Rect, box: Rect): { x: number; y: number } {
  const axis = (start: number, size: number, from: number, length: number) => {
    if (from < start) return from;
    if (from + length > start + size) return Math.min(from, from + length - size);
    return start;
  };
  return { x: axis(view.x, view.w, box.x, box.w), y: axis(view.y, view.h, box.y, box.h) };
}
