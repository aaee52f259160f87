// Playing the score through the system's General MIDI synthesizer or a MIDI port of the desktop
// program. The engine's player keeps running, silent, as the clock: it reports the MIDI events it
// plays, and each becomes a message sent ahead of time to the back end, which plays it when due.

import * as alphaTab from '@coderline/alphatab';
import { editor } from '../document/editor';
import { errorText, readText, writeText } from '../document/files/storage';
import { diagLog } from '../document/io/diagLog';
import { ui } from '../frame/uiStore';
import { invoke, isDesktop } from '../shell/bridge';
import { audioTrackEnabled } from './backingSeam';

type EngineEvent = alphaTab.midi.MidiEvent;
const { MidiEventType } = alphaTab.midi;
const { PlayerState } = alphaTab.synth;

/** A message for the back end: its delay from now in milliseconds, and its bytes. */
export type MidiMessage = [delayMs: number, bytes: number[]];

/** What the back end offers: whether the system synthesizer exists, and the port names. */
export interface MidiOutputs {
  system: boolean;
  ports: string[];
}

type Subscribe<T> = { on(listener: (e: T) => void): () => void };

/** The engine members the route reads and writes. */
export interface RouterEngine {
  readonly midiEventsPlayed: Subscribe<{ readonly events: readonly EngineEvent[] }>;
  readonly playerPositionChanged: Subscribe<{ currentTick: number; originalTempo: number; modifiedTempo: number }>;
  readonly playerStateChanged: Subscribe<{ state: alphaTab.synth.PlayerState }>;
  readonly playerState: alphaTab.synth.PlayerState;
  masterVolume: number;
  midiEventsPlayedFilter: alphaTab.midi.MidiEventType[];
  readonly player: { readonly tickPosition: number } | null;
}

export const OUTPUT_KEY = 'quillmere.output';
/** Time between the engine's report and the back end's due time; absorbs the report's lateness. */
export const LOOKAHEAD_MS = 110;
const TICKS_PER_QUARTER = 960;
const SEEK_WINDOW_MS = 600;
const CLICK_CHANNEL = 9;
const CLICK_LENGTH_MS = 60;
const desktopOnlyText = 'Playing through MIDI needs the desktop app.';

const routedTypes = [
  MidiEventType.NoteOn,
  MidiEventType.NoteOff,
  MidiEventType.ControlChange,
  MidiEventType.ProgramChange,
  MidiEventType.PitchBend,
  MidiEventType.PerNotePitchBend,
  MidiEventType.AlphaTabMetronome,
];

/** The shell the route talks to; tests put a fake in its place. */
export const routeShell: { desktop: boolean; invoke: (cmd: string, args?: Record<string, unknown>) => Promise<unknown> } = {
  desktop: isDesktop,
  invoke,
};

const route = {
  currentOutput: 'builtin',
  routerApi: null as RouterEngine | null,
  routeTempo: 120,
  positionAdvanced: false,
  seekWindow: null as { tick: number; until: number } | null,
  unsubscribe: [] as (() => void)[],
};

export const currentOutput = (): string => route.currentOutput;

const outputLabel = (name: string): string => (name === 'system' ? 'the system synthesizer' : name);
const forget = (p: Promise<unknown>): void => void p.catch(() => {});

// A data byte never reaches 128: the back end refuses a whole batch for one bad byte, and a
// stray high bit would read as a status byte on the wire.
const data = (v: number): number => (Number.isFinite(v) ? Math.max(0, Math.min(127, Math.trunc(v))) : 0);
const status = (kind: number, channel: number): number => kind | (channel & 0x0f);
/** A mixer volume or balance (0 to 16) as a controller value. */
const mixerValue = (v: number): number => data(v * 8 - 1);

export function invokeMidi(cmd: string, args?: Record<string, unknown>): Promise<unknown> {
  return routeShell.invoke(cmd, args);
}

export function externalRouting(): boolean {
  return route.currentOutput !== 'builtin' && !audioTrackEnabled();
}

export async function listMidiOutputs(): Promise<MidiOutputs> {
  if (!routeShell.desktop) return { system: false, ports: [] };
  const r = (await invokeMidi('midi_outputs')) as Partial<MidiOutputs> | null;
  const ports = Array.isArray(r?.ports) ? r.ports.filter((p): p is string => typeof p === 'string') : [];
  return { system: r?.system === true, ports };
}

export function trackChannels(): { track: alphaTab.model.Track; channels: number[] }[] {
  return editor.score.tracks.map((track) => {
    const { primaryChannel, secondaryChannel } = track.playbackInfo;
    return { track, channels: [...new Set([primaryChannel & 0x0f, secondaryChannel & 0x0f])] };
  });
}

