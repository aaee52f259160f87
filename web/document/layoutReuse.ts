// Re-renders after an edit that lay out only the systems whose drawing can have changed.
//
// The page layout's own render from a changed bar lays out every system from the changed one to
// the end of the score, and the page then draws every visible system again: on a long score a
// typed fret cost a layout of the whole rest of the score. Here a render from a changed bar finds
// which bars changed since the last layout (a print of each bar's model), lays out again only the
// systems holding them or a neighbour of them, and keeps the other systems with their drawing,
// moved up or down when a system above changed its height. Each system is laid out from the same
// state a full layout would lay it out from, so the result is the full layout's. When the line
// breaks move, the systems from the first changed one on are laid out again until the breaks meet
// the old ones in the same places, and the systems after that stay; when the header, the tracks'
// or staves' settings change or rests are grouped over bars, the layout is a full one.
import * as alphaTab from '@coderline/alphatab';
import { changesSince, changeStamp, checkPrints, printFaults } from './changeLog';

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
  allStaves: { staffId: string }[];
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
  header: number;
  bars: Float64Array;
  /** Where the score's change log stood when `bars` were printed. */
  stamp: number;
  /** The first and last bar index of each system as laid out (the bars' indexes move when bars are inserted). */
  ranges: [number, number][];
  /** Ties and slurs drawn over more than one system. */
  slurs: Slur[];
  /** The scale the systems' bounds were made at. */
  scale: number;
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
  _layoutAndRenderScore(y: number, firstBar: number): number;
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

// A bar's print is a 64-bit hash of everything its model objects hold, read field by field, so
// that no edit needs to say what it changed. Model objects they refer to stand in it by identity:
// a bar put back by an undo is a new bar even when it reads the same, and the old layout's
// renderers would point at the old one.
const graphTypes = new Set<unknown>([
  alphaTab.model.Score, alphaTab.model.Track, alphaTab.model.Staff, alphaTab.model.MasterBar,
  alphaTab.model.Bar, alphaTab.model.Voice, alphaTab.model.Beat, alphaTab.model.Note,
]);
const serials = new WeakMap<object, number>();
let nextSerial = 1;
// The header's print names no model object: a track put back by an undo reads the same.
let byIdentity = true;
// The undo history's prints name a model object by its id, as the engine's serialised form does.
let byId = false;
// the hash's two halves, shared with the generated field readers below
const h = new Int32Array(2);
function mix(x: number): void {
  const a = Math.imul(h[0] ^ x, 0x9e3779b1);
  h[0] = a ^ (a >>> 15);
  const b = Math.imul(h[1] + x, 0x85ebca77);
  h[1] = b ^ (b >>> 13);
}
const float = new Float64Array(1);
const floatWords = new Int32Array(float.buffer);

/** What names a model object in a print, by the print's rule: its serial, its id, or nothing. */
function serialOf(v: object): number {
  if (byId) {
    const id = (v as { id?: unknown }).id;
    return typeof id === 'number' ? id + 1 : 0;
  }
  if (!byIdentity) return 0;
  let s = serials.get(v) ?? 0;
  if (s === 0) serials.set(v, (s = nextSerial++));
  return s;
}

function hashValue(v: unknown, depth: number): void {
  switch (typeof v) {
    case 'number':
      if ((v | 0) === v) mix(v);
      else {
        float[0] = v;
        mix(floatWords[0]);
        mix(floatWords[1]);
      }
      return;
    case 'boolean':
      mix(v ? 0x51 : 0x52);
      return;
    case 'string':
      mix(0x53 + v.length);
      for (let i = 0; i < v.length; i++) mix(v.charCodeAt(i));
      return;
    case 'undefined':
      mix(0x54);
      return;
    case 'object':
      break;
    default:
      return; // functions, symbols
  }
  if (v === null) mix(0x55);
  else if (graphTypes.has(v.constructor)) mix(0x56 + serialOf(v));
  else if (depth > 6) mix(0x57);
  else if (ArrayBuffer.isView(v) || v instanceof ArrayBuffer) mix(v.byteLength); // audio of a backing track
  else if (Array.isArray(v)) {
    // indexes and forEach, not iterators: each step of an iterator is an object for the collector
    mix(0x58);
    for (let i = 0; i < v.length; i++) hashValue(v[i], depth + 1);
    mix(0x59);
  } else if (v instanceof Set) {
    mix(0x58);
    v.forEach((item) => hashValue(item, depth + 1));
    mix(0x59);
  } else if (v instanceof Map) {
    mix(0x5a);
    v.forEach((item, k) => {
      hashValue(k, depth + 1);
      hashValue(item, depth + 1);
    });
    mix(0x5b);
  } else if (v instanceof alphaTab.model.RepeatGroup) hashRepeatGroup(v);
  else hashFields(v, depth + 1);
}

