// Re-renders after an edit that lay out only the systems whose drawing can have changed.
//
// The page layout's own render from a changed bar lays out every system from the changed one to
// the end of the score, and the page then draws every visible system again: on a long score a
// typed fret cost a layout of the whole rest of the score. Here a render from a changed bar finds
// which bars changed since the last layout (a fingerprint of each bar's model), lays out again only
// the systems holding them or a neighbour of them, and keeps the other systems, moved up or down
// when a system above changed its height. Whenever that could differ from a full layout (the line
// breaks move, bars were added or removed, the score's header, tracks or staves changed, a tie or
// slur reaches into a changed system from another system, rests are grouped over bars) the
// engine's own render runs instead, or a full layout.
import * as alphaTab from '@coderline/alphatab';

type Model = { id?: number };
type Track = alphaTab.model.Track;

interface BarRenderer {
  staff: { staffId: string; system: System };
}
interface MasterBarRenderers {
  renderers: BarRenderer[];
}
interface System {
  index: number;
  x: number;
  y: number;
  height: number;
  isFull: boolean;
  isLast: boolean;
  minDuration: number;
  masterBarsRenderers: MasterBarRenderers[];
  readonly firstBarIndex: number;
  readonly lastBarIndex: number;
  buildBoundingsLookup(cx: number, cy: number): void;
}
interface TieLike {
  renderer: BarRenderer;
}
interface PartialArgs {
  y: number;
  totalHeight: number;
}
interface Hints {
  firstChangedMasterBar?: number;
  reuseViewport?: boolean;
}
interface Memo {
  tracks: Track[];
  header: string;
  bars: string[];
  /** Ties and slurs drawn over more than one system: the systems they start and end in. */
  slurs: { start: System; end: System | null }[];
}
interface PageLayout {
  renderer: {
    tracks: Track[];
    score: alphaTab.model.Score;
    settings: alphaTab.Settings;
    boundsLookup: alphaTab.rendering.BoundsLookup | null;
  };
  _systems: System[];
  _allMasterBarRenderers: MasterBarRenderers[];
  _barsFromPreviousSystem: MasterBarRenderers[];
  _preSystemPartialIds: string[];
  _systemPartialIds: string[];
  _barRendererLookup: Map<string, Map<number, unknown>>;
  _reuseViewPort: boolean;
  slurRegistry: { _staffLookup: Map<string, { startedSlurs: Map<string, { startGlyph: TieLike; endGlyph?: TieLike }> }> };
  multiBarRestInfo: Map<number, number[]> | null;
  firstBarIndex: number;
  lastBarIndex: number;
  height: number;
  pagePadding: number[];
  _createStaffSystem(firstBar: number, lastBar: number): System;
  _fitSystem(system: System): void;
  _paintSystem(system: System, totalHeight: number): number;
  getExistingPartialArgs(id: string): PartialArgs | undefined;
  reregisterPartial(id: string): void;
  registerBarRenderer(key: string, renderer: BarRenderer): void;
  layoutAndRenderBottomScoreInfo(y: number): number;
  _layoutAndRenderAnnotation(y: number): number;
  doLayoutAndRender(hints: Hints | undefined): void;
  doUpdateForBars(hints: Hints): boolean;
  __reuse?: Memo;
}

// Model objects stand in a fingerprint by identity: a bar put back by an undo is a new bar even
// when it reads the same, and the old layout's renderers would point at the old one.
const graphTypes = new Set<unknown>([
  alphaTab.model.Score, alphaTab.model.Track, alphaTab.model.Staff, alphaTab.model.MasterBar,
  alphaTab.model.Bar, alphaTab.model.Voice, alphaTab.model.Beat, alphaTab.model.Note,
]);
const serials = new WeakMap<object, number>();
let nextSerial = 1;
// The header's print names no model object: a track put back by an undo reads the same.
let byIdentity = true;
function serial(o: object): number | string {
  if (!byIdentity) return '';
  let s = serials.get(o);
  if (s === undefined) serials.set(o, (s = nextSerial++));
  return s;
}