export function silencedChannels(): Set<number> {
  const tracks = trackChannels();
  const soloing = tracks.some(({ track }) => track.playbackInfo.isSolo);
  const silenced = new Set<number>();
  for (const { track, channels } of tracks) {
    const { isMute, isSolo } = track.playbackInfo;
    if (isMute || (soloing && !isSolo)) channels.forEach((c) => silenced.add(c));
  }
  return silenced;
}

export function sendMidi(events: MidiMessage[]): void {
  if (events.length > 0 && externalRouting()) forget(invokeMidi('midi_send', { events }));
}

/** A track's program, volume and pan on one channel. */
function mixerMessages(track: alphaTab.model.Track, c: number): number[][] {
  const info = track.playbackInfo;
  const program = track.isPercussion ? [] : [[status(0xc0, c), info.program & 0x7f]];
  return [...program, [status(0xb0, c), 7, mixerValue(info.volume)], [status(0xb0, c), 10, mixerValue(info.balance)]];
}

export function channelSetup(): MidiMessage[] {
  const out: MidiMessage[] = [];
  for (const { track, channels } of trackChannels()) {
    for (const c of channels) {
      const cc = status(0xb0, c);
      const bendRange = [[cc, 101, 0], [cc, 100, 0], [cc, 6, 16], [cc, 38, 0], [cc, 101, 127], [cc, 100, 127]];
      for (const bytes of [...mixerMessages(track, c), ...bendRange]) out.push([0, bytes]);
    }
  }
  return out;
}

export function midiBytes(e: EngineEvent): number[] | null {
  const ev = e as EngineEvent & Partial<Record<'channel' | 'noteKey' | 'noteVelocity' | 'controller' | 'value' | 'program', number>>;
  const channel = ev.channel ?? 0;
  switch (e.type) {
    case MidiEventType.NoteOn:
      return [status(0x90, channel), data(ev.noteKey ?? 0), data(ev.noteVelocity ?? 0)];
    case MidiEventType.NoteOff:
      return [status(0x80, channel), data(ev.noteKey ?? 0), 0];
    case MidiEventType.ControlChange:
      return [status(0xb0, channel), data(ev.controller ?? 0), data(ev.value ?? 0)];
    case MidiEventType.ProgramChange:
      return [status(0xc0, channel), data(ev.program ?? 0)];
    case MidiEventType.PitchBend: {
      const v = Math.trunc(ev.value ?? 0);
      return [status(0xe0, channel), v & 0x7f, (v >> 7) & 0x7f];
    }
    case MidiEventType.PerNotePitchBend: {
      // 32 bits down to 14; the bend acts on the whole channel
      const b = Math.max(0, Math.min(16383, Math.floor((ev.value ?? 0) / 2 ** 18 + 0.5)));
      return [status(0xe0, channel), b & 0x7f, b >> 7];
    }
    default:
      return null;
  }
}

const isSoundingNoteOn = ([, bytes]: MidiMessage): boolean => (bytes[0] & 0xf0) === 0x90 && bytes[2] > 0;

/** By delay; at equal delays a note ends before a new one starts, so a repeated key sounds again. */
export function orderMidiBatch(batch: readonly MidiMessage[]): MidiMessage[] {
  return [...batch].sort((a, b) => a[0] - b[0] || Number(isSoundingNoteOn(a)) - Number(isSoundingNoteOn(b)));
}

export function routeMidiEvents(e: { readonly events: readonly EngineEvent[] }): void {
  const api = route.routerApi;
  if (!api || !externalRouting()) return;
  const silenced = silencedChannels();
  const position = api.player?.tickPosition ?? 0;
  const msPerTick = 60000 / (Math.max(1, route.routeTempo) * TICKS_PER_QUARTER);
  const { metronome, countIn } = ui().player;
  if (route.seekWindow && performance.now() > route.seekWindow.until) route.seekWindow = null;
  const seek = route.seekWindow;
  // one second of music from the jump's target; what the engine reported for the old place is stale
  const admit = seek ? { from: seek.tick - 1, to: seek.tick + 1000 / msPerTick } : null;

  const batch: MidiMessage[] = [];
  for (const ev of e.events) {
    if (admit && (ev.tick < admit.from || ev.tick > admit.to)) continue;
    const d = route.positionAdvanced ? Math.max(0, LOOKAHEAD_MS + (ev.tick - position) * msPerTick) : LOOKAHEAD_MS;
    if (ev.type === MidiEventType.AlphaTabMetronome) {
      if (!metronome && !(countIn && !route.positionAdvanced)) continue;
      const first = (ev as alphaTab.midi.AlphaTabMetronomeEvent).metronomeNumerator === 0;
      const [key, velocity] = first ? [76, 120] : [77, 95];
      batch.push([d, [0x90 | CLICK_CHANNEL, key, velocity]], [d + CLICK_LENGTH_MS, [0x80 | CLICK_CHANNEL, key, 0]]);
      continue;
    }
    const bytes = midiBytes(ev);
    if (!bytes) continue;
    if ((bytes[0] & 0xf0) === 0x90 && silenced.has(bytes[0] & 0x0f)) continue;
    batch.push([d, bytes]);
  }
  sendMidi(orderMidiBatch(batch));
}

