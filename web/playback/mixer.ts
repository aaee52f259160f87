// The mixer's changes: they belong to the score (they are saved with it) and reach the player at
// once. Volume, mute and solo go to the player directly; pan and instrument only through a new
// MIDI, which stops the player and puts it back at the start. A dragged pan slider or a list run
// through with the arrow keys changes many times a second, so that MIDI is made once the changes
// settle, not for every value on the way.

import type { model } from '@coderline/alphatab';
import { editor } from '../document/editor';
import { setProgram } from '../document/ops/tracks';
import { refreshTrackChannels } from './midiRoute';
import { playerApi } from './player';

type Api = NonNullable<ReturnType<typeof playerApi>>;

/** Player volume factor for a mixer volume: 13 is unity. */
export const volumeFactor = (volume: number): number => volume / 13;

function mix(
  index: number,
  write: (info: model.PlaybackInformation, track: model.Track) => void,
  apply: (api: Api, track: model.Track) => void,
): void {
  const track = editor.score.tracks[index];
  if (!track) return;
  write(track.playbackInfo, track);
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

/** How long pan and instrument changes must rest before the player's MIDI is made again. */
export const MIX_SETTLE_MS = 250;

let settling: ReturnType<typeof setTimeout> | null = null;

function reloadWhenSettled(): void {
  if (settling) clearTimeout(settling);
  settling = setTimeout(() => {
    settling = null;
    playerApi()?.loadMidiForScore();
  }, MIX_SETTLE_MS);
}

export const setTrackBalance = (index: number, balance: number): void =>
  mix(index, (info) => (info.balance = balance), reloadWhenSettled);

export const setTrackProgram = (index: number, program: number): void =>
  mix(index, (_info, track) => setProgram(track, program), reloadWhenSettled);
