// Shared by the playback tests: a stand-in for the engine's player and a recording back end.

import * as alphaTab from '@coderline/alphatab';
import { vi } from 'vitest';
import { routeShell } from './midiRoute';

type Listener<T> = (e: T) => void;

export interface FakeEmitter<T> {
  on(listener: Listener<T>): () => void;
  fire(e: T): void;
}

function emitter<T>(): FakeEmitter<T> {
  const listeners = new Set<Listener<T>>();
  return {
    on(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    fire: (e) => listeners.forEach((l) => l(e)),
  };
}

/** The player members the editor uses, recording what it was asked to do. */
export function fakeEngine() {
  return {
    midiEventsPlayed: emitter<{ events: alphaTab.midi.MidiEvent[] }>(),
    playerPositionChanged: emitter<{ currentTick: number; originalTempo: number; modifiedTempo: number }>(),
    playerStateChanged: emitter<{ state: alphaTab.synth.PlayerState; stopped: boolean }>(),
    playerReady: emitter<void>(),
    playerState: alphaTab.synth.PlayerState.Paused,
    settings: { player: { playerMode: alphaTab.PlayerMode.EnabledSynthesizer } },
    score: null as alphaTab.model.Score | null,
    masterVolume: 1,
    midiEventsPlayedFilter: [] as alphaTab.midi.MidiEventType[],
    player: { tickPosition: 0 },
    tickPosition: 0,
    tickCache: null as { getMasterBarStart(b: alphaTab.model.MasterBar): number; getBeatStart(b: alphaTab.model.Beat): number } | null,
    playbackRange: null as alphaTab.synth.PlaybackRange | null,
    isLooping: false,
    metronomeVolume: 0,
    countInVolume: 0,
    playbackSpeed: 1,
    play: vi.fn(),
    pause: vi.fn(),
    stop: vi.fn(),
    playNote: vi.fn(),
    changeTrackMute: vi.fn(),
    changeTrackSolo: vi.fn(),
    changeTrackVolume: vi.fn(),
    loadMidiForScore: vi.fn(),
    updateSettings: vi.fn(),
    updateSyncPoints: vi.fn(),
  };
}

export type FakeEngine = ReturnType<typeof fakeEngine>;

/** The engine as the real type, for the functions that take one. */
export const asApi = (engine: FakeEngine): alphaTab.AlphaTabApi => engine as unknown as alphaTab.AlphaTabApi;

/**
 * Puts a recording desktop back end behind the route. `answers` gives each command's result, or
 * an Error whose message the command fails with.
 */
export function fakeBackEnd(answers: Record<string, unknown | ((args: Record<string, unknown>) => unknown)> = {}) {
  const calls: [string, Record<string, unknown> | undefined][] = [];
  routeShell.desktop = true;
  routeShell.invoke = async (cmd, args) => {
    calls.push([cmd, args]);
    const answer = answers[cmd];
    const value = typeof answer === 'function' ? answer(args ?? {}) : answer;
    if (value instanceof Error) throw value.message;
    return value ?? null;
  };
  return {
    calls,
    /** The names of the commands called, in order. */
    names: () => calls.map(([cmd]) => cmd),
    /** The events of every `midi_send`, one list per call. */
    sent: () => calls.filter(([cmd]) => cmd === 'midi_send').map(([, args]) => args!.events as [number, number[]][]),
  };
}

/** Lets the awaited back-end calls finish, with or without fake timers. */
export async function settle(): Promise<void> {
  for (let i = 0; i < 20; i++) await Promise.resolve();
}
