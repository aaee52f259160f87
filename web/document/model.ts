// Addressing the score model, the bar factories, bar insertion and deletion, and relinking.
// Positions are track, bar, beat (voice 0 of the first staff) and string (1 = lowest).
import { LogLevel, Logger, model } from '@coderline/alphatab';
import { checkPrints, linkedBars, printFaults } from './changeLog';
import { fixPercussionTrack } from './drums';
import { engineSettings, sameData, scoreFromSnapshot, scoreSnapshot, type Snapshot } from './engine';
import { contentPrint, trackPrints } from './layoutReuse';

type Score = model.Score;
type Staff = model.Staff;
type Bar = model.Bar;
type Voice = model.Voice;
type Beat = model.Beat;
type MasterBar = model.MasterBar;

export type FillState = 'empty' | 'short' | 'full' | 'over';

export const staffOf = (score: Score, track: number): Staff => score.tracks[track].staves[0];

export const barOf = (score: Score, track: number, bar: number): Bar => staffOf(score, track).bars[bar];

export const voiceOf = (score: Score, track: number, bar: number): Voice => barOf(score, track, bar).voices[0];

export const lastBeatIndex = (score: Score, track: number, bar: number): number =>
  voiceOf(score, track, bar).beats.length - 1;

/** The beat of voice 0 there, or undefined: the one safe probe of a position. */
export function beatOf(score: Score, track: number, bar: number, beat: number): Beat | undefined {
  const voice = barOf(score, track, bar)?.voices[0];
  return voice && beat >= 0 && beat < voice.beats.length ? voice.beats[beat] : undefined;
}

export const stringCount = (staff: Staff): number => (staff.isPercussion ? 6 : staff.tuning.length);

/** The MIDI pitch of the open string, capo included, transposition not. */
export const openPitch = (staff: Staff, string: number): number =>
  staff.tuning[staff.tuning.length - string] + staff.capo;

export function emptyBeat(duration: model.Duration): Beat {
  const beat = new model.Beat();
  beat.isEmpty = true;
  beat.duration = duration;
  return beat;
}

/** A rest with the rhythm of the given beat, or of the given duration. */
export function restLike(beat?: Beat, duration: model.Duration = model.Duration.Quarter): Beat {
  const rest = new model.Beat();
  rest.duration = beat ? beat.duration : duration;
  if (beat) {
    rest.dots = beat.dots;
    rest.tupletNumerator = beat.tupletNumerator;
    rest.tupletDenominator = beat.tupletDenominator;
  }
  return rest;
}

/** Adds a voice holding one placeholder to the bar. */
export function addEmptyVoice(bar: Bar): void {
  const voice = new model.Voice();
  voice.addBeat(emptyBeat(model.Duration.Quarter));
  bar.addVoice(voice);
}

/** An empty bar shaped after the model bar: its voice count, clef and key. */
export function newBar(shape?: Bar): Bar {
  const bar = new model.Bar();
  const voices = Math.max(1, shape?.voices.length ?? 1);
  for (let i = 0; i < voices; i++) addEmptyVoice(bar);
  if (shape) {
    bar.clef = shape.clef;
    bar.clefOttava = shape.clefOttava;
    bar.keySignature = shape.keySignature;
    bar.keySignatureType = shape.keySignatureType;
  }
  return bar;
}

/** A master bar with the model's time signature and triplet feel, nothing else. */
export function newMasterBar(shape?: MasterBar): MasterBar {
  const master = new model.MasterBar();
  if (shape) {
    master.timeSignatureNumerator = shape.timeSignatureNumerator;
    master.timeSignatureDenominator = shape.timeSignatureDenominator;
    master.timeSignatureCommon = shape.timeSignatureCommon;
    master.tripletFeel = shape.tripletFeel;
  }
  return master;
}

const quarterNoteReference = 2; // the engine's tempo reference index of the quarter note

/** A tempo change at the start of a bar, in quarter notes per minute. */
export const startTempo = (bpm: number): model.Automation =>
  model.Automation.buildTempoAutomation(false, 0, bpm, quarterNoteReference, true);

