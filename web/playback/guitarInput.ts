// The front end's side of the guitar input: the input preferences and their storage, the store
// the dialog, the take, the detection check and the frame read, and the back end's input stream,
// kept running while at least one user ("take", "check", "dialog") needs it. Every event of the
// stream updates the store and then reaches the registered listeners.
// Guitar input exists only in the desktop program: in a browser every start fails.

import { createStore } from 'zustand/vanilla';
import { editor } from '../document/editor';
import { errorText } from '../document/files/storage';
import { ui } from '../frame/uiStore';
import { asRecord, readStored, writeStored } from '../frame/storage';
import { Channel } from '../shell/bridge';
import { routeShell } from './midiRoute';
import { openPitches, placementDefaults, roundHalfUp } from './placement';

export const INPUT_KEY = 'quillmere.input';
export const browserText = 'Recording from a guitar needs the desktop app.';
/** How many heard notes the store keeps, newest first. */
export const HEARD_KEPT = 40;

export type PowerMode = 'auto' | 'always' | 'off';
export type DeadMode = 'write' | 'ignore';
export type MonitorTone = 'dry' | 'clean' | 'drive';
export type InputUser = 'take' | 'check' | 'dialog';

export interface InputPrefs {
  /** Input device id; null = the system default input. */
  device: string | null;
  channel: number;
  gateDb: number;
  power: PowerMode;
  /** Power chords are written with the octave on top. */
  octave: boolean;
  /** Rests are written where the sound stops. */
  rests: boolean;
  maxFret: number;
  countIn: number;
  pickDb: number;
  retriggerDb: number;
  clarity: number;
  dead: DeadMode;
  deadDb: number;
  /** Calibrated latency in whole ms, by sound output name. */
  latency: Record<string, number>;
  /** Hear the guitar through the computer; also the stream's low-latency flag. */
  monitor: boolean;
  monitorOutput: string | null;
  monitorDb: number;
  monitorTone: MonitorTone;
}

export const defaultInputPrefs: Readonly<InputPrefs> = Object.freeze({
  device: null,
  channel: 0,
  gateDb: -50,
  power: 'auto',
  octave: false,
  rests: true,
  maxFret: placementDefaults.maxFret,
  countIn: 4,
  pickDb: 3,
  retriggerDb: 6,
  clarity: 0.7,
  dead: 'write',
  deadDb: 12,
  latency: {},
  monitor: false,
  monitorOutput: null,
  monitorDb: 0,
  monitorTone: 'clean',
} as InputPrefs);

/** What the dialog's "Reset to defaults" writes. */
export const detectionDefaults = Object.freeze({
  gateDb: -50,
  pickDb: 3,
  retriggerDb: 6,
  clarity: 0.7,
  dead: 'write' as DeadMode,
  deadDb: 12,
});

/** The analysis settings of the back end (keys in the order it logs them). */
export interface Settings {
  lowMidi: number;
  highMidi: number;
  gateDb: number;
  power: PowerMode;
  pickDb: number;
  retriggerDb: number;
  clarity: number;
  dead: DeadMode;
  deadDb: number;
}

export interface InputDevice {
  id: string;
  name: string;
  channels: number;
  isDefault: boolean;
}

export interface OutputDevice {
  id: string;
  name: string;
  isDefault: boolean;
}

export type RejectReason = 'weak' | 'sameNote' | 'unclear';

/** One message of the back end's event channel; numbers that were not finite arrive as null. */
export type InputEvent =
  | { kind: 'started'; device: string; sampleRate: number | null; channels: number }
  | {
      kind: 'note';
      id: number;
      t: number;
      midi: number | null;
      cents: number | null;
      power: boolean;
      clarity: number | null;
      strength: number | null;
      level: number | null;
    }
  | {
      kind: 'rejected';
      t: number;
      reason: RejectReason;
      midi: number | null;
      clarity: number | null;
      strength: number | null;
      level: number | null;
    }
  | { kind: 'off'; id: number; t: number }
  | { kind: 'level'; db: number | null; hz: number | null }
  | { kind: 'error'; message: string }
  | { kind: 'ended' };

