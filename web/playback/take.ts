// A guitar take: the player plays the score from a little before the cursor under the metronome,
// the guitar input reports what it hears, and each heard note is mapped from the page clock onto
// the score's ticks through the player's own position reports, then written into the take's track
// from the cursor on, every 300 ms and once more at the end. The score grows for the take (bars
// after it, lead bars for the count-in) and is trimmed back at the end; the growth is the take's
// one undo step, everything else goes in without one. The same run from the start of the score,
// with every track muted, measures the latency of the sound output (see calibration.ts).

import * as alphaTab from '@coderline/alphatab';
import { editor } from '../document/editor';
import { diagLog } from '../document/io/diagLog';
import { deleteBars, insertBars, staffOf } from '../document/model';
import type { EditOp } from '../document/ops/edit';
import { ui } from '../frame/uiStore';
import { finishCalibration } from './calibration';
import {
  acquireInput,
  guitarInput,
  guitarInputStore,
  type InputEvent,
  onInputEvent,
  outputLatency,
  releaseInput,
  toPageTime,
} from './guitarInput';
import { reopenOutput } from './midiRoute';
import { setTrackMute } from './mixer';
import {
  chooseFrets,
  type DetectedNote,
  filledBefore,
  openPitches,
  positionAtTick,
  quantize,
  writeNotes,
} from './placement';
import { loadingText, playerApi, setCountIn, setMetronome } from './player';

type AlphaTabApi = alphaTab.AlphaTabApi;
type Score = alphaTab.model.Score;
const { PlayerState } = alphaTab.synth;

export const BARS_AFTER = 16;
export const LIVE_WRITE_MS = 300;
export const WATCHDOG_MS = 1500;
export const MIDI_WAIT_MS = 3000;
export const WINDOW_MS = 1500;
/** Notes heard this far before the take's start are taken for noise of the count-in. */
export const EARLY_TICKS = 120;

export const percussionText = 'Recording from a guitar needs a guitar or bass track.';
export const noInputText = 'The guitar input did not start.';
export const calibratingText = 'Calibrating: hit a muted string on every click.';
export const noPlaybackText = 'The playback did not start. Press Record again.';
export const nothingHeardText = 'Nothing was heard. Check the input level in Sound → Guitar Input…';
export const trackGoneText = 'The track of the take is gone: nothing was written.';

export interface TakePosition {
  /** Page-clock time of the report. */
  t: number;
  /** Player tick reported. */
  tick: number;
}

export interface TakeNote {
  t: number;
  end: number | null;
  midi: number | null;
  power: boolean;
  level: number;
  cents: number;
  clarity: number;
}

/** One pass of a master bar in playback order, as the engine's tick cache lists it. */
export interface BarPass {
  start: number;
  end: number;
  masterBar: alphaTab.model.MasterBar;
}

/** What the take needs of the engine's tick cache. */
export interface TickCache {
  readonly masterBars: readonly BarPass[];
  getMasterBarStart(bar: alphaTab.model.MasterBar): number;
}

export interface Take {
  track: number;
  fromBar: number;
  offset: number;
  fromTick: number;
  startTick: number;
  leadBars: number;
  origBars: number;
  positions: TakePosition[];
  /** Heard notes by analyzer generation and id, in arrival order. */
  notes: Map<string, TakeNote>;
  saved: { metronome: boolean; countIn: boolean; mutes: boolean[] };
  calibrate: boolean;
  liveBar: number;
  timer: ReturnType<typeof setInterval> | 0;
  off: () => void;
  stopped: boolean;
  /** The player's speed at the start. */
  speed: number;
  /** The score and the track recorded into, to tell at the end whether they are still there. */
  score: Score;
  trackRef: alphaTab.model.Track;
  /** The player has reported playing for this take. */
  started: boolean;
  /** The tick cache the take plays by; null without one. */
  cache: TickCache | null;
}

let running: Take | null = null;
// From the first request until the take is running or given up: a second request then does nothing.
let starting = false;

const log = (text: string): void => diagLog('take', text);
const say = (text: string): void => ui().say(text);

/** The running take, or null. */
export const runningTake = (): Take | null => running;

/** A take or a calibration is being started or runs. */
export const takeBusy = (): boolean => starting || running !== null;