const allStaves = (score: Score): Staff[] => score.tracks.flatMap((t) => t.staves);

/** Inserts count empty bar positions before index position on every staff. */
export function insertBars(score: Score, position: number, count = 1): void {
  const masters = score.masterBars;
  const shape = masters[position] ?? masters[masters.length - 1];
  for (let n = 0; n < count; n++) {
    masters.splice(position, 0, newMasterBar(shape));
    for (const staff of allStaves(score)) {
      const bars = staff.bars;
      staff.bars.splice(position, 0, newBar(bars[position] ?? bars[bars.length - 1]));
    }
  }
}

/** Removes bar positions first..last (inclusive); a score never ends up without a bar. */
export function deleteBars(score: Score, first: number, last: number): void {
  if (last < first) return;
  const count = last - first + 1;
  score.masterBars.splice(first, count);
  for (const staff of allStaves(score)) staff.bars.splice(first, count);
  if (score.masterBars.length > 0) return;
  score.masterBars.push(newMasterBar());
  for (const staff of allStaves(score)) staff.bars.push(newBar());
}

const isPlaceholder = (beat: Beat): boolean => beat.isEmpty;

/**
 * Ticks filled by the voice: its beats' written durations, grace beats and placeholders aside. The
 * written length, not the playback length: the engine plays a grace note in time stolen from a
 * neighbouring beat, but the bar's rhythm is complete without it.
 */
export function voiceFill(voice: Voice): number {
  let ticks = 0;
  for (const beat of voice.beats)
    if (beat.graceType === model.GraceType.None && !isPlaceholder(beat)) ticks += beat.displayDuration;
  return ticks;
}

export function barFillState(bar: Bar): FillState {
  const voice = bar.voices[0];
  if (!voice || voice.beats.every(isPlaceholder)) return 'empty';
  const filled = voiceFill(voice);
  const length = bar.masterBar.calculateDuration();
  return filled < length ? 'short' : filled > length ? 'over' : 'full';
}

function clearBeatLinks(beat: Beat): void {
  beat.previousBeat = null;
  beat.nextBeat = null;
  beat.effectSlurOrigin = null;
  beat.effectSlurDestination = null;
  beat.isEffectSlurOrigin = false;
}

/**
 * Each stringed note of the beat by its string. A lookup that already holds just that stays as it
 * is: the relink of a track visits every beat on each edit, and a cleared map is a new table.
 */
function syncStringLookup(beat: Beat): void {
  const lookup = beat.noteStringLookup;
  let stringed = 0;
  let same = true;
  for (const note of beat.notes)
    if (note.isStringed) {
      stringed++;
      if (lookup.get(note.string) !== note) same = false;
    }
  if (same && lookup.size === stringed) return;
  lookup.clear();
  for (const note of beat.notes) if (note.isStringed) lookup.set(note.string, note);
}

function clearNoteLinks(note: model.Note): void {
  note.bendOrigin = null;
  note.hammerPullOrigin = null;
  note.hammerPullDestination = null;
  note.slurOrigin = null;
  note.slurDestination = null;
  note.slideTarget = null;
  note.slideOrigin = null;
  note.tieOrigin = null;
  note.tieDestination = null;
  note.letRingDestination = null;
  note.palmMuteDestination = null;
  note.effectSlurOrigin = null;
  note.effectSlurDestination = null;
  note.isEffectSlurOrigin = false;
  note.hasEffectSlur = false;
}

function relinkBar(staff: Staff, bar: Bar, b: number): void {
  bar.index = b;
  bar.staff = staff;
  bar.previousBar = staff.bars[b - 1] ?? null;
  bar.nextBar = staff.bars[b + 1] ?? null;
  bar.voices.forEach((voice, v) => {
    voice.index = v;
    voice.bar = bar;
    voice.beats.forEach((beat, i) => {
      beat.index = i;
      beat.voice = voice;
      clearBeatLinks(beat);
      beat.notes.forEach((note, n) => {
        note.index = n;
        note.beat = beat;
        clearNoteLinks(note);
      });
      // the stringed test reads the note's staff, hence after note.beat is set
      syncStringLookup(beat);
    });
  });
}