export interface HeardNote {
  t: number;
  midi: number | null;
  power: boolean;
  clarity: number;
  strength: number;
  level: number;
  verdict: 'note' | 'dead' | RejectReason;
}

export interface GuitarInputState {
  prefs: InputPrefs;
  /** The input stream is believed to run. */
  listening: boolean;
  deviceName: string;
  db: number;
  hz: number;
  error: string | null;
  /** A take runs. */
  recording: boolean;
  /** The newest heard notes, newest first. */
  heard: HeardNote[];
}

/**
 * Called with every input event, and the generation of the analyzer that sent it: note ids are
 * unique only within one analyzer (one start, until the next settings change), so a note is
 * known by its generation and id together.
 */
export type InputListener = (event: InputEvent, generation: number) => void;

// ---- Preferences ----------------------------------------------------------------------------

const isFiniteNumber = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
const between = (low: number, high: number) => (v: unknown) => isFiniteNumber(v) && v >= low && v <= high;
const oneOf = (...allowed: unknown[]) => (v: unknown) => allowed.includes(v);
const isFlag = (v: unknown) => typeof v === 'boolean';
const isTextOrNull = (v: unknown) => v === null || typeof v === 'string';

// What a stored value must be to be taken; anything else reads as the default. A highest fret
// below 1 would leave the fret choice without a hand position.
const storedChecks: Record<Exclude<keyof InputPrefs, 'latency'>, (v: unknown) => boolean> = {
  device: isTextOrNull,
  channel: (v) => Number.isInteger(v) && (v as number) >= 0 && (v as number) <= 0xffff,
  gateDb: isFiniteNumber,
  power: oneOf('auto', 'always', 'off'),
  octave: isFlag,
  rests: isFlag,
  maxFret: between(1, 30),
  countIn: between(0, 16),
  pickDb: isFiniteNumber,
  retriggerDb: isFiniteNumber,
  clarity: between(0, 1),
  dead: oneOf('write', 'ignore'),
  deadDb: isFiniteNumber,
  monitor: isFlag,
  monitorOutput: isTextOrNull,
  monitorDb: isFiniteNumber,
  monitorTone: oneOf('dry', 'clean', 'drive'),
};

/** The stored latency map without entries that are not a finite number of ms from 0. */
function storedLatency(value: unknown): Record<string, number> {
  const latency: Record<string, number> = {};
  for (const [output, ms] of Object.entries(asRecord(value) ?? {}))
    if (output !== '__proto__' && isFiniteNumber(ms) && ms >= 0) latency[output] = ms;
  return latency;
}

/** The stored preferences over the defaults; keys this version does not know are kept. */
export function loadInputPrefs(): InputPrefs {
  const prefs: Record<string, unknown> = { ...defaultInputPrefs, latency: {} };
  const stored = asRecord(readStored(INPUT_KEY));
  for (const [key, value] of Object.entries(stored ?? {})) {
    if (key === '__proto__') continue;
    if (key === 'latency') prefs.latency = storedLatency(value);
    else if (!(key in storedChecks)) prefs[key] = value;
    else if (storedChecks[key as keyof typeof storedChecks](value)) prefs[key] = value;
  }
  return prefs as unknown as InputPrefs;
}

// ---- Store and module state -----------------------------------------------------------------

export const guitarInputStore = createStore<GuitarInputState>()(() => ({
  prefs: loadInputPrefs(),
  listening: false,
  deviceName: '',
  db: -120,
  hz: 0,
  error: null,
  recording: false,
  heard: [],
}));

export const guitarInput = (): GuitarInputState => guitarInputStore.getState();
const setState = (changes: Partial<GuitarInputState>) => guitarInputStore.setState(changes);

const inputUsers = new Set<InputUser>();
const inputListeners = new Set<InputListener>();
let clockOffset = 0;
let settingsOverrides: Partial<Settings> = {};
let lastSentSettings = '';

// One per start: which analyzer generation its events come from. A note id that does not grow
// means the analyzer was rebuilt by new settings.
interface EventSource {
  generation: number;
  lastNoteId: number;
}
let generations = 0;
let currentSource: EventSource = { generation: 0, lastNoteId: 0 };

