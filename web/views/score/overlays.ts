// The edit state laid over the engine's drawing: cursor box, column, bar tint, selection boxes and
// the take cursor. Placed from the engine's bounds lookup, so moving them never re-renders notation.

import type { AlphaTabApi, model, rendering } from '@coderline/alphatab';
import { editor } from '../../document/editor';
import { beatOf, lastBeatIndex, staffOf, stringCount, voiceOf } from '../../document/model';
import { orderedSelection, selectedBeatRange } from '../../document/selection';
import { ui } from '../../frame/uiStore';
import { playback } from '../playbackSeam';
import {
  type Rect,
  TAKE_CURSOR_W,
  editRects,
  nearestScroll,
  selectionRect,
  staffSpan,
  stringAtY,
  takeCursorX,
  type TakeBeat,
} from './geometry';

type BarBounds = rendering.BarBounds;
type BeatBounds = rendering.BeatBounds;

export interface OverlayElements {
  host: HTMLElement;
  wrap: HTMLElement;
  container: HTMLElement;
  bar: HTMLElement;
  selections: HTMLElement;
  column: HTMLElement;
  cursor: HTMLElement;
  take: HTMLElement;
}

/** What the overlays read of the view. */
export interface OverlayHost {
  engine: AlphaTabApi | null;
  renderedScore: model.Score | null;
  els: OverlayElements | null;
}

const trackOfBarBounds = (b: BarBounds): number | undefined =>
  (b.bar ?? b.beats[0]?.beat.voice.bar)?.staff.track.index;

/** The track's bar bounds in a master bar, top staff first; empty when the bar is not drawn. */
export function barBoundsFor(engine: AlphaTabApi, bar: number, track: number): BarBounds[] {
  const master = engine.boundsLookup?.findMasterBarByIndex(bar);
  if (!master) return [];
  return master.bars
    .filter((b) => trackOfBarBounds(b) === track)
    .sort((a, b) => a.visualBounds.y - b.visualBounds.y || a.visualBounds.x - b.visualBounds.x);
}

/** The beat's bounds on the given staff, else (with `anyStaff`) on the first staff that draws it. */
function beatBoundsOn(engine: AlphaTabApi, beat: model.Beat, staff: BarBounds, anyStaff: boolean): BeatBounds | null {
  const lookup = engine.boundsLookup;
  if (!lookup) return null;
  const onStaff = lookup.findBeats(beat)?.find((b) => b.barBounds === staff);
  return onStaff ?? (anyStaff ? lookup.findBeat(beat) : null);
}

const staffRects = (bounds: BarBounds[]) => ({
  top: bounds[0].visualBounds,
  bottom: bounds[bounds.length - 1].visualBounds,
  masterBar: bounds[bounds.length - 1].masterBarBounds.realBounds,
});

function place(el: HTMLElement, r: Rect): void {
  const s = el.style;
  s.left = `${r.x}px`;
  s.top = `${r.y}px`;
  s.width = `${r.w}px`;
  s.height = `${r.h}px`;
  s.display = 'block';
}

const hide = (...els: HTMLElement[]) => {
  for (const el of els) el.style.display = 'none';
};

/** Scrolls the host by the least amount that shows the element's box (in wrap pixels). */
function scrollIntoView(els: OverlayElements, r: Rect): void {
  const { host, wrap } = els;
  const box = { ...r, x: r.x + wrap.offsetLeft, y: r.y + wrap.offsetTop };
  const view = { x: host.scrollLeft, y: host.scrollTop, w: host.clientWidth, h: host.clientHeight };
  const to = nearestScroll(view, box);
  if (to.x !== view.x) host.scrollLeft = to.x;
  if (to.y !== view.y) host.scrollTop = to.y;
}

export function placeEditOverlays(view: OverlayHost, scroll: boolean): void {
  const { engine, els } = view;
  if (!engine || !els) return;
  const { score, cursor } = editor;
  const drawn = view.renderedScore === score && engine.boundsLookup;
  const bounds = drawn ? barBoundsFor(engine, cursor.bar, cursor.track) : [];
  if (bounds.length === 0) {
    hide(els.cursor, els.column, els.bar);
    return;
  }
  const bottom = bounds[bounds.length - 1];
  const beat = beatOf(score, cursor.track, cursor.bar, cursor.beat);
  const beatX = beat ? (beatBoundsOn(engine, beat, bottom, true)?.onNotesX ?? null) : null;
  const n = stringCount(staffOf(score, cursor.track));
  const rects = editRects(staffRects(bounds), beatX, ui().view.zoom, n, cursor.string);
  place(els.cursor, rects.cursor);
  place(els.column, rects.column);
  place(els.bar, rects.bar);
  if (scroll) scrollIntoView(els, rects.cursor);
  drawSelectionBoxes(view);
}