function relinkTrack(track: model.Track): void {
  track.staves.forEach((staff, s) => {
    staff.index = s;
    staff.track = track;
    staff.bars.forEach((bar, b) => relinkBar(staff, bar, b));
  });
}

/**
 * Relinks only some bars of one track, in order, as `relinkScore` of the track would leave them,
 * for an edit that changed beats and notes inside them only (no bar, master bar, track or staff
 * setting): the bars must hold every note linked to a note in them, before the edit and after
 * the relink. A bar's first beats are linked from the last beats of the bar before. Answers false,
 * having changed nothing, where a bar relinked alone would not come out as in a whole relink.
 */
export function relinkBars(score: Score, trackIndex: number, bars: Iterable<number>): boolean {
  const track = score.tracks[trackIndex];
  const order = [...bars].sort((a, b) => a - b);
  const inSet = new Set(order);
  // a grace note before the beat takes its time from the beat before it, in the bar before
  for (const staff of track.staves)
    for (const b of order)
      if (b > 0 && !inSet.has(b - 1) && staff.bars[b]?.voices.some((v) => v.beats.some((beat) => beat.graceType !== model.GraceType.None)))
        return false;
  const level = Logger.logLevel;
  Logger.logLevel = LogLevel.Error;
  try {
    const bag = new Map<string, unknown>();
    for (const staff of track.staves) {
      for (const b of order) if (staff.bars[b]) relinkBar(staff, staff.bars[b], b);
      for (const b of order) {
        const bar = staff.bars[b];
        if (!bar) continue;
        // what the finish of the bar before would link: its last beats to this bar's first
        const before = staff.bars[b - 1];
        if (before && !inSet.has(b - 1))
          bar.voices.forEach((voice, v) => {
            const last = before.voices[v]?.beats.at(-1);
            const first = voice.beats[0];
            if (last && first && last.isLastOfVoice) {
              last.nextBeat = first;
              first.previousBeat = last;
            }
          });
        bar.finish(engineSettings, bag);
        for (const v of bar.filledVoices) (staff as unknown as { _filledVoices: Set<number> })._filledVoices.add(v);
      }
    }
  } finally {
    Logger.logLevel = level;
  }
  return true;
}

/**
 * Relinks the bars a change inside `edited` touched, `touched` (from `linkedBars` before the
 * change), and no others; where the links after it lead out of them, the whole track. `touched`
 * then holds every bar the change and the relink touched. The unit suites compare every partial
 * relink with a whole one.
 */
export function relinkTouched(score: Score, track: number, touched: Set<number>, edited: Iterable<number>): void {
  const centres = [...edited];
  let closed = relinkBars(score, track, touched);
  if (closed) for (const b of linkedBars(score, track, centres)) if (!touched.has(b)) closed = false;
  if (!closed) {
    relinkScore(score, track);
    linkedBars(score, track, centres, touched);
  } else if (checkPrints) {
    const partial = trackPrints(score.tracks[track]);
    relinkScore(score, track);
    const full = trackPrints(score.tracks[track]);
    full.forEach((print, b) => {
      if (print !== partial[b]) printFaults.push(`the relink of bars ${[...touched]} left bar ${b} unlike a whole relink`);
    });
  }
}

/**
 * Makes every index and link current after a change: the whole score, or one track (all tracks
 * and master bars are re-indexed either way). The engine's finish then derives beat chains,
 * timing and note links again from the flags.
 */