/** The users holding the input, for the dialog and tests. */
export const inputUserList = (): InputUser[] => [...inputUsers];
export const inputClockOffset = (): number => clockOffset;

// ---- Back-end calls -------------------------------------------------------------------------

/** Every command of the guitar input goes through here; fails with the command's text. */
export function invokeInput(cmd: string, args: Record<string, unknown> = {}): Promise<unknown> {
  return routeShell.invoke(cmd, args);
}

const forget = (p: Promise<unknown>): void => void p.catch(() => {});

export function setInputPrefs(partial: Partial<InputPrefs>): void {
  const prefs = { ...guitarInput().prefs, ...partial };
  setState({ prefs });
  writeStored(INPUT_KEY, prefs);
  const has = (key: keyof InputPrefs) => key in partial;
  if (has('device') || has('channel') || has('monitor')) {
    if (guitarInput().listening) forget(restartInput());
  } else if (has('monitorOutput') || has('monitorDb') || has('monitorTone')) {
    forget(applyMonitor());
  } else {
    sendInputSettings();
  }
}

/** The calibrated latency of the current sound output, ms; 0 when there is none. */
export function outputLatency(): number {
  const ms = guitarInput().prefs.latency[ui().player.output];
  return isFiniteNumber(ms) ? Math.max(0, ms) : 0;
}

export function setOutputLatency(ms: number): void {
  if (!Number.isFinite(ms)) return;
  const latency = { ...guitarInput().prefs.latency, [ui().player.output]: Math.max(0, roundHalfUp(ms)) };
  setInputPrefs({ latency });
}

export async function listAudioInputs(): Promise<InputDevice[]> {
  if (!routeShell.desktop) return [];
  const list = await invokeInput('audio_inputs');
  return Array.isArray(list) ? (list as InputDevice[]) : [];
}

export async function listAudioOutputs(): Promise<OutputDevice[]> {
  if (!routeShell.desktop) return [];
  const list = await invokeInput('audio_outputs');
  return Array.isArray(list) ? (list as OutputDevice[]) : [];
}

/** Sends the monitor preferences while listening; a failure is shown, the input runs on. */
export async function applyMonitor(): Promise<void> {
  if (!guitarInput().listening) return;
  const p = guitarInput().prefs;
  try {
    await invokeInput('monitor_set', { enabled: p.monitor, output: p.monitorOutput, volumeDb: p.monitorDb, tone: p.monitorTone });
  } catch (e) {
    ui().say(`Cannot play the guitar: ${errorText(e)}`);
  }
}

export async function monitorLatency(): Promise<number> {
  if (!routeShell.desktop || !guitarInput().listening) return 0;
  try {
    const ms = await invokeInput('monitor_latency');
    return isFiniteNumber(ms) ? ms : 0;
  } catch {
    return 0;
  }
}

function cursorTrackPitches(): number[] {
  try {
    return openPitches(editor.score, editor.cursor.track);
  } catch {
    return [];
  }
}

/** The analysis settings: the preferences with the overrides, and the cursor track's range. */
export function inputSettings(): Settings {
  const p = { ...guitarInput().prefs, ...settingsOverrides };
  const pitches = cursorTrackPitches();
  return {
    lowMidi: pitches.length ? Math.min(...pitches) : 40,
    highMidi: pitches.length ? Math.max(...pitches) + p.maxFret : 88,
    gateDb: p.gateDb,
    power: p.power,
    pickDb: p.pickDb,
    retriggerDb: p.retriggerDb,
    clarity: p.clarity,
    dead: p.dead,
    deadDb: p.deadDb,
  };
}

export function overrideInputSettings(overrides: Partial<Settings> | null): void {
  settingsOverrides = { ...(overrides ?? {}) };
  sendInputSettings();
}

/** Sends the settings while listening, only when they differ from those sent last. */
export function sendInputSettings(): void {
  if (!guitarInput().listening) return;
  const settings = inputSettings();
  const text = JSON.stringify(settings);
  if (text === lastSentSettings) return;
  lastSentSettings = text;
  forget(invokeInput('input_settings', { settings }));
}