// ---- Score ticks and bars --------------------------------------------------------------------

const barStart = (score: Score, bar: number): number => score.masterBars[bar].start;
const barLength = (score: Score, bar: number): number => score.masterBars[bar].calculateDuration();

/** Index of the last master bar that starts at or before the tick; 0 when none does. */
export function barAtTick(tick: number, score: Score = editor.score): number {
  let bar = 0;
  for (let i = 0; i < score.masterBars.length; i++) if (score.masterBars[i].start <= tick) bar = i;
  return bar;
}

/** Tempo of a bar: its first tempo automation, else the score's tempo. */
function barTempo(score: Score, bar: number): number {
  const auto = score.masterBars[bar]?.tempoAutomations[0];
  return auto ? auto.value : score.tempo;
}

// ---- Mapping ---------------------------------------------------------------------------------

/**
 * The player tick at page time `t`, from a straight line through the position reports around it;
 * `fallback` is the slope when those reports are too few or too close together. Null without any.
 */
export function timeToTick(positions: readonly TakePosition[], t: number, fallback: number): number | null {
  if (positions.length === 0) return null;
  let used = positions.filter((p) => Math.abs(p.t - t) < WINDOW_MS);
  if (used.length < 4) {
    used = positions
      .map((p, i) => ({ p, i, d: Math.abs(p.t - t) }))
      .sort((a, b) => a.d - b.d || a.i - b.i)
      .slice(0, 8)
      .map((x) => x.p);
  }
  const n = used.length;
  const meanT = used.reduce((s, p) => s + p.t, 0) / n;
  const meanTick = used.reduce((s, p) => s + p.tick, 0) / n;
  let sxy = 0;
  let sxx = 0;
  let earliest = Infinity;
  let latest = -Infinity;
  for (const p of used) {
    sxy += (p.t - meanT) * (p.tick - meanTick);
    sxx += (p.t - meanT) ** 2;
    earliest = Math.min(earliest, p.t);
    latest = Math.max(latest, p.t);
  }
  const slope = n >= 3 && latest - earliest > 200 && sxx > 0 ? sxy / sxx : fallback;
  return meanTick + (t - meanT) * slope;
}

/** Ticks per millisecond at the tempo of the take's first bar and the player's speed. */
export function ticksPerMs(take: Take): number {
  return (barTempo(take.score, take.fromBar) * 960 * take.speed) / 60000;
}

/** The player tick of the take's start position. */
function playerStart(take: Take): number {
  const master = take.score.masterBars[take.fromBar];
  const start = take.cache && master ? take.cache.getMasterBarStart(master) : master ? master.start : take.fromTick - take.offset;
  return start + take.offset;
}

/**
 * The score tick a player tick stands for: only the first pass through repeated bars counts,
 * from where the playback started; null for a later pass or past the end.
 */
export function scoreTickOf(take: Take, p: number): number | null {
  const start = playerStart(take);
  const cache = take.cache;
  if (p < take.startTick || !cache) return take.fromTick + (p - start);
  const met = new Set<alphaTab.model.MasterBar>();
  for (const pass of cache.masterBars) {
    if (pass.end <= take.startTick) continue;
    const first = !met.has(pass.masterBar);
    met.add(pass.masterBar);
    if (pass.start <= p && p < pass.end) return first ? pass.masterBar.start + (p - pass.start) : null;
  }
  return null;
}

/** The heard notes on the score's ticks, latency taken off, sorted by tick. */
export function takeNotes(take: Take): DetectedNote[] {
  const slope = ticksPerMs(take);
  const latency = outputLatency();
  const notes: DetectedNote[] = [];
  for (const n of take.notes.values()) {
    const p = timeToTick(take.positions, n.t - latency, slope);
    if (p === null) continue;
    const s = scoreTickOf(take, p);
    if (s === null || s < take.fromTick - EARLY_TICKS) continue;
    let e: number | null = null;
    if (n.end !== null) {
      const q = timeToTick(take.positions, n.end - latency, slope);
      e = q === null ? null : scoreTickOf(take, q);
    }
    notes.push({ tick: s, endTick: e !== null && e > s ? e : null, midi: n.midi, power: n.power, level: n.level, cents: n.cents, clarity: n.clarity });
  }
  return notes.sort((a, b) => a.tick - b.tick);
}