export function relinkScore(score: Score, trackIndex?: number): void {
  const relinked: model.Track[] = [];
  score.tracks.forEach((track, t) => {
    track.index = t;
    track.score = score;
    if (trackIndex === undefined || trackIndex === t) {
      relinkTrack(track);
      relinked.push(track);
    }
  });
  score.masterBars.forEach((master, m) => {
    master.index = m;
    master.score = score;
    master.previousMasterBar = score.masterBars[m - 1] ?? null;
    master.nextMasterBar = score.masterBars[m + 1] ?? null;
  });
  if (score.masterBars.length > 0) score.masterBars[0].start = 0;
  score.rebuildRepeatGroups();
  for (const track of relinked) fixPercussionTrack(track);
  // The engine's warnings about the notes (a bend it cannot name, say) came when the score was
  // read; given again on every edit, each key would add one per such note of the track.
  const level = Logger.logLevel;
  Logger.logLevel = LogLevel.Error;
  try {
    if (trackIndex === undefined) {
      score.finish(engineSettings);
      return;
    }
    const bag = new Map<string, unknown>();
    for (const track of relinked) track.finish(engineSettings, bag);
    for (const master of score.masterBars) master.finish(bag);
  } finally {
    Logger.logLevel = level;
  }
}

type JsNode = Map<string, unknown>;
const nodeList = (node: JsNode | undefined, key: string): JsNode[] => (node?.get(key) as JsNode[] | undefined) ?? [];
const noteLinkKeys = [
  'tiedestinationnoteid', 'tieoriginnoteid', 'slurdestinationnoteid', 'sluroriginnoteid',
  'hammerpulloriginnoteid', 'hammerpulldestinationnoteid', 'slidetargetnoteid', 'slideoriginnoteid',
];
// how many bars away the engine looks for a note's tie origin, slide target or hammer-on
const sameLineReach = 3;

const namesOtherNotes = (note: JsNode) => noteLinkKeys.some((key) => note.has(key));

/**
 * A serialised bar without the ids by which its notes name notes of other bars, which a rebuild
 * of a few bars may lack. The snapshot's own nodes stay as they are: what holds such an id is
 * copied, down from the bar; the rest is the snapshot's.
 */
function barWithoutNoteLinks(bar: JsNode): JsNode {
  const voices = nodeList(bar, 'voices');
  if (!voices.some((voice) => nodeList(voice, 'beats').some((beat) => nodeList(beat, 'notes').some(namesOtherNotes))))
    return bar;
  return new Map(bar).set(
    'voices',
    voices.map((voice) =>
      new Map(voice).set(
        'beats',
        nodeList(voice, 'beats').map((beat) => {
          const notes = nodeList(beat, 'notes');
          if (!notes.some(namesOtherNotes)) return beat;
          return new Map(beat).set(
            'notes',
            notes.map((note) => {
              if (!namesOtherNotes(note)) return note;
              const n = new Map(note);
              for (const key of noteLinkKeys) n.delete(key);
              return n;
            }),
          );
        }),
      ),
    ),
  );
}

/** What a restore of one track changed: the first bar put back, and the bars it touched. */
export interface TrackRestore {
  /** The first bar put back; the track's bar count when none was. */
  first: number;
  /** Every bar of the track the restore and its relink touched, as an edit names them; null: anything may have changed. */
  bars: Set<number> | null;
}

/**
 * Puts back only the bars that the track does not hold as they are, rebuilt from the snapshot
 * with the bars around them that the engine looks at for ties, slides and hammer-ons: rebuilding
 * the whole saved track cost a new object for every beat and note of it on each undo. Outside a
 * drum track, only the bars linked to those put back are relinked, as after an edit. The bars put
 * back must then be as saved: print as `prints` (the `contentPrint` of each bar when the snapshot
 * was taken, by staff) or, without them, serialise as saved. Where one does not (the engine
 * derived something of it from further away), or where the bar counts differ, nothing is decided
 * here: null, and the caller rebuilds the whole track.
 */