/** Every value an object holds, with model objects it refers to as their identity. */
function fields(o: object, out: string[], skip: readonly string[] = [], depth = 0): void {
  for (const key of Object.keys(o)) {
    if (skip.includes(key)) continue;
    out.push(key);
    value((o as Record<string, unknown>)[key], out, depth);
  }
}
function value(v: unknown, out: string[], depth: number): void {
  if (v === null || typeof v !== 'object') {
    if (typeof v !== 'function') out.push(String(v));
    return;
  }
  if (graphTypes.has(v.constructor)) out.push(`#${serial(v)}`);
  else if (depth > 6) out.push('…');
  else if (Array.isArray(v) || v instanceof Set) {
    out.push('[');
    for (const item of v) value(item, out, depth + 1);
    out.push(']');
  } else if (v instanceof Map) {
    out.push('{');
    for (const [k, item] of v) {
      value(k, out, depth + 1);
      value(item, out, depth + 1);
    }
    out.push('}');
  } else {
    out.push('(');
    fields(v, out, [], depth + 1);
    out.push(')');
  }
}

/** What the layout outside the systems depends on: the header, the tracks and staves shown. */
function headerPrint(tracks: Track[]): string {
  const out: string[] = [];
  const score = tracks[0].score;
  byIdentity = false;
  try {
    fields(score, out, ['masterBars', 'tracks']);
    out.push(String(score.masterBars.length));
    for (const track of tracks) {
      fields(track, out);
      for (const staff of track.staves) fields(staff, out, ['bars']);
    }
  } finally {
    byIdentity = true;
  }
  return out.join('\u0001');
}

/** Per master bar: the master bar and the bars of the shown tracks, with all they hold. */
function barPrints(tracks: Track[]): string[] {
  const score = tracks[0].score;
  return score.masterBars.map((masterBar, i) => {
    const out: string[] = [`#${serial(masterBar)}`];
    fields(masterBar, out);
    for (const track of tracks)
      for (const staff of track.staves) {
        const bar = staff.bars[i];
        if (!bar) {
          out.push('-');
          continue;
        }
        out.push(`#${serial(bar)}`);
        fields(bar, out);
        for (const voice of bar.voices) {
          out.push(`#${serial(voice)}`);
          fields(voice, out);
          for (const beat of voice.beats) {
            out.push(`#${serial(beat)}`);
            fields(beat, out);
            for (const note of beat.notes) {
              out.push(`#${serial(note)}`);
              fields(note, out);
            }
          }
        }
      }
    return out.join('\u0001');
  });
}

function startedSlurs(layout: PageLayout): Memo['slurs'] {
  const spans: Memo['slurs'] = [];
  for (const staff of layout.slurRegistry._staffLookup.values())
    for (const { startGlyph, endGlyph } of staff.startedSlurs.values())
      spans.push({ start: startGlyph.renderer.staff.system, end: endGlyph?.renderer.staff.system ?? null });
  return spans;
}

/** Remembers what the current systems were laid out from. */
function remember(layout: PageLayout, header: string, bars: string[], kept: Memo['slurs']): void {
  const shown = new Set(layout._systems);
  layout.__reuse = {
    tracks: [...layout.renderer.tracks],
    header,
    bars,
    slurs: [...kept.filter((s) => shown.has(s.start)), ...startedSlurs(layout)],
  };
}

const freshBounds = (layout: PageLayout) => (layout.renderer.boundsLookup = new alphaTab.rendering.BoundsLookup());

type Outcome = 'done' | 'full' | { engineFrom: number };

/** What the last render from a changed bar did, for the tests. */
export const lastUpdate = { outcome: '' as 'kept' | 'full' | 'engine' | '', relaid: 0 };

/**
 * Lays out again only the systems whose bars changed, when the line breaks stay; otherwise says
 * which render must run instead. Nothing of the layout changes before that is certain, except
 * what the render asked for replaces anyway.
 */