/**
 * A master bar's repeat group without its list of master bars: every bar of a long score without
 * repeats is in one group, so each print read the whole score. What a bar's drawing takes from
 * its group is where the group closes (alternate endings); the group is made again from the bars'
 * own repeat marks at every relink.
 */
function hashRepeatGroup(group: alphaTab.model.RepeatGroup): void {
  mix(0x5e);
  hashValue(group.opening, 0);
  hashValue(group.closings, 0);
  hashValue(group.isClosed, 0);
  mix(0x5f);
}

/** Every value an object holds, with model objects it refers to as their identity. */
function hashFields(o: object, depth = 0, skip?: string): void {
  mix(0x5c);
  for (const key in o) if (key !== skip) hashValue((o as Record<string, unknown>)[key], depth);
  mix(0x5d);
}

// Lookups the engine derives from a beat's notes and a voice's beats: both prints read what they
// are made from anyway. The undo history's print also leaves out what the serialised form does
// not hold and the engine derives in a way that depends on the path (which of equal bend points
// is the highest, a grace group's id made before the beats' times), so that a bar put back by an
// undo prints as saved: a master bar's repeat group, a note's highest bend point, a beat's grace
// group.
const derivedLookups = ['noteStringLookup', 'noteValueLookup', '_beatLookup'];
const unserialised = new Set([...derivedLookups, 'repeatGroup', 'maxBendPoint', 'graceGroup']);
const derived = new Set(derivedLookups);

// `hashFields` of a bar, voice, beat, note or master bar, the same print several times as quick:
// a reader made for the class reads each field by name. Numbers are mixed where they are read:
// handed on to a function, a field holding a fraction would be a new number object on every read.
// The code for a field is kept short, as the engine does not optimise a long function. The
// engine sets every field of these classes in their constructors, so the first object's keys are
// those of all of them.
type FieldsReader = (o: object, value: (v: unknown, depth: number) => void) => void;
const readers = [new Map<unknown, FieldsReader>(), new Map<unknown, FieldsReader>()];

function fieldsReader(o: object, skipped: Set<string>): FieldsReader {
  const reads = Object.keys(o)
    .filter((key) => !skipped.has(key))
    .map(
      (key) =>
        `v = o[${JSON.stringify(key)}]; if (typeof v === 'number') { if ((v | 0) === v) mix(v); ` +
        `else { float[0] = v; mix(words[0]); mix(words[1]); } } else value(v, 0);`,
    );
  const body = ['let v;', 'mix(0x5c);', ...reads, 'mix(0x5d);'];
  const make = new Function('float', 'words', 'mix', `return function (o, value) {\n${body.join('\n')}\n};`);
  return make(float, floatWords, mix) as FieldsReader;
}
function hashModelFields(o: object, forHistory = false): void {
  const known = readers[forHistory ? 1 : 0];
  let reader = known.get(o.constructor);
  if (!reader) known.set(o.constructor, (reader = fieldsReader(o, forHistory ? unserialised : derived)));
  reader(o, hashValue);
}

// A print is a number, 53 bits of the hash: a string for each print of each bar on every edit
// was garbage for the collector.
function takeHash(): number {
  const print = (h[0] & 0x1fffff) * 0x100000000 + (h[1] >>> 0);
  h[0] = h[1] = 0;
  return print;
}

