// What the views use of playback and guitar recording. The playback subsystem registers its own
// implementations with `providePlayback`; until it does, every call does nothing and no take is
// ever being recorded, so the views run without sound.

import type { AlphaTabApi, model } from '@coderline/alphatab';
import { createStore, type StoreApi } from 'zustand/vanilla';

export interface GuitarInputState {
  /** The guitar input preferences, once the guitar input is there; the tool bar reads the count-in. */
  prefs?: { countIn: number };
  /** True while a guitar take or a latency calibration runs. */
  recording: boolean;
}

/** What the detection check shows while it runs; the diagnostic watcher logs its steps. */
export interface DetectionCheckState {
  step: string;
  result: object | null;
  notes: readonly string[];
}

export interface PlaybackHooks {
  setPlayerApi(api: AlphaTabApi | null): void;
  attachMidiRouter(api: AlphaTabApi | null): void;
  attachBackingTrack(score: model.Score): void;
  resumeAt(tick: number, play: boolean): void;
  seekTo(tick: number): void;
  /** The score tick a player position stands for during a take, else null. */
  takeTick(playerTick: number): number | null;
  guitarInputStore: StoreApi<GuitarInputState>;
  /** Null until the detection check exists. */
  detectionCheckStore: StoreApi<DetectionCheckState> | null;
}

const nothing = () => {};

const hooks: PlaybackHooks = {
  setPlayerApi: nothing,
  attachMidiRouter: nothing,
  attachBackingTrack: nothing,
  resumeAt: nothing,
  seekTo: nothing,
  takeTick: () => null,
  guitarInputStore: createStore<GuitarInputState>()(() => ({ recording: false })),
  detectionCheckStore: null,
};

/** Registers implementations; later registrations replace earlier ones. */
export function providePlayback(part: Partial<PlaybackHooks>): void {
  Object.assign(hooks, part);
}

/** The current registrations, read at the moment of use. */
export const playback: Readonly<PlaybackHooks> = hooks;

export const isRecording = (): boolean => hooks.guitarInputStore.getState().recording;