// ---- Writing ---------------------------------------------------------------------------------

export type TakeWrite = EditOp & { lastEnd: number };

/**
 * An edit of the take's track writing the notes over bars `firstBar` to `toBar` (the notes are
 * placed from `fromBar` plus `offset` on); null when there is nothing to write into.
 */
export function takeWriter(
  track: number,
  notes: readonly DetectedNote[],
  fromBar: number,
  offset: number,
  toBar: number,
  firstBar: number,
  slope: number,
  score: Score = editor.score,
): TakeWrite | null {
  if (fromBar > toBar || !score.masterBars[toBar] || !score.masterBars[fromBar]) return null;
  const prefs = guitarInput().prefs;
  const origin = barStart(score, fromBar);
  const placed = quantize(notes, {
    rests: prefs.rests,
    from: origin + offset,
    to: barStart(score, toBar) + barLength(score, toBar),
    origin,
    tolerance: Math.round(slope * 60),
    scrape: Math.round(slope * 100),
  });
  const shapes = chooseFrets(placed, openPitches(score, track), { maxFret: prefs.maxFret, octave: prefs.octave });
  const write = writeNotes(placed, shapes, firstBar, toBar, firstBar === fromBar ? offset : 0);
  const op = ((s, cursor, ctx) => {
    write(s, { ...cursor, track }, ctx);
    return cursor;
  }) as TakeWrite;
  op.scope = 'track';
  op.lastEnd = placed.length ? placed[placed.length - 1].end : origin + offset;
  return op;
}

/** The take's track as it stands now: its index, or null when it is gone from the take's score. */
function takeTrack(take: Take): number | null {
  if (editor.score !== take.score) return null;
  const index = take.score.tracks.indexOf(take.trackRef);
  return index < 0 ? null : index;
}

/** One live write: the notes heard so far, rewritten from one bar before where the last one ended. */
export function writeLive(take: Take): void {
  if (take.stopped || take.calibrate) return;
  const track = takeTrack(take);
  if (track === null || editor.cursor.track !== track) return;
  const api = playerApi();
  if (!api || take.positions.length === 0) return;
  const now = scoreTickOf(take, api.tickPosition);
  if (now === null) return;
  const notes = takeNotes(take);
  if (notes.length === 0) return;
  const reach = Math.max(...notes.map((n) => Math.min(now, n.endTick ?? now)));
  const lastBar = barAtTick(Math.max(reach - 1, notes[notes.length - 1].tick));
  const firstBar = Math.max(take.fromBar, Math.min(take.liveBar, lastBar) - 1);
  const op = takeWriter(track, notes, take.fromBar, take.offset, lastBar, firstBar, ticksPerMs(take));
  take.liveBar = lastBar;
  if (op) editor.patch(op, firstBar);
}

// ---- Collecting ------------------------------------------------------------------------------

/** Heard notes and their ends; an input error stops the take. */
export function collectTakeEvent(take: Take, event: InputEvent, generation = 0): void {
  if (event.kind === 'note' || event.kind === 'off') {
    const perf = toPageTime(event.t);
    const p = timeToTick(take.positions, perf - outputLatency(), ticksPerMs(take));
    let line = `${event.kind} id=${event.id} perf=${perf.toFixed(1)} playTick=${p === null ? '-' : p.toFixed(0)}`;
    if (event.kind === 'note') line += ` midi=${event.midi} power=${event.power}`;
    log(line);
  }
  // ids start again with every new analyzer (new settings): the generation keeps them apart
  const key = (id: number) => `${generation}:${id}`;
  if (event.kind === 'note') {
    const stored: TakeNote = {
      t: toPageTime(event.t),
      end: null,
      midi: event.midi,
      power: event.power === true,
      level: event.level ?? 0,
      cents: event.cents ?? 0,
      clarity: event.clarity ?? 1,
    };
    // a repeated key would keep the first arrival's place in the map's order
    take.notes.delete(key(event.id));
    take.notes.set(key(event.id), stored);
  } else if (event.kind === 'off') {
    const note = take.notes.get(key(event.id));
    if (note) note.end = toPageTime(event.t);
  } else if (event.kind === 'error') {
    stopTake();
  }
}

