// What the player plays right now: the bar and the sounding beats. The score view writes it while
// the player plays and empties it whenever playback stops; panels and the status bar read it.

import type { model } from '@coderline/alphatab';
import { createStore } from 'zustand/vanilla';
import { useStore } from './useStore';

export interface PlayingBeats {
  /** Master-bar index being played; null while the player is not playing. */
  bar: number | null;
  /** Beats sounding now, from all tracks, in the player's order. */
  beats: readonly model.Beat[];
  set(bar: number | null, beats: readonly model.Beat[]): void;
}

export const playingBeatsStore = createStore<PlayingBeats>()((set) => ({
  bar: null,
  beats: [],
  set: (bar, beats) => set({ bar, beats }),
}));

export const usePlayingBeats = <T>(selector: (state: PlayingBeats) => T): T => useStore(playingBeatsStore, selector);