/** What the layout outside the systems depends on: the header, the tracks and staves shown. */
function headerPrint(tracks: Track[]): number {
  const score = tracks[0].score;
  byIdentity = false;
  try {
    // the score's own fields; its bars and tracks come below, its repeat groups (internal, "_")
    // follow the bars
    for (const key in score)
      if (key !== 'masterBars' && key !== 'tracks' && !key.startsWith('_')) hashValue((score as unknown as Record<string, unknown>)[key], 0);
    for (const track of tracks) {
      hashFields(track);
      for (const staff of track.staves) hashFields(staff, 0, 'bars');
    }
  } finally {
    byIdentity = true;
  }
  return takeHash();
}

/** The master bar and the bars of the shown tracks, with all they hold. */
function barPrint(tracks: Track[], i: number): number {
  const masterBar = tracks[0].score.masterBars[i];
  hashValue(masterBar, 0);
  hashModelFields(masterBar);
  for (const track of tracks)
    for (const staff of track.staves) {
      const bar = staff.bars[i];
      hashValue(bar, 0);
      if (!bar) continue;
      hashModelFields(bar);
      for (const voice of bar.voices) {
        hashValue(voice, 0);
        hashModelFields(voice);
        for (const beat of voice.beats) {
          hashValue(beat, 0);
          hashModelFields(beat);
          for (const note of beat.notes) {
            hashValue(note, 0);
            hashModelFields(note);
          }
        }
      }
    }
  return takeHash();
}

/** The layout's print of each bar of one track, with its master bar: what the unit suites compare a partial relink by. */
export function trackPrints(track: Track): number[] {
  return track.score.masterBars.map((_, i) => barPrint([track], i));
}

/**
 * A print of everything a bar of one staff holds, or a master bar, for the undo history: equal
 * prints mean an equal serialised form. Model objects it refers to count by their id, so a bar
 * put back by an undo prints as it did before.
 */
export function contentPrint(bar: alphaTab.model.Bar | alphaTab.model.MasterBar): number {
  byId = true;
  try {
    hashModelFields(bar, true);
    if (bar instanceof alphaTab.model.Bar)
      for (const voice of bar.voices) {
        hashModelFields(voice, true);
        for (const beat of voice.beats) {
          hashModelFields(beat, true);
          for (const note of beat.notes) hashModelFields(note, true);
        }
      }
  } finally {
    byId = false;
  }
  return takeHash();
}

/**
 * The print of every bar. Bars before `from` keep the prints they had: an edit says which bar it
 * changed first, and the engine's own render from a changed bar relies on that too.
 */
function barPrints(tracks: Track[], from = 0, before: Float64Array | null = null): Float64Array {
  const count = tracks[0].score.masterBars.length;
  const prints = new Float64Array(count);
  for (let i = 0; i < count; i++) prints[i] = before && i < from && i < before.length ? before[i] : barPrint(tracks, i);
  return prints;
}

/**
 * The print of every bar, from the last layout's where the score's change log names every bar
 * changed since (then only those are printed again); null where it cannot.
 */
function loggedBarPrints(tracks: Track[], memo: Memo): Float64Array | null {
  const score = tracks[0].score;
  const changes = memo.stamp >= 0 ? changesSince(score, memo.stamp) : null;
  const count = score.masterBars.length;
  if (!changes || count !== memo.bars.length) return null;
  const prints = memo.bars.slice();
  const fresh = new Uint8Array(count);
  for (const change of changes)
    for (const b of change.bars)
      if (b < count && !fresh[b]) {
        prints[b] = barPrint(tracks, b);
        fresh[b] = 1;
      }
  if (checkPrints)
    for (let b = 0; b < count; b++)
      if (!fresh[b] && prints[b] !== barPrint(tracks, b)) {
        printFaults.push(`the layout's print of bar ${b}`);
        prints[b] = barPrint(tracks, b);
      }
  return prints;
}

/** Where the change log of the score being laid out stood when its bars were printed. */
let printedAt = -1;

