// The mixer's changes: they belong to the score (they are saved with it) and reach the player at
// once. Volume, mute and solo go to the player directly; pan and instrument only through a new
// MIDI, which stops the player and puts it back at the start.

import type { model } from '@coderline/alphatab';
import { editor } from '../document/editor';
import { refreshTrackChannels } from './midiRoute';
import { playerApi } from './player';

type Api = NonNullable<ReturnType<typeof playerApi>>;

/** Player volume factor for a mixer volume: 13 is unity. */
export const volumeFactor = (volume: number): number => volume / 13;

function mix(index: number, write: (info: model.PlaybackInformation) => void, apply: (api: Api, track: model.Track) => void): void {
  const track = editor.score.tracks[index];
  if (!track) return;
  write(track.playbackInfo);
  const api = playerApi();
  if (api) apply(api, track);
  // unsaved, but no undo step and nothing to redraw
  editor.dirty = true;
  refreshTrackChannels(index);
}

export const setTrackMute = (index: number, on: boolean): void =>
  mix(index, (info) => (info.isMute = on), (api, track) => api.changeTrackMute([track], on));

export const setTrackSolo = (index: number, on: boolean): void =>
  mix(index, (info) => (info.isSolo = on), (api, track) => api.changeTrackSolo([track], on));

export const setTrackVolume = (index: number, volume: number): void =>
  mix(index, (info) => (info.volume = volume), (api, track) => api.changeTrackVolume([track], volumeFactor(volume)));

export const setTrackBalance = (index: number, balance: number): void =>
  mix(index, (info) => (info.balance = balance), (api) => api.loadMidiForScore());

export const setTrackProgram = (index: number, program: number): void =>
  mix(index, (info) => (info.program = program), (api) => api.loadMidiForScore());