/** Measures the offset of the wall clock from the page clock: the median of five samples. */
export function syncInputClock(): void {
  const samples: number[] = [];
  for (let i = 0; i < 5; i++) samples.push(Date.now() - performance.now());
  samples.sort((a, b) => a - b);
  clockOffset = samples[2];
}

/** An event time (wall clock, ms) on the page clock. */
export const toPageTime = (t: number): number => t - clockOffset;

export function onInputEvent(listener: InputListener): () => void {
  inputListeners.add(listener);
  return () => {
    inputListeners.delete(listener);
  };
}

// ---- Running the input ----------------------------------------------------------------------

export async function startInput(): Promise<boolean> {
  if (!routeShell.desktop) {
    setState({ error: browserText });
    return false;
  }
  const source: EventSource = { generation: ++generations, lastNoteId: 0 };
  currentSource = source;
  const channel = new Channel<InputEvent>();
  channel.onmessage = (message) => handleInputEvent(message, source);
  syncInputClock();
  const settings = inputSettings();
  lastSentSettings = JSON.stringify(settings);
  const p = guitarInput().prefs;
  try {
    await invokeInput('input_start', { device: p.device, channel: p.channel, lowLatency: p.monitor, settings, onEvent: channel });
  } catch (e) {
    setState({ listening: false, error: errorText(e) });
    return false;
  }
  setState({ listening: true, error: null });
  forget(applyMonitor());
  return true;
}

export async function restartInput(): Promise<void> {
  await invokeInput('input_stop').catch(() => {});
  setState({ listening: false });
  await startInput();
}

/** Registers the user and makes sure the input runs; true when it listens. */
export async function acquireInput(user: InputUser): Promise<boolean> {
  inputUsers.add(user);
  if (guitarInput().listening) return true;
  const started = await startInput();
  // a user that never got the input must not keep it running later
  if (!started) inputUsers.delete(user);
  return started;
}

/** Unregisters the user; the last one out stops the input. */
export function releaseInput(user: InputUser): void {
  inputUsers.delete(user);
  if (inputUsers.size > 0 || !guitarInput().listening) return;
  setState({ listening: false, db: -120, hz: 0 });
  forget(invokeInput('input_stop'));
}

const numberOr = (v: unknown, fallback: number): number => (isFiniteNumber(v) ? v : fallback);

function heardNote(event: Extract<InputEvent, { kind: 'note' | 'rejected' }>): HeardNote {
  const pitched = event.midi ?? null;
  return {
    t: event.t,
    midi: pitched,
    power: event.kind === 'note' && event.power === true,
    clarity: numberOr(event.clarity, 0),
    strength: numberOr(event.strength, 0),
    level: numberOr(event.level, 0),
    verdict: event.kind === 'rejected' ? event.reason : pitched === null ? 'dead' : 'note',
  };
}

/**
 * The receiver of every start's event channel. `source` tells which start sent the event; a
 * call without one counts as the running start.
 */
export function handleInputEvent(event: InputEvent, source: EventSource = currentSource): void {
  switch (event.kind) {
    case 'started':
      setState({ deviceName: event.device });
      break;
    case 'level':
      setState({ db: numberOr(event.db, -120), hz: numberOr(event.hz, 0) });
      break;
    case 'note':
    case 'rejected':
      setState({ heard: [heardNote(event), ...guitarInput().heard].slice(0, HEARD_KEPT) });
      break;
    case 'error':
      // An error of a session replaced since then says nothing about the running one.
      if (source === currentSource) {
        setState({ error: event.message, listening: false });
        ui().say(`Guitar input stopped: ${event.message}`);
        // the failed session may still hold the device, the monitor or its recording
        forget(invokeInput('input_stop'));
      }
      break;
    default:
      break;
  }
  if (event.kind === 'note') {
    if (event.id <= source.lastNoteId) source.generation = ++generations;
    source.lastNoteId = event.id;
  }
  for (const listener of [...inputListeners]) {
    try {
      listener(event, source.generation);
    } catch (e) {
      console.error(e);
    }
  }
}

// New settings whenever the cursor's track (its strings) or the score changes while listening.
editor.subscribe(sendInputSettings);