export function panicAfterSeek(tick: number): void {
  if (!externalRouting()) return;
  route.seekWindow = { tick, until: performance.now() + SEEK_WINDOW_MS };
  forget(invokeMidi('midi_panic'));
}

export function panicOutput(): void {
  if (routeShell.desktop && route.currentOutput !== 'builtin') forget(invokeMidi('midi_panic'));
}

export function applyRouting(): void {
  const api = route.routerApi;
  if (!api) return;
  const external = externalRouting();
  api.masterVolume = external ? 0 : 1;
  api.midiEventsPlayedFilter = external ? [...routedTypes] : [];
}

export function attachMidiRouter(api: RouterEngine | null): void {
  route.unsubscribe.forEach((stop) => stop());
  route.unsubscribe = [];
  route.routerApi = api;
  if (!api) return;
  route.unsubscribe.push(
    api.midiEventsPlayed.on(routeMidiEvents),
    api.playerPositionChanged.on((e) => {
      route.routeTempo = e.modifiedTempo || e.originalTempo || route.routeTempo;
      if (e.currentTick > 0) route.positionAdvanced = true;
    }),
    api.playerStateChanged.on((e) => {
      if (!externalRouting()) return;
      if (e.state === PlayerState.Playing) {
        route.positionAdvanced = false;
        sendMidi(channelSetup());
      } else {
        forget(invokeMidi('midi_panic'));
      }
    }),
  );
  applyRouting();
  void initOutput();
}

function readStoredOutput(): string | null {
  return readText(OUTPUT_KEY);
}

// A refused write is dropped: the choice still holds for this page.
function storeOutput(name: string): void {
  writeText(OUTPUT_KEY, name);
}

export async function initOutput(): Promise<void> {
  if (!routeShell.desktop) return selectOutput('builtin');
  const stored = readStoredOutput();
  let outputs: MidiOutputs;
  try {
    outputs = await listMidiOutputs();
  } catch (e) {
    diagLog('midi', `outputs not listed: ${errorText(e)}`);
    return;
  }
  const fallback = outputs.system ? 'system' : 'builtin';
  const known = stored === 'builtin' || stored === 'system' || (stored !== null && outputs.ports.includes(stored));
  return selectOutput(stored && known ? stored : fallback);
}

export async function selectOutput(name: string): Promise<void> {
  let chosen = name;
  if (!routeShell.desktop) {
    // a browser has no back end to send MIDI to: a silenced player would play nothing at all
    if (name !== 'builtin') ui().say(desktopOnlyText);
    chosen = 'builtin';
  } else {
    try {
      await invokeMidi('midi_select', { name });
    } catch (e) {
      ui().say(`Cannot open ${outputLabel(name)}: ${errorText(e)}. Using the built-in synthesizer.`);
      chosen = 'builtin';
      await invokeMidi('midi_select', { name: 'builtin' }).catch(() => {});
    }
  }
  route.currentOutput = chosen;
  storeOutput(chosen);
  applyRouting();
  ui().setPlayer({ output: chosen });
  if (route.routerApi?.playerState === PlayerState.Playing && externalRouting()) sendMidi(channelSetup());
}

export function reopenOutput(): void {
  const name = route.currentOutput;
  if (!routeShell.desktop || name === 'builtin') return;
  if (route.routerApi?.playerState === PlayerState.Playing) return;
  diagLog('midi', `reopen ${name}`);
  invokeMidi('midi_select', { name }).catch((e) => ui().say(`Cannot open ${outputLabel(name)}: ${errorText(e)}`));
}

export function refreshTrackChannels(trackIndex: number): void {
  if (!externalRouting()) return;
  const entry = trackChannels()[trackIndex];
  if (!entry) return;
  const out: MidiMessage[] = [];
  for (const c of entry.channels) for (const bytes of mixerMessages(entry.track, c)) out.push([0, bytes]);
  for (const c of silencedChannels()) out.push([0, [status(0xb0, c), 123, 0]]);
  sendMidi(out);
}
