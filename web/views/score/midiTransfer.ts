// The synthesizer's worker is made from synthWorker.ts, and the player's MIDI reaches it packed
// into numbers (midiPost.ts) instead of as one object per event.

import * as alphaTab from '@coderline/alphatab';
import { LOAD_MIDI_CMD, type PostedMidi, SLOTS } from './midiPost';

const T = alphaTab.midi.MidiEventType;

/** By event type, each value's name in the posted event and its property on the engine's event. */
const VALUES: Record<number, [string, string][]> = {
  [T.TimeSignature]: [
    ['numerator', 'numerator'],
    ['denominatorIndex', 'denominatorIndex'],
    ['midiClocksPerMetronomeClick', 'midiClocksPerMetronomeClick'],
    // the engine's loading reads this spelling
    ['thirdySecondNodesInQuarter', 'thirtySecondNodesInQuarter'],
  ],
  [T.AlphaTabRest]: [['channel', 'channel']],
  [T.AlphaTabMetronome]: [
    ['metronomeNumerator', 'metronomeNumerator'],
    ['metronomeDurationInMilliseconds', 'metronomeDurationInMilliseconds'],
    ['metronomeDurationInTicks', 'metronomeDurationInTicks'],
  ],
  [T.NoteOn]: [['channel', 'channel'], ['noteKey', 'noteKey'], ['noteVelocity', 'noteVelocity']],
  [T.NoteOff]: [['channel', 'channel'], ['noteKey', 'noteKey'], ['noteVelocity', 'noteVelocity']],
  [T.ControlChange]: [['channel', 'channel'], ['controller', 'controller'], ['value', 'value']],
  [T.ProgramChange]: [['channel', 'channel'], ['program', 'program']],
  [T.TempoChange]: [['beatsPerMinute', 'beatsPerMinute']],
  [T.PitchBend]: [['channel', 'channel'], ['value', 'value']],
  [T.PerNotePitchBend]: [['channel', 'channel'], ['noteKey', 'noteKey'], ['value', 'value']],
  [T.EndOfTrack]: [],
};
const KEYS: Record<number, string[]> = Object.fromEntries(Object.entries(VALUES).map(([t, v]) => [t, v.map(([k]) => k)]));

type EngineEvent = Record<string, number>;

/** The MIDI packed for the worker; null when it holds an event this packing does not know. */
export function packMidi(midi: alphaTab.midi.MidiFile): PostedMidi | null {
  const tracks: Float64Array[] = [];
  for (const track of midi.tracks) {
    const packed = new Float64Array(track.events.length * SLOTS);
    let at = 0;
    for (const event of track.events as unknown as EngineEvent[]) {
      if (!packEvent(event, packed, at)) return null;
      at += SLOTS;
    }
    tracks.push(packed);
  }
  return { cmd: LOAD_MIDI_CMD, division: midi.division, tickShift: midi.tickShift, tracks, keys: KEYS };
}

// Notes and controller changes, nearly every event, read their values directly: looked up by
// name, the packing took as long as the posting it saves.
function packEvent(event: EngineEvent, packed: Float64Array, at: number): boolean {
  const type = event.type;
  packed[at] = type;
  packed[at + 1] = event.track;
  packed[at + 2] = event.tick;
  if (type === T.NoteOn || type === T.NoteOff) {
    packed[at + 3] = event.channel;
    packed[at + 4] = event.noteKey;
    packed[at + 5] = event.noteVelocity;
    return true;
  }
  if (type === T.ControlChange) {
    packed[at + 3] = event.channel;
    packed[at + 4] = event.controller;
    packed[at + 5] = event.value;
    return true;
  }
  const values = VALUES[type];
  if (!values) return false;
  for (let k = 0; k < values.length; k++) packed[at + 3 + k] = event[values[k][1]];
  return true;
}

const ourWorkers = new WeakSet<object>();
let installed = false;

/**
 * Makes the engine's workers from synthWorker.ts and posts the player's MIDI to them packed. Runs
 * before the engine makes its player; a page without workers keeps the engine's own ways.
 */
export function installMidiTransfer(): void {
  if (installed) return;
  installed = true;
  const env = alphaTab.Environment as unknown as object;
  const own = Object.getOwnPropertyDescriptor(env, 'alphaTabWorker');
  const Base = own?.get?.call(env) as (new (url: string | URL, options?: WorkerOptions) => Worker) | undefined;
  if (!own?.configurable || typeof Base !== 'function') return;
  function SynthWorker(url: string | URL, options?: WorkerOptions): Worker {
    try {
      const worker = new Worker(new URL('./synthWorker.ts', import.meta.url), { type: 'module' });
      ourWorkers.add(worker);
      return worker;
    } catch {
      return new Base!(url, options);
    }
  }
  Object.defineProperty(env, 'alphaTabWorker', { configurable: true, get: () => SynthWorker });
  // the engine's worker player, not in its types
  const WorkerPlayer = (alphaTab.synth as unknown as { AlphaSynthWebWorkerApi?: { prototype: object } }).AlphaSynthWebWorkerApi;
  if (!WorkerPlayer) return;
  const proto = WorkerPlayer.prototype as { loadMidiFile(midi: alphaTab.midi.MidiFile): void };
  const load = proto.loadMidiFile;
  proto.loadMidiFile = function (this: { _synth?: Worker }, midi) {
    const worker = this._synth;
    const posted = worker && ourWorkers.has(worker) ? packMidi(midi) : null;
    if (!posted) return load.call(this, midi);
    worker!.postMessage(posted, posted.tracks.map((t) => t.buffer));
  };
}