function reuseSystems(layout: PageLayout, hints: Hints, header: string, bars: string[]): Outcome {
  const memo = layout.__reuse;
  const from = hints.firstChangedMasterBar ?? 0;
  if (!memo) return from === 0 ? 'full' : { engineFrom: from };
  const { tracks } = layout.renderer;
  // the header, tuning and chord partials are only made by a full layout
  if (memo.header !== header) return 'full';
  if (
    memo.tracks.length !== tracks.length ||
    memo.tracks.some((t, i) => t !== tracks[i]) ||
    memo.bars.length !== bars.length ||
    layout.multiBarRestInfo ||
    layout._barsFromPreviousSystem.length > 0 ||
    !layout.renderer.settings.core.enableLazyLoading
  )
    return { engineFrom: from };
  const systems = layout._systems;
  const changed: number[] = [];
  for (let i = 0; i < bars.length; i++) if (bars[i] !== memo.bars[i]) changed.push(i);
  // a bar's drawing also depends on its neighbours (ties, key and time signature changes, effect
  // lines that continue), so a system is laid out again when a bar beside it changed
  const dirty = systems.map((s) => changed.some((b) => b >= s.firstBarIndex - 1 && b <= s.lastBarIndex + 1));
  const firstDirty = dirty.indexOf(true);
  const engineFrom = { engineFrom: Math.min(from, firstDirty >= 0 ? systems[firstDirty].firstBarIndex : from) };
  // a system crossed by a tie or slur from another system is laid out with that one's glyphs
  for (const { start, end } of memo.slurs) {
    const a = systems.indexOf(start);
    const b = end ? systems.indexOf(end) : systems.length - 1;
    if (a < 0 || dirty.some((d, j) => d && j >= a && j <= (b < 0 ? systems.length - 1 : b))) return engineFrom;
  }
  // Systems are laid out again in runs, as the full layout makes them: a bar that did not fit at
  // the end of a system starts the next one as it was laid out there, spaced by the shortest note
  // of that system. A run starts from the bar its system took over from the system before, and
  // goes on while the next system would take over a bar spaced differently than before.
  const relaid = new Map<number, System>();
  const breaksMoved = () => {
    layout._systems = systems;
    layout._barsFromPreviousSystem = [];
    layout.slurRegistry._staffLookup.clear();
    return engineFrom;
  };
  const lay = (j: number): System => {
    layout._systems = systems.slice(0, j);
    return layout._createStaffSystem(systems[j].firstBarIndex, layout.lastBarIndex);
  };
  for (let j = 0; j < systems.length; j++) {
    if (!dirty[j]) continue;
    layout._barsFromPreviousSystem = [];
    if (j > 0 && lay(j - 1).lastBarIndex !== systems[j - 1].lastBarIndex) return breaksMoved();
    for (; j < systems.length; j++) {
      const old = systems[j];
      const system = lay(j);
      const same =
        system.firstBarIndex === old.firstBarIndex &&
        system.lastBarIndex === old.lastBarIndex &&
        system.isFull === old.isFull &&
        system.isLast === old.isLast;
      if (!same || startedSlurs(layout).length > 0) return breaksMoved();
      relaid.set(j, system);
      if (j + 1 < systems.length && !dirty[j + 1] && system.minDuration === old.minDuration) break;
    }
  }
  layout._systems = systems;
  layout._barsFromPreviousSystem = [];
  lastUpdate.relaid = relaid.size;
  // From here on the outcome is certain.
  const next = systems.map((s, j) => relaid.get(j) ?? s);
  const oldIds = layout._systemPartialIds;
  layout._systems = next;
  layout._allMasterBarRenderers = next.flatMap((s) => s.masterBarsRenderers);
  // every bar to the renderer that now shows it, as a full layout leaves it
  layout._barRendererLookup.clear();
  for (const s of next) for (const m of s.masterBarsRenderers) for (const r of m.renderers) layout.registerBarRenderer(r.staff.staffId, r);
  freshBounds(layout);
  layout._reuseViewPort = hints.reuseViewport ?? false;
  for (const id of layout._preSystemPartialIds) layout.reregisterPartial(id);
  const scale = layout.renderer.settings.display.scale;
  let y = systems[0].y;
  layout._systemPartialIds = [];
  next.forEach((system, j) => {
    system.y = y;
    if (relaid.has(j)) {
      system.x = layout.pagePadding[0];
      layout._fitSystem(system);
      y += layout._paintSystem(system, y);
      return;
    }
    // a kept system keeps its drawing and moves; its partial draws relative to its own top
    system.buildBoundingsLookup(0, 0);
    const id = oldIds[j];
    const args = layout.getExistingPartialArgs(id);
    if (args) {
      args.y = y * scale;
      args.totalHeight = y * scale;
    }
    layout.reregisterPartial(id);
    layout._systemPartialIds.push(id);
    y += Math.floor(system.height);
  });
  y = layout.layoutAndRenderBottomScoreInfo(y);
  y = layout._layoutAndRenderAnnotation(y);
  layout.height = (y + layout.pagePadding[3]) * scale;
  return 'done';
}