function putBackChangedBars(
  score: Score,
  trackIndex: number,
  snapshot: Snapshot,
  unchanged: (staff: number, bar: number) => boolean,
  prints?: number[][],
): TrackRestore | null {
  const current = score.tracks[trackIndex];
  const [trackNode] = nodeList(snapshot, 'tracks');
  const staffNodes = nodeList(trackNode, 'staves');
  const barNodes = staffNodes.map((staff) => nodeList(staff, 'bars'));
  const count = score.masterBars.length;
  if (
    staffNodes.length !== current.staves.length ||
    barNodes.some((bars, s) => bars.length !== count || current.staves[s].bars.length !== count)
  )
    return null;
  const changed: number[] = [];
  for (let b = 0; b < count; b++) if (barNodes.some((_, s) => !unchanged(s, b))) changed.push(b);
  if (changed.length === 0) {
    relinkScore(score, trackIndex);
    return { first: count, bars: null };
  }
  const first = changed[0];
  const last = changed[changed.length - 1];
  // drum tracks are put in their shape over the whole track at every relink
  const touched = current.staves.some((s) => s.isPercussion) ? null : linkedBars(score, trackIndex, changed);
  const lo = Math.max(0, first - sameLineReach);
  const hi = Math.min(count - 1, last + sameLineReach);
  const part: Snapshot = new Map(snapshot);
  part.set('masterbars', nodeList(snapshot, 'masterbars').slice(lo, hi + 1));
  part.set('tracks', [
    new Map(trackNode).set(
      'staves',
      staffNodes.map((staff, s) => new Map(staff).set('bars', barNodes[s].slice(lo, hi + 1).map(barWithoutNoteLinks))),
    ),
  ]);
  const rebuilt = scoreFromSnapshot(part).tracks[0];
  const put: [number, number][] = [];
  current.staves.forEach((staff, s) => {
    for (const b of changed)
      if (!unchanged(s, b)) {
        staff.bars[b] = rebuilt.staves[s].bars[b - lo];
        put.push([s, b]);
      }
  });
  if (touched) relinkTouched(score, trackIndex, touched, changed);
  else relinkScore(score, trackIndex);
  // a print is much cheaper than serialising the bars again and comparing the copies
  const printed = prints && put.every(([s, b]) => contentPrint(current.staves[s].bars[b]) === prints[s]?.[b]);
  if (!prints || checkPrints) {
    const carrier = new model.Score();
    const track = new model.Track();
    track.staves = current.staves.map((_, s) => {
      const staff = new model.Staff();
      staff.bars = put.filter(([t]) => t === s).map(([, b]) => current.staves[s].bars[b]);
      return staff;
    });
    carrier.tracks = [track];
    const written = nodeList(nodeList(scoreSnapshot(carrier), 'tracks')[0], 'staves').map((staff) => nodeList(staff, 'bars'));
    const next = written.map(() => 0);
    const same = put.every(([s, b]) => sameData(written[s][next[s]++], barNodes[s][b]));
    if (prints && printed !== same)
      printFaults.push(`bars ${put.map(([, b]) => b)} put back: by print ${printed ? '' : 'un'}like saved, serialised ${same ? '' : 'un'}like`);
    if (!same) return null;
  }
  if (prints && !printed) return null;
  return { first, bars: touched };
}

/**
 * Puts a one-track snapshot's track back at the index; the score keeps its own master bars.
 * `unchanged` tells which bars of the snapshot (by staff and bar index) the track holds as they
 * are: the track, its staves and those bars then stay the objects they are, so that the view lays
 * out again only the bars put back. Without it the track is replaced whole. Answers what changed.
 * `prints`, the `contentPrint` of each bar of the snapshot by staff, checks the bars put back.
 */
export function restoreTrackBars(
  score: Score,
  trackIndex: number,
  snapshot: Snapshot,
  unchanged?: (staff: number, bar: number) => boolean,
  prints?: number[][],
): TrackRestore {
  if (unchanged) {
    const done = putBackChangedBars(score, trackIndex, snapshot, unchanged, prints);
    if (done) return done;
  }
  const restored = scoreFromSnapshot(snapshot).tracks[0];
  const current = score.tracks[trackIndex];
  let first = 0;
  if (unchanged && current.staves.length === restored.staves.length) {
    first = Infinity;
    current.staves.forEach((staff, s) => {
      const old = staff.bars;
      const bars = restored.staves[s].bars;
      if (bars.length !== old.length) first = Math.min(first, bars.length, old.length);
      staff.bars = bars.map((bar, b) => {
        if (b < old.length && unchanged(s, b)) return old[b];
        first = Math.min(first, b);
        return bar;
      });
    });
    if (first === Infinity) first = current.staves[0]?.bars.length ?? 0;
  } else score.tracks[trackIndex] = restored;
  relinkScore(score, trackIndex);
  return { first, bars: null };
}