// ---- Starting --------------------------------------------------------------------------------

/** Starts a take at the cursor, or stops the running take of either kind. */
export function toggleRecording(): void {
  if (running) stopTake();
  else void startTake(false);
}

/** Starts a latency calibration, or stops the running take of either kind. */
export function toggleCalibration(): void {
  if (running) stopTake();
  else void startTake(true);
}

/** Finishes a take that is not playing at once; else pauses, and the pause finishes it. */
export function stopTake(): void {
  const api = playerApi();
  const take = running;
  if (take && (!api || api.playerState !== PlayerState.Playing)) {
    finishTake(take);
    return;
  }
  api?.pause();
}

/** The score tick of the running take for a player tick, or null when no take runs. */
export function takeTick(playerTick: number): number | null {
  return running ? scoreTickOf(running, playerTick) : null;
}

/**
 * Regenerates the player's MIDI and waits for it, at most `MIDI_WAIT_MS`. The engine reports an
 * already loaded MIDI to a new listener at once; that report is the old MIDI's and is ignored.
 */
export function reloadMidiAndWait(api: AlphaTabApi): Promise<void> {
  return new Promise((done) => {
    let registering = true;
    let timer: ReturnType<typeof setTimeout> | undefined;
    let off: (() => void) | undefined;
    const finish = () => {
      if (timer !== undefined) clearTimeout(timer);
      off?.();
      done();
    };
    off = api.midiLoaded.on(() => {
      if (!registering) finish();
    });
    registering = false;
    timer = setTimeout(finish, MIDI_WAIT_MS);
    api.loadMidiForScore();
  });
}

const plural = (n: number, word: string): string => `${n} ${word}${n === 1 ? '' : 's'}`;

/** Begins a take (or a calibration) at the cursor, or says why not. */
export async function startTake(calibrate: boolean): Promise<void> {
  if (takeBusy()) return;
  starting = true;
  try {
    await begin(calibrate);
  } finally {
    starting = false;
  }
}