export function drawSelectionBoxes(view: OverlayHost): void {
  const { engine, els } = view;
  if (!engine || !els) return;
  els.selections.replaceChildren();
  const { selection, score } = editor;
  if (!selection || !engine.boundsLookup) return;
  const { from, to } = orderedSelection(selection);
  for (let bar = from.bar; bar <= to.bar; bar++) {
    const bounds = barBoundsFor(engine, bar, selection.track);
    if (bounds.length === 0) continue;
    const bottom = bounds[bounds.length - 1];
    const [first, last] = selectedBeatRange(score, selection.track, from, to, bar);
    const lastInBar = lastBeatIndex(score, selection.track, bar);
    const edge = (index: number, atEdge: boolean): Rect | null => {
      const beat = atEdge ? undefined : beatOf(score, selection.track, bar, index);
      return beat ? (beatBoundsOn(engine, beat, bottom, false)?.realBounds ?? null) : null;
    };
    const box = document.createElement('div');
    box.className = 'edit-selection';
    place(box, selectionRect(staffRects(bounds), edge(first, first === 0), edge(last, last === lastInBar)));
    els.selections.append(box);
  }
}

export const hideTakeCursor = (view: OverlayHost): void => {
  if (view.els) hide(view.els.take);
};

export function placeTakeCursor(view: OverlayHost, playerTick: number): void {
  const { engine, els } = view;
  if (!engine || !els) return;
  const tick = playback.takeTick(playerTick);
  const { score, cursor } = editor;
  if (tick === null || view.renderedScore !== score || !engine.boundsLookup) return;
  const masters = score.masterBars;
  let i = 0;
  while (i + 1 < masters.length && masters[i + 1].start <= tick) i++;
  const bounds = barBoundsFor(engine, i, cursor.track);
  if (bounds.length === 0) return;
  const bottom = bounds[bounds.length - 1];
  const master = masters[i];
  const beats: TakeBeat[] = voiceOf(score, cursor.track, i).beats.map((b) => ({
    start: b.playbackStart,
    duration: b.playbackDuration,
    x: beatBoundsOn(engine, b, bottom, false)?.onNotesX ?? null,
  }));
  const x = takeCursorX(bottom.masterBarBounds.realBounds, tick - master.start, master.calculateDuration(), beats);
  const span = staffSpan(bounds[0].visualBounds, bottom.visualBounds);
  const r = { x: x - TAKE_CURSOR_W / 2, y: span.top, w: TAKE_CURSOR_W, h: span.height };
  place(els.take, r);
  scrollIntoView(els, r);
}

export interface PointerHit {
  engine: AlphaTabApi;
  beat: model.Beat;
  cursor: { track: number; bar: number; beat: number; string: number };
}

/** The beat and string under the pointer, or null off the drawn beats or while a render is pending. */
export function cursorAtPointer(view: OverlayHost, e: { clientX: number; clientY: number }): PointerHit | null {
  const { engine, els } = view;
  if (!engine || !els || !engine.boundsLookup || view.renderedScore !== editor.score) return null;
  const origin = els.container.getBoundingClientRect();
  const x = e.clientX - origin.left;
  const y = e.clientY - origin.top;
  const beat = engine.boundsLookup.getBeatAtPos(x, y);
  if (!beat) return null;
  const track = beat.voice.bar.staff.track.index;
  const bar = beat.voice.bar.index;
  const n = stringCount(staffOf(editor.score, track));
  const bounds = barBoundsFor(engine, bar, track);
  const onLine = bounds.length > 0 ? stringAtY(bounds[bounds.length - 1].visualBounds, n, y) : null;
  const string = onLine ?? (track === editor.cursor.track ? editor.cursor.string : n);
  return { engine, beat, cursor: { track, bar, beat: beat.index, string } };
}