/** A tie or slur the registry holds as started, for the systems after its start. */
interface Slur {
  staffId: string;
  key: string;
  startGlyph: TieLike;
  endGlyph?: TieLike;
}
const keyOf = (slur: Slur) => `${slur.staffId}\u0001${slur.key}`;
const systemOf = (glyph: TieLike | undefined): System | undefined => glyph?.renderer.staff?.system;

function registered(layout: PageLayout): Slur[] {
  const slurs: Slur[] = [];
  for (const [staffId, staff] of layout.slurRegistry._staffLookup)
    for (const [key, info] of staff.startedSlurs) slurs.push({ staffId, key, startGlyph: info.startGlyph, endGlyph: info.endGlyph });
  return slurs;
}

/** Remembers what the current systems were laid out from, and the ties and slurs between them. */
function remember(layout: PageLayout, header: number, bars: Float64Array, slurs: Slur[], ends = new Map<string, TieLike>()): void {
  const index = new Map(layout._systems.map((s, i) => [s, i]));
  const byKey = new Map<string, Slur>();
  for (const slur of slurs) {
    const start = systemOf(slur.startGlyph);
    if (start && index.has(start)) byKey.set(keyOf(slur), { ...slur, endGlyph: ends.get(keyOf(slur)) ?? slur.endGlyph });
  }
  layout.__reuse = {
    tracks: [...layout.renderer.tracks],
    header,
    bars,
    stamp: printedAt,
    ranges: layout._systems.map((s) => [s.firstBarIndex, s.lastBarIndex]),
    slurs: [...byKey.values()].sort((a, b) => index.get(systemOf(a.startGlyph)!)! - index.get(systemOf(b.startGlyph)!)!),
    scale: layout.renderer.settings.display.scale,
  };
}

const freshBounds = (layout: PageLayout) => (layout.renderer.boundsLookup = new alphaTab.rendering.BoundsLookup());

/**
 * Puts a kept system's bounds from the last render's lookup into the new one, as they are: a
 * system that stays in its place has the same bounds, already scaled. Building them again for
 * every kept system cost a walk over every beat and note of the score on each edit. Answers false
 * where the old lookup does not hold that system, finished.
 */
function takeBounds(to: alphaTab.rendering.BoundsLookup, from: alphaTab.rendering.BoundsLookup | null, j: number, system: System): boolean {
  const bounds = from?.staffSystems[j];
  const bars = bounds?.bars;
  if (
    !bounds ||
    !(bounds as { isFinished?: boolean }).isFinished ||
    !bars ||
    bars.length !== system.lastBarIndex - system.firstBarIndex + 1 ||
    bars[0].index !== system.firstBarIndex
  )
    return false;
  to.addStaffSystem(bounds);
  for (const master of bars) {
    to.addMasterBar(master);
    for (const bar of master.bars) for (const beat of bar.beats) to.addBeat(beat);
  }
  return true;
}

/** What the last render from a changed bar did, for the tests. */
export const lastUpdate = { outcome: '' as 'kept' | 'relaid' | 'full' | '', relaid: 0 };

/**
 * Lays out the score again after an edit, as a full layout would leave it, but only from the
 * systems whose bars changed: when their line breaks stay, only those systems, the others moved
 * with their drawing kept; otherwise every system from the first changed one on. Answers false
 * where only a full layout will do.
 */