async function begin(calibrate: boolean): Promise<void> {
  const api = playerApi();
  if (!api || !ui().player.ready) {
    say(loadingText);
    return;
  }
  if (api.playerState === PlayerState.Playing) api.pause();
  const cursor = editor.cursor;
  if (!calibrate && staffOf(editor.score, cursor.track).isPercussion) {
    say(percussionText);
    return;
  }
  if (!(await acquireInput('take'))) {
    say(guitarInput().error ?? noInputText);
    return;
  }

  const score = editor.score;
  const { metronome, countIn, speed, output } = ui().player;
  const prefs = guitarInput().prefs;
  const mutes = score.tracks.map((t) => t.playbackInfo.isMute);
  const origBars = score.masterBars.length;
  const track = cursor.track;

  let fromBar = 0;
  let offset = 0;
  if (!calibrate) {
    fromBar = cursor.bar;
    offset = filledBefore(score, track, fromBar, cursor.beat);
    if (offset >= barLength(score, fromBar)) {
      fromBar += 1;
      offset = 0;
    }
  }
  const past = fromBar >= origBars;
  const shapeBar = score.masterBars[past ? origBars - 1 : fromBar];
  const click = 3840 / shapeBar.timeSignatureDenominator;
  const preroll = calibrate ? 0 : Math.max(0, Math.round(prefs.countIn)) * click;
  const startScoreTick = (past ? shapeBar.start + shapeBar.calculateDuration() : shapeBar.start) + offset;
  const leadBars = calibrate ? 0 : Math.max(0, Math.ceil((preroll - startScoreTick) / barLength(score, 0)));

  guitarInputStore.setState({ recording: true });
  try {
    if (!calibrate) {
      const extra = fromBar + 1 + BARS_AFTER - origBars;
      editor.run((s, c) => {
        if (extra > 0) insertBars(s, s.masterBars.length, extra);
        if (leadBars > 0) {
          const first = s.masterBars[0];
          insertBars(s, 0, leadBars);
          const lead = s.masterBars[0];
          for (const auto of first.tempoAutomations) {
            const copy = new alphaTab.model.Automation();
            copy.type = auto.type;
            copy.value = auto.value;
            copy.isLinear = auto.isLinear;
            lead.tempoAutomations.push(copy);
          }
        }
        return c;
      });
      fromBar += leadBars;
    }
    score.tracks.forEach((t, i) => {
      if (calibrate || i === track) setTrackMute(i, true);
    });
    setMetronome(true);
    setCountIn(calibrate);
    await reloadMidiAndWait(api);
    await new Promise<void>((r) => setTimeout(r, 0));
  } catch (error) {
    // nothing may leave the keys held by a take that never ran
    guitarInputStore.setState({ recording: false });
    releaseInput('take');
    throw error;
  }

  const cache = (api.tickCache as unknown as TickCache | null) ?? null;
  const fromMaster = score.masterBars[fromBar];
  const take: Take = {
    track,
    fromBar,
    offset,
    fromTick: fromMaster.start + offset,
    startTick: 0,
    leadBars,
    origBars,
    positions: [],
    notes: new Map(),
    saved: { metronome, countIn, mutes },
    calibrate,
    liveBar: fromBar,
    timer: 0,
    off: () => {},
    stopped: false,
    speed,
    score,
    trackRef: score.tracks[track],
    started: false,
    cache,
  };
  take.startTick = Math.max(0, playerStart(take) - preroll);
  running = take;
  const tempo = barTempo(score, fromBar);
  log(
    `start ${calibrate ? 'calibration' : 'take'} track=${track} fromBar=${fromBar} offset=${offset} startTick=${take.startTick}` +
      ` preroll=${preroll} leadBars=${leadBars} latency=${outputLatency()} rests=${prefs.rests} tempo=${tempo} speed=${speed} output=${output}`,
  );

  const offPosition = api.playerPositionChanged.on((e) => {
    if (!take.started || e.isSeek) return;
    if (take.calibrate && take.positions.length === 0 && e.currentTick <= take.startTick) return;
    take.positions.push({ t: performance.now(), tick: e.currentTick });
  });
  const offState = api.playerStateChanged.on((e) => {
    log(`player state ${e.state} stopped=${e.stopped} positions=${take.positions.length}`);
    if (e.state === PlayerState.Playing) take.started = true;
    else if (take.started) finishTake(take);
  });
  const offInput = onInputEvent((event, generation) => collectTakeEvent(take, event, generation));
  take.off = () => {
    offPosition();
    offState();
    offInput();
  };

  api.playbackRange = null;
  if (calibrate) {
    const last = Math.min(score.masterBars.length - 1, 3);
    const lastMaster = score.masterBars[last];
    const range = new alphaTab.synth.PlaybackRange();
    range.startTick = take.startTick;
    range.endTick = (cache ? cache.getMasterBarStart(lastMaster) : 0) + lastMaster.calculateDuration();
    api.playbackRange = range;
    say(calibratingText);
  } else {
    take.timer = setInterval(() => writeLive(take), LIVE_WRITE_MS);
    say(preroll > 0 ? `Recording after ${plural(prefs.countIn, 'click')}…` : 'Recording…');
  }
  api.tickPosition = take.startTick;
  api.play();

  setTimeout(() => {
    if (running !== take || take.started) return;
    api.play();
    log('play() did not start: retrying');
    setTimeout(() => {
      if (running !== take || take.started) return;
      log('play() did not start again: take given up');
      finishTake(take, noPlaybackText);
    }, WATCHDOG_MS);
  }, WATCHDOG_MS);
}

// ---- Finishing -------------------------------------------------------------------------------

const position = (p: TakePosition | undefined): string => (p ? JSON.stringify({ t: p.t, tick: p.tick }) : 'null');

/** Ends the take once: restores the player, lets go of the input, then writes or evaluates. */
export function finishTake(take: Take, message?: string): void {
  if (take.stopped) return;
  take.stopped = true;
  log(`finish positions=${take.positions.length} first=${position(take.positions[0])} last=${position(take.positions.at(-1))} notes=${take.notes.size}`);
  if (take.timer) clearInterval(take.timer);
  take.timer = 0;
  take.off();
  if (running === take) running = null;

  const api = playerApi();
  if (api) api.playbackRange = null;
  setMetronome(take.saved.metronome);
  setCountIn(take.saved.countIn);
  // the saved mutes belong to the take's score, not to one opened since
  if (editor.score === take.score) {
    take.saved.mutes.forEach((muted, i) => {
      const track = take.score.tracks[i];
      if (track && track.playbackInfo.isMute !== muted) setTrackMute(i, muted);
    });
  }
  guitarInputStore.setState({ recording: false });
  releaseInput('take');
  reopenOutput();

  if (take.calibrate) {
    if (message) say(message);
    else finishCalibration(take);
    return;
  }
  writeTake(take, message);
}