function vertical(mode: alphaTab.LayoutMode): { prototype: object } | null {
  const engines = (alphaTab.Environment as unknown as { layoutEngines?: Map<number, { createLayout(r: unknown): object }> })
    .layoutEngines;
  const layout = engines?.get(mode)?.createLayout({});
  let proto = layout ? Object.getPrototypeOf(layout) : null;
  while (proto && !Object.prototype.hasOwnProperty.call(proto, 'doUpdateForBars')) proto = Object.getPrototypeOf(proto);
  return proto ? { prototype: proto } : null;
}

export function patchSystemReuse(): void {
  const page = vertical(alphaTab.LayoutMode.Page);
  if (!page) return;
  const proto = page.prototype as PageLayout;
  const update = proto.doUpdateForBars;
  const layoutAll = proto.doLayoutAndRender;
  proto.doLayoutAndRender = function (this: PageLayout, hints: Hints | undefined) {
    layoutAll.call(this, hints);
    remember(this, headerPrint(this.renderer.tracks), barPrints(this.renderer.tracks), []);
  };
  proto.doUpdateForBars = function (this: PageLayout, hints: Hints) {
    const header = headerPrint(this.renderer.tracks);
    const bars = barPrints(this.renderer.tracks);
    const kept = this.__reuse?.slurs ?? [];
    lastUpdate.relaid = 0;
    const outcome = reuseSystems(this, hints, header, bars);
    lastUpdate.outcome = outcome === 'done' ? 'kept' : outcome === 'full' ? 'full' : 'engine';
    if (outcome === 'done') {
      remember(this, header, bars, kept);
      return true;
    }
    // The render goes on to a full layout when this answers false; the renderer kept its bounds
    // lookup for a partial render, which the full layout would add a second copy of the score to.
    if (outcome === 'full' || !update.call(this, { ...hints, firstChangedMasterBar: outcome.engineFrom })) {
      freshBounds(this);
      return false;
    }
    remember(this, header, bars, kept);
    return true;
  };
  // The horizontal layout has no partial render: it lays out in full, into a fresh lookup.
  const horizontal = vertical(alphaTab.LayoutMode.Horizontal)?.prototype as PageLayout | undefined;
  if (horizontal) {
    const noUpdate = horizontal.doUpdateForBars;
    horizontal.doUpdateForBars = function (this: PageLayout, hints: Hints) {
      const updated = noUpdate.call(this, hints);
      if (!updated) freshBounds(this);
      return updated;
    };
  }
}

interface Placeholder extends HTMLElement {
  layoutResultId?: string;
  renderedResultId?: string;
  resultState?: number;
  renderedResult?: Element[];
}
interface UiFacade {
  _api: { canvasElement: { element: HTMLElement } };
  _totalResultCount: number;
  beginAppendRenderResults(result: { id: string; reuseViewport: boolean } | null): void;
}

/**
 * The page draws a partial again whenever a render lists it, also one that a render kept as it
 * was and only moved. A placeholder that is given the same partial again keeps its drawing.
 */
export function keepKeptPartialsDrawn(api: alphaTab.AlphaTabApi): void {
  const proto = Object.getPrototypeOf((api as unknown as { uiFacade: object }).uiFacade) as UiFacade & { __keeps?: true };
  if (!proto?.beginAppendRenderResults || proto.__keeps) return;
  proto.__keeps = true;
  const append = proto.beginAppendRenderResults;
  proto.beginAppendRenderResults = function (this: UiFacade, result) {
    const holder = this._api.canvasElement.element;
    const placeholder =
      result?.reuseViewport && this._totalResultCount < holder.childElementCount
        ? (holder.childNodes.item(this._totalResultCount) as Placeholder)
        : null;
    const drawn =
      placeholder && placeholder.layoutResultId === result!.id && placeholder.renderedResultId === result!.id
        ? { state: placeholder.resultState, result: placeholder.renderedResult }
        : null;
    append.call(this, result);
    if (placeholder && drawn) {
      placeholder.resultState = drawn.state;
      placeholder.renderedResultId = result!.id;
      placeholder.renderedResult = drawn.result;
    }
  };
}