function relayChanged(layout: PageLayout, hints: Hints, header: number, bars: Float64Array): boolean {
  const memo = layout.__reuse;
  const { tracks } = layout.renderer;
  // the header, tuning and chord partials are only made by a full layout
  if (!memo || memo.header !== header || layout.multiBarRestInfo || layout._barsFromPreviousSystem.length > 0)
    return false;
  const systems = layout._systems;
  if (systems.length === 0 || !layout.renderer.settings.core.enableLazyLoading) return false;
  const sameTracks = memo.tracks.length === tracks.length && memo.tracks.every((t, i) => t === tracks[i]);
  const changed: number[] = [];
  for (let i = 0; i < Math.max(bars.length, memo.bars.length); i++) if (!sameTracks || bars[i] !== memo.bars[i]) changed.push(i);
  // a bar's drawing also depends on its neighbours (ties, key and time signature changes, effect
  // lines that continue), so a system is laid out again when a bar beside it changed
  const { ranges } = memo;
  if (ranges.length !== systems.length) return false;
  const dirty = ranges.map(([first, last]) => changed.some((b) => b >= first - 1 && b <= last + 1));
  // a tie or slur over several systems is laid out with all of them
  const index = new Map(systems.map((s, i) => [s, i]));
  const spans = memo.slurs.map((slur) => {
    const a = index.get(systemOf(slur.startGlyph)!) ?? -1;
    const b = index.get(systemOf(slur.endGlyph)!) ?? systems.length - 1;
    return [a, Math.max(a, b)];
  });
  if (spans.some(([a]) => a < 0)) return false;
  for (let grown = true; grown; ) {
    grown = false;
    for (const [a, b] of spans)
      if (dirty.slice(a, b + 1).some((d) => d) && !dirty.slice(a, b + 1).every((d) => d)) {
        dirty.fill(true, a, b + 1);
        grown = true;
      }
  }
  const hinted = ranges.findIndex(([, last]) => last >= (hints.firstChangedMasterBar ?? 0));
  const firstDirty = dirty.indexOf(true);

  // The layout as it stands when a full layout comes to system j: the renderers of the bars
  // before it (a tie or slur to a bar further on is drawn to the end of its line then), the ties
  // and slurs started before it, and the bars the system before did not fit, laid out there
  // and spaced by its shortest note.
  const relaid = new Map<number, System>();
  let systemsNow = systems;
  const current = (i: number) => relaid.get(i) ?? systemsNow[i];
  let fresh: Slur[] = [];
  // where ties and slurs laid out again now end
  const ends = new Map<string, TieLike>();
  const noteEnds = (system: System) => {
    for (const slur of registered(layout)) if (systemOf(slur.endGlyph) === system) ends.set(keyOf(slur), slur.endGlyph!);
  };
  const showBefore = (j: number) => {
    layout._barRendererLookup.clear();
    for (let i = 0; i < j; i++)
      for (const m of current(i).masterBarsRenderers) for (const r of m.renderers) layout.registerBarRenderer(r.staff.staffId, r);
    // a bar handed on was taken off its staff; its renderers stand in the order of the staves
    for (const m of layout._barsFromPreviousSystem)
      m.renderers.forEach((r, i) => layout.registerBarRenderer(systems[0].allStaves[i].staffId, r));
  };
  const startedBefore = (j: number, also: Slur[] = []) => {
    const lookup = layout.slurRegistry._staffLookup;
    lookup.clear();
    const at = new Map(Array.from({ length: systems.length }, (_, i) => [current(i), i]));
    const slurs = [...memo.slurs, ...fresh]
      .filter((slur) => (at.get(systemOf(slur.startGlyph)!) ?? systems.length) < j)
      .sort((a, b) => at.get(systemOf(a.startGlyph)!)! - at.get(systemOf(b.startGlyph)!)!);
    for (const slur of [...slurs, ...also]) {
      if (!lookup.has(slur.staffId)) lookup.set(slur.staffId, { startedSlurs: new Map() });
      lookup.get(slur.staffId)!.startedSlurs.set(slur.key, { startGlyph: slur.startGlyph, endGlyph: slur.endGlyph });
    }
  };
  const lay = (j: number): System => {
    showBefore(j);
    layout._systems = systems.slice(0, j);
    const system = layout._createStaffSystem(ranges[j][0], layout.lastBarIndex);
    layout._systems = systems;
    return system;
  };
  /** Prepares a layout from system j on: the system before it is laid out once more for the bars it hands on. */
  const enter = (j: number) => {
    layout._barsFromPreviousSystem = [];
    startedBefore(j - 1);
    if (j === 0) return true;
    const before = lay(j - 1);
    if (before.lastBarIndex !== ranges[j - 1][1]) return false;
    const handed = new Set(layout._barsFromPreviousSystem.flatMap((m) => m.renderers));
    startedBefore(j, registered(layout).filter((slur) => handed.has(slur.startGlyph.renderer)));
    return true;
  };

  // Runs of changed systems, when each keeps its bars; the systems must still hold every bar
  // shown and no more (bars added or removed at the end).
  let kept =
    (firstDirty >= 0 || changed.length === 0) &&
    ranges[0][0] === layout.firstBarIndex &&
    ranges[ranges.length - 1][1] === layout.lastBarIndex;
  for (let j = 0; kept && j < systems.length; j++) {
    if (!dirty[j]) continue;
    if (!enter(j)) kept = false;
    for (; kept && j < systems.length; j++) {
      const old = systems[j];
      const system = lay(j);
      if (
        system.firstBarIndex !== ranges[j][0] ||
        system.lastBarIndex !== ranges[j][1] ||
        system.isFull !== old.isFull ||
        system.isLast !== old.isLast
      )
        kept = false;
      // fitted before the next system exists, as in a full layout
      system.x = layout.pagePadding[0];
      system.y = old.y;
      layout._fitSystem(system);
      relaid.set(j, system);
      noteEnds(system);
      fresh = [...fresh.filter((f) => systemOf(f.startGlyph) !== system), ...registered(layout).filter((f) => systemOf(f.startGlyph) === system)];
      if (j + 1 < systems.length && !dirty[j + 1] && system.minDuration === old.minDuration) break;
    }
  }
  layout._barsFromPreviousSystem = [];
  // The line breaks move: the systems from the first changed one on are laid out again.
  const from = Math.max(0, Math.min(firstDirty, hinted < 0 ? firstDirty : hinted));
  if (!kept) {
    relaid.clear();
    fresh = [];
    ends.clear();
    if (!enter(from)) return false;
  }
  // From here on the page hears of the partials.
  const scale = layout.renderer.settings.display.scale;
  const oldIds = layout._systemPartialIds;
  const oldBounds = memo.scale === scale ? layout.renderer.boundsLookup : null;
  freshBounds(layout);
  layout._reuseViewPort = hints.reuseViewport ?? false;
  for (const id of layout._preSystemPartialIds) layout.reregisterPartial(id);
  layout._systemPartialIds = [];
  /** A system laid out before keeps its drawing; its partial draws relative to its own top. */
  const keep = (system: System, j: number, y: number) => {
    if (!(system.y === y && takeBounds(layout.renderer.boundsLookup!, oldBounds, j, system))) {
      system.y = y;
      system.buildBoundingsLookup(0, 0);
    }
    const args = layout.getExistingPartialArgs(oldIds[j]);
    if (args) {
      args.y = y * scale;
      args.totalHeight = y * scale;
    }
    layout.reregisterPartial(oldIds[j]);
    layout._systemPartialIds.push(oldIds[j]);
    return y + Math.floor(system.height);
  };
  let y = systems[0].y;
  if (kept) {
    lastUpdate.outcome = 'kept';
    lastUpdate.relaid = relaid.size;
    const next = systems.map((s, j) => current(j));
    next.forEach((system, j) => {
      if (!relaid.has(j)) {
        y = keep(system, j, y);
        return;
      }
      system.y = y;
      y += layout._paintSystem(system, y);
    });
    layout._systems = next;
  } else {
    showBefore(from);
    for (let j = 0; j < from; j++) y = keep(systems[j], j, y);
    y = systems[from].y;
    const can = meetable(layout, memo, dirty, bars, sameTracks);
    layout._systems = systems.slice(0, from);
    const met = layUntilMet(layout, memo, systems, from, y, can);
    y = met.y;
    lastUpdate.outcome = 'relaid';
    lastUpdate.relaid = layout._systems.length - from;
    fresh = registered(layout);
    // from where the new line breaks meet the old ones, the old systems stay, moved
    if (met.at >= 0) {
      for (let j = met.at; j < systems.length; j++) {
        systems[j].index = layout._systems.length;
        layout._systems.push(systems[j]);
        y = keep(systems[j], j, y);
      }
    }
  }
  layout._allMasterBarRenderers = layout._systems.flatMap((s) => s.masterBarsRenderers);
  // every bar to the renderer that shows it, as a full layout leaves it
  relaid.clear();
  systemsNow = layout._systems;
  showBefore(layout._systems.length);
  y = layout.layoutAndRenderBottomScoreInfo(y);
  y = layout._layoutAndRenderAnnotation(y);
  layout.height = (y + layout.pagePadding[3]) * scale;
  remember(layout, header, bars, [...memo.slurs, ...fresh], ends);
  return true;
}