function writeTake(take: Take, message?: string): void {
  if (editor.score !== take.score) {
    // another document: nothing of the take belongs in it
    log('finish: the score of the take is no longer open');
    say(message ?? trackGoneText);
    return;
  }
  const score = take.score;
  const track = takeTrack(take);
  const notes = takeNotes(take);
  const last = take.positions.at(-1);
  const lastTick = (last && scoreTickOf(take, last.tick)) ?? 0;
  let toBar = take.fromBar - 1;
  if (notes.length) {
    const covered = Math.max(...notes.map((n) => (n.endTick ?? Math.max(lastTick, n.tick + 1)) - 1));
    toBar = Math.min(barAtTick(covered, score), score.masterBars.length - 1);
  }
  log(
    `heard notes (score ticks) ${JSON.stringify(notes.map((n) => [Math.round(n.tick), n.endTick === null ? null : Math.round(n.endTick), n.midi, n.power, Math.round(n.level ?? 0)]))} toBar=${toBar}`,
  );
  const writer = track === null ? null : takeWriter(track, notes, take.fromBar, take.offset, toBar, take.fromBar, ticksPerMs(take), score);
  const shift = take.leadBars > 0 ? score.masterBars[take.leadBars].start : 0;
  const keptBars = Math.max(take.origBars + take.leadBars, toBar + 2);
  const trim: EditOp = (s, c, ctx) => {
    writer?.(s, c, ctx);
    if (s.masterBars.length > keptBars) deleteBars(s, keptBars, s.masterBars.length - 1);
    if (take.leadBars > 0) deleteBars(s, 0, take.leadBars - 1);
    return c;
  };
  const cursorTrack = track ?? editor.cursor.track;
  editor.setCursor({ ...editor.cursor, track: cursorTrack, bar: take.fromBar, beat: 0 });
  editor.patch(trim, Math.max(0, take.fromBar - take.leadBars));
  const firstBar = take.fromBar - take.leadBars;
  const at = writer ? positionAtTick(editor.score, cursorTrack, writer.lastEnd - shift) : { bar: firstBar, beat: 0 };
  editor.setCursor({ ...editor.cursor, track: cursorTrack, ...at });

  const lastBar = toBar - take.leadBars;
  log(`written bars ${firstBar}..${lastBar}: ${barText(editor.score, cursorTrack, firstBar, lastBar)}`);
  if (message) say(message);
  else if (track === null) say(trackGoneText);
  else if (notes.length) say(`Recorded ${plural(notes.length, 'note')} in bars ${firstBar + 1}–${lastBar + 1}. Ctrl+Z removes the take.`);
  else say(nothingHeardText);
}

// ---- The log's bar text ----------------------------------------------------------------------

const durationNumber = (d: alphaTab.model.Duration): number => Math.max(1, d as number);

/** Voice 0 of the bars in the range, for the log: "|4:1/3,2/5 8r |…". */
export function barText(score: Score, track: number, first: number, last: number): string {
  const staff = score.tracks[track]?.staves[0];
  if (!staff) return '';
  const bars: string[] = [];
  for (let b = Math.max(0, first); b <= last && b < staff.bars.length; b++) {
    const beats = staff.bars[b].voices[0].beats.map((beat) => {
      let text = `${durationNumber(beat.duration)}${'.'.repeat(beat.dots)}`;
      if (beat.tupletNumerator === 3 && beat.tupletDenominator === 2) text += 't';
      if (beat.isRest || beat.notes.length === 0) return `${text}r`;
      return `${text}:${beat.notes.map((n) => `${n.isTieDestination ? '~' : ''}${n.isDead ? 'x' : ''}${n.string}/${n.fret}`).join(',')}`;
    });
    bars.push(`|${beats.join(' ')}`);
  }
  return bars.join(' ');
}