/**
 * Walks the whole model and lists every broken invariant or link: shape, indexes, parents,
 * bar and master-bar chains, beat chains across bars, note string lookups and ties.
 * An empty list means the model is consistent.
 */
export function linkProblems(score: Score): string[] {
  const problems: string[] = [];
  const fail = (where: string, what: string) => problems.push(`${where}: ${what}`);
  const masters = score.masterBars;
  if (score.tracks.length === 0) fail('score', 'no track');
  if (masters.length === 0) fail('score', 'no master bar');
  masters.forEach((m, i) => {
    const at = `master bar ${i}`;
    if (m.index !== i) fail(at, `index ${m.index}`);
    if (m.score !== score) fail(at, 'score');
    if (m.previousMasterBar !== (masters[i - 1] ?? null)) fail(at, 'previousMasterBar');
    if (m.nextMasterBar !== (masters[i + 1] ?? null)) fail(at, 'nextMasterBar');
    const start = i === 0 ? 0 : masters[i - 1].start + masters[i - 1].calculateDuration();
    if (m.start !== start) fail(at, `start ${m.start}, expected ${start}`);
  });
  score.tracks.forEach((track, t) => {
    if (track.index !== t || track.score !== score) fail(`track ${t}`, 'index or score');
    track.staves.forEach((staff, s) => {
      const st = `track ${t} staff ${s}`;
      if (staff.index !== s || staff.track !== track) fail(st, 'index or track');
      if (staff.bars.length !== masters.length) fail(st, `${staff.bars.length} bars for ${masters.length}`);
      staff.bars.forEach((bar, b) => {
        const at = `${st} bar ${b}`;
        if (bar.index !== b || bar.staff !== staff) fail(at, 'index or staff');
        if (bar.previousBar !== (staff.bars[b - 1] ?? null)) fail(at, 'previousBar');
        if (bar.nextBar !== (staff.bars[b + 1] ?? null)) fail(at, 'nextBar');
        if (bar.voices.length === 0) fail(at, 'no voice');
        const next = staff.bars[b + 1];
        if (next && next.voices.length < bar.voices.length) fail(at, 'next bar has fewer voices');
        bar.voices.forEach((voice, v) => {
          const av = `${at} voice ${v}`;
          if (voice.index !== v || voice.bar !== bar) fail(av, 'index or bar');
          if (voice.beats.length === 0) fail(av, 'no beat');
          voice.beats.forEach((beat, i) => {
            const ab = `${av} beat ${i}`;
            if (beat.index !== i || beat.voice !== voice) fail(ab, 'index or voice');
            const after = voice.beats[i + 1] ?? next?.voices[v]?.beats[0] ?? null;
            if (beat.nextBeat !== after) fail(ab, 'nextBeat');
            if (after && after.previousBeat !== beat) fail(ab, 'previousBeat of the next beat');
            beat.notes.forEach((note, n) => {
              const an = `${ab} note ${n}`;
              if (note.index !== n || note.beat !== beat) fail(an, 'index or beat');
              if (note.isStringed && !beat.noteStringLookup.has(note.string)) fail(an, 'missing in string lookup');
              if (note.tieOrigin && note.tieOrigin.tieDestination !== note) fail(an, 'tie origin not linked back');
              if (note.isTieDestination && !note.tieOrigin) fail(an, 'tie destination without origin');
            });
            for (const [string, note] of beat.noteStringLookup)
              if (note.beat !== beat || note.string !== string) fail(ab, `string lookup ${string} stale`);
          });
        });
      });
    });
  });
  return problems;
}