/**
 * The old systems a layout from a changed system may meet again: for each, whether it and every
 * system after it can stay as laid out. Nothing in them or beside them changed, no tie or slur
 * reaches into them from before, the bars keep their indexes and the systems' lines do not hang
 * on their place in the score.
 */
function meetable(layout: PageLayout, memo: Memo, dirty: boolean[], bars: Float64Array, sameTracks: boolean): boolean[] {
  const { ranges } = memo;
  const systems = layout._systems;
  const can = ranges.map(() => false);
  const { display } = layout.renderer.settings;
  if (
    !sameTracks ||
    bars.length !== memo.bars.length ||
    ranges[0][0] !== layout.firstBarIndex ||
    ranges[ranges.length - 1][1] !== layout.lastBarIndex ||
    display.systemsLayoutMode === alphaTab.SystemsLayoutMode.UseModelLayout
  )
    return can;
  const index = new Map(systems.map((s, i) => [s, i]));
  const crossing = new Array<boolean>(ranges.length + 1).fill(false);
  for (const slur of memo.slurs) {
    const a = index.get(systemOf(slur.startGlyph)!);
    if (a === undefined) return can;
    const end = slur.endGlyph ? index.get(systemOf(slur.endGlyph)!) : undefined;
    const b = end ?? ranges.length;
    for (let k = a + 1; k <= b && k < ranges.length; k++) crossing[k] = true;
  }
  for (let k = ranges.length - 1, clean = true; k > 0; k--) {
    clean = clean && !dirty[k];
    can[k] = clean && !crossing[k];
  }
  return can;
}

/**
 * Lays out the systems from system `from` on, as a full layout does, until the line breaks meet
 * the old ones again: a system laid out now holds the same bars as an old one, is spaced by the
 * same shortest note and ends the same way, no tie or slur is open after it, and the old systems
 * after it can stay. The system met is laid out too, not kept: a system's drawing can depend on
 * the one before it in more than its bars (a key signature shown at a line's start). Answers the
 * first old system that stays (-1: laid out to the end) and the y below the systems laid out.
 */
function layUntilMet(layout: PageLayout, memo: Memo, oldSystems: System[], from: number, y: number, can: boolean[]): { at: number; y: number } {
  const { ranges } = memo;
  const firstOf = new Map<number, number>();
  ranges.forEach(([first], k) => {
    if (k + 1 < ranges.length && can[k + 1]) firstOf.set(first, k);
  });
  let bar = ranges[from][0];
  const end = layout.lastBarIndex;
  while (bar <= end) {
    const system = layout._createStaffSystem(bar, end);
    layout._systems.push(system);
    system.x = layout.pagePadding[0];
    system.y = y;
    bar = system.lastBarIndex + 1;
    layout._fitSystem(system);
    y += layout._paintSystem(system, y);
    const k = firstOf.get(system.firstBarIndex);
    if (
      k !== undefined &&
      k >= from &&
      // at the place it had: the page keeps a kept system's drawing only in the place it had,
      // and the engine draws some glyphs differently when drawing a system twice
      k === layout._systems.length - 1 &&
      ranges[k][1] === system.lastBarIndex &&
      system.isFull === oldSystems[k].isFull &&
      system.isLast === oldSystems[k].isLast &&
      system.minDuration === oldSystems[k].minDuration &&
      registered(layout).every((slur) => slur.endGlyph && layout._systems.includes(systemOf(slur.endGlyph)!))
    ) {
      layout._barsFromPreviousSystem = [];
      return { at: k + 1, y };
    }
  }
  return { at: -1, y };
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
  const layoutAll = proto.doLayoutAndRender;
  proto.doLayoutAndRender = function (this: PageLayout, hints: Hints | undefined) {
    layoutAll.call(this, hints);
    printedAt = changeStamp(this.renderer.tracks[0].score);
    remember(this, headerPrint(this.renderer.tracks), barPrints(this.renderer.tracks), registered(this));
  };
  proto.doUpdateForBars = function (this: PageLayout, hints: Hints) {
    lastUpdate.outcome = 'full';
    lastUpdate.relaid = 0;
    const { tracks } = this.renderer;
    // the edit's first bar may have changed how the bar before it is drawn, not what it holds
    const from = Math.max(0, (hints.firstChangedMasterBar ?? 0) - 1);
    const memo = this.__reuse;
    const sameTracks = memo?.tracks.length === tracks.length && memo.tracks.every((t, i) => t === tracks[i]);
    printedAt = changeStamp(tracks[0].score);
    const bars = (sameTracks && loggedBarPrints(tracks, memo)) || barPrints(tracks, from, sameTracks ? memo.bars : null);
    if (relayChanged(this, hints, headerPrint(tracks), bars)) return true;
    // The render goes on to a full layout. The renderer kept its bounds lookup for a partial
    // render, which the full layout would add a second copy of the score to.
    freshBounds(this);
    return false;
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
  _api: { canvasElement: { element: HTMLElement } | null; renderer: { renderResult(id: string): void }; _isDestroyed?: boolean };
  _totalResultCount: number;
  _resultIdToElementLookup: Map<string, HTMLElement>;
  beginAppendRenderResults(result: { id: string; reuseViewport: boolean } | null): void;
  __drawSoon?: boolean;
}

/**
 * Draws the partials that a render laid out anew where the page still shows their old drawing,
 * at the start of the next frame: that frame shows them. Left to the page's visibility
 * observer, they are drawn only after the next frame, and shown one frame later. Renders that
 * come before the frame are drawn once, as the last one left them.
 */
function drawShownSoon(facade: UiFacade): void {
  if (facade.__drawSoon || typeof requestAnimationFrame !== 'function') return;
  facade.__drawSoon = true;
  requestAnimationFrame(() => {
    facade.__drawSoon = false;
    // the engine may be gone by the frame
    const holder = facade._api.canvasElement?.element;
    if (!holder || facade._api._isDestroyed) return;
    drawKeptPlaceholders(holder, facade._resultIdToElementLookup, (id) => facade._api.renderer.renderResult(id));
  });
}

/**
 * Asks the renderer to draw each partial laid out anew whose placeholder still shows its old
 * drawing (an off-screen one has none) and that is not yet asked for.
 */
export function drawKeptPlaceholders(holder: HTMLElement, lookup: Map<string, HTMLElement>, draw: (id: string) => void): void {
  for (const node of holder.children) {
    const placeholder = node as Placeholder;
    const id = placeholder.layoutResultId;
    if (
      id === undefined ||
      placeholder.resultState !== 0 ||
      placeholder.renderedResultId === id ||
      placeholder.childElementCount === 0 ||
      lookup.get(id) !== placeholder
    )
      continue;
    placeholder.resultState = 1;
    draw(id);
  }
}

/**
 * The page draws a partial again whenever a render lists it, also one that a render kept as it
 * was and only moved. A placeholder that is given the same partial again keeps its drawing, and
 * the partials laid out anew where the old drawing is shown are drawn in the next frame.
 */
export function keepKeptPartialsDrawn(api: alphaTab.AlphaTabApi): void {
  const facade = (api as unknown as { uiFacade?: object }).uiFacade;
  const proto = facade ? (Object.getPrototypeOf(facade) as UiFacade & { __keeps?: true }) : null;
  if (!proto?.beginAppendRenderResults || proto.__keeps) return;
  proto.__keeps = true;
  const append = proto.beginAppendRenderResults;
  proto.beginAppendRenderResults = function (this: UiFacade, result) {
    if (!result) {
      append.call(this, result);
      drawShownSoon(this);
      return;
    }
    const holder = this._api.canvasElement!.element;
    const placeholder =
      result.reuseViewport && this._totalResultCount < holder.childElementCount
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
