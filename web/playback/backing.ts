// The backing recording: an audio file stored inside the score that plays in place of the
// synthesizer, its cursor kept in step by sync points (the recording time at which a bar starts).
// The bytes live here, outside the score object, because undo snapshots and score copies do not
// carry them; they are put back into whichever score is about to be drawn, played or written.

import * as alphaTab from '@coderline/alphatab';
import { createStore } from 'zustand/vanilla';
import { editor } from '../document/editor';
import { sniffAudioType } from '../document/engine';
import { baseName } from '../document/files/access';
import { errorText } from '../document/files/storage';
import { ui } from '../frame/uiStore';
import { useStore } from '../frame/useStore';
import { isDesktop } from '../shell/bridge';
import { open } from '../shell/dialog';
import { readFile } from '../shell/fs';
import { applyRouting, panicOutput } from './midiRoute';
import { playerApi, resumeAt } from './player';

type Score = alphaTab.model.Score;
export type FlatSyncPoint = alphaTab.model.FlatSyncPoint;
const { PlayerMode } = alphaTab;
const { PlayerState } = alphaTab.synth;

export const audioExtensions = ['mp3', 'wav', 'ogg', 'm4a', 'aac', 'flac', 'opus', 'webm'] as const;
/** The name a recording taken over from an opened score goes by. */
export const adoptedName = 'Audio track';
/** How long a mode switch or a pause for reload waits for the player before giving up the resume. */
export const RESUME_WAIT_MS = 10_000;
/** How long a picked file's trial load may take before it is taken on trust. */
export const PROBE_WAIT_MS = 10_000;

export interface AudioTrackState {
  /** The recording's name; null while none is loaded. */
  name: string | null;
  /** The recording plays instead of the synthesizer. */
  enabled: boolean;
  /** Counts loads, replacements, take-overs and removals; not switching on or off. */
  version: number;
}

export const audioTrackStore = createStore<AudioTrackState>()(() => ({ name: null, enabled: false, version: 0 }));

export const useAudioTrack = <T>(select: (s: AudioTrackState) => T): T => useStore(audioTrackStore, select);

let recording: Uint8Array | null = null;

export const audioBytes = (): Uint8Array | null => recording;

export const audioTrackEnabled = (): boolean => recording !== null && audioTrackStore.getState().enabled;

export const cannotPlayText = (name: string | null): string => `This recording cannot be played (${name ?? ''}). Try MP3 or WAV.`;

/** Puts the held recording into the score; with none held, the score's own goes. */
export function attachBackingTrack(score: Score): void {
  if (!recording) {
    score.backingTrack = undefined;
    return;
  }
  score.backingTrack ??= new alphaTab.model.BackingTrack();
  score.backingTrack.rawAudioFile = recording;
}

/** Takes the recording over from a score about to become the document; it starts switched off. */
export function adoptBackingTrack(score: Score): void {
  const raw = score.backingTrack?.rawAudioFile;
  recording = raw && raw.length > 0 ? raw : null;
  audioTrackStore.setState((s) => ({ name: recording ? adoptedName : null, enabled: false, version: s.version + 1 }));
  applyPlayerMode(false);
}

export interface PickedAudio {
  name: string;
  bytes: Uint8Array;
}

/**
 * The chosen audio file, read; null when nothing was chosen. A browser that reports nothing when
 * its picker is closed leaves the promise unsettled.
 */
export async function pickAudioFile(): Promise<PickedAudio | null> {
  if (isDesktop) {
    const chosen = await open({ multiple: false, filters: [{ name: 'Audio', extensions: [...audioExtensions] }] });
    if (typeof chosen !== 'string') return null;
    return { name: baseName(chosen), bytes: await readFile(chosen) };
  }
  const input = document.createElement('input');
  input.type = 'file';
  input.accept = audioExtensions.map((ext) => `.${ext}`).join(',');
  return new Promise((resolve, reject) => {
    input.addEventListener('cancel', () => resolve(null));
    input.addEventListener('change', () => {
      const file = input.files?.[0];
      if (!file) return resolve(null);
      file.arrayBuffer().then((buffer) => resolve({ name: file.name, bytes: new Uint8Array(buffer) }), reject);
    });
    input.click();
  });
}

/** Whether the page can play the bytes: a trial load of their metadata, taken on trust after a while. */
export type AudioProbe = (bytes: Uint8Array) => Promise<boolean>;

function probeInPage(bytes: Uint8Array): Promise<boolean> {
  if (typeof document === 'undefined') return Promise.resolve(true);
  const element = document.createElement('audio');
  element.preload = 'metadata';
  const url = URL.createObjectURL(new Blob([bytes as BlobPart]));
  return new Promise<boolean>((resolve) => {
    const timer = setTimeout(() => resolve(true), PROBE_WAIT_MS);
    const settle = (playable: boolean) => () => {
      clearTimeout(timer);
      resolve(playable);
    };
    element.addEventListener('loadedmetadata', settle(true), { once: true });
    element.addEventListener('error', settle(false), { once: true });
    element.src = url;
  }).finally(() => {
    element.removeAttribute('src');
    URL.revokeObjectURL(url);
  });
}

let probe: AudioProbe = probeInPage;

/** Tests put a stand-in for the page's audio element here. */
export function setAudioProbe(p: AudioProbe | null): void {
  probe = p ?? probeInPage;
}

/**
 * Why a picked file cannot become the recording, or null when it can. Checked before anything
 * changes: a broken file must not replace a recording that plays.
 */
async function refusal(file: PickedAudio): Promise<string | null> {
  if (sniffAudioType(file.bytes) === '') {
    return `Cannot load ${file.name}: it is not an audio file (${audioExtensions.join(', ').toUpperCase()}).`;
  }
  return (await probe(file.bytes)) ? null : cannotPlayText(file.name);
}

/** Lets the user pick an audio file and makes it the switched-on recording. */
export async function loadAudioTrack(): Promise<void> {
  let file: PickedAudio | null;
  try {
    file = await pickAudioFile();
  } catch (e) {
    ui().say(`Cannot read the audio file: ${errorText(e)}`);
    return;
  }
  if (!file) return;
  const refused = await refusal(file);
  if (refused) {
    ui().say(refused);
    return;
  }
  recording = file.bytes;
  if (syncPoints().length === 0) setSyncPoints([{ barIndex: 0, barOccurence: 0, barPosition: 0, millisecondOffset: 0 }]);
  const name = file.name;
  audioTrackStore.setState((s) => ({ name, enabled: true, version: s.version + 1 }));
  editor.markDirty();
  applyPlayerMode();
  ui().say(`Audio track: ${name}. Set where bar 1 starts in Sound > Audio Track.`);
}

export function removeAudioTrack(): void {
  recording = null;
  setSyncPoints([]);
  audioTrackStore.setState((s) => ({ name: null, enabled: false, version: s.version + 1 }));
  editor.markDirty();
  applyPlayerMode();
}

export function enableAudioTrack(on: boolean): void {
  if (!recording) return;
  audioTrackStore.setState({ enabled: on });
  applyPlayerMode();
}

/** The command "Play the Recording": switches a loaded recording; without one, offers to load one. */
export function playRecording(): void {
  if (audioBytes() === null) ui().openDialog('audioTrack');
  else enableAudioTrack(!audioTrackEnabled());
}

export const syncPoints = (): FlatSyncPoint[] => editor.score.exportFlatSyncPoints();

/** Replaces the score's sync points; no undo step. A running player follows at once. */
export function setSyncPoints(points: FlatSyncPoint[]): void {
  editor.score.applyFlatSyncPoints(points);
  editor.markDirty();
  const api = playerApi();
  if (api && api.score === editor.score) api.updateSyncPoints();
}

const isBarSync = (p: FlatSyncPoint): boolean => p.barOccurence === 0 && p.barPosition === 0;

/** Sets the recording time at which a bar starts (its first pass). */
export function setBarSync(bar: number, ms: number): void {
  const others = syncPoints().filter((p) => !(p.barIndex === bar && isBarSync(p)));
  setSyncPoints([...others, { barIndex: bar, barOccurence: 0, barPosition: 0, millisecondOffset: Math.max(0, Math.round(ms)) }]);
}

/** Removes every sync point of a bar, of any pass and position. */
export function removeBarSync(bar: number): void {
  setSyncPoints(syncPoints().filter((p) => p.barIndex !== bar));
}

/** The bar syncs, by bar. */
export const barSyncs = (): FlatSyncPoint[] => syncPoints().filter(isBarSync).sort((a, b) => a.barIndex - b.barIndex);

/** The audio elements the engine plays a recording through. */
const engineAudioElements = (): HTMLAudioElement[] =>
  typeof document === 'undefined' ? [] : [...document.querySelectorAll<HTMLAudioElement>('body > audio')];

/** Puts the player into the mode the recording asks for, keeping its position and whether it played. */
export function applyPlayerMode(reload = true): void {
  const enabled = audioTrackEnabled();
  const api = playerApi();
  if (api) switchPlayer(api, enabled, reload);
  else applyRouting();
  if (enabled) watchAudioElements();
}

function switchPlayer(api: alphaTab.AlphaTabApi, enabled: boolean, reload: boolean): void {
  const playing = api.playerState === PlayerState.Playing;
  const tick = api.tickPosition;
  const wanted = enabled ? PlayerMode.EnabledBackingTrack : PlayerMode.EnabledSynthesizer;
  const changes = api.settings.player.playerMode !== wanted;
  if (playing) {
    api.pause();
    for (const element of engineAudioElements()) element.pause();
    panicOutput();
  }
  // An announcement made while the mode changes belongs to the switch itself, not to the player
  // being ready for the position: the handler listens only once it is armed.
  let armed = false;
  let forget = (): void => {};
  const resume = (): void => {
    if (!armed) return;
    forget();
    resumeAt(tick, playing);
  };
  if (playing || changes) {
    const off = api.playerReady.on(resume);
    const timer = setTimeout(off, RESUME_WAIT_MS);
    forget = () => {
      off();
      clearTimeout(timer);
    };
  }
  if (changes) {
    api.settings.player.playerMode = wanted;
    api.updateSettings();
  }
  applyRouting();
  armed = true;
  if (reload && api.score === editor.score) {
    attachBackingTrack(editor.score);
    api.loadMidiForScore();
  } else if (playing && !changes) {
    resume();
  }
}

/** Reports, while the recording is switched on, an engine audio element that cannot play it. */
export function watchAudioElements(): void {
  for (const element of engineAudioElements()) {
    if (element.dataset.watched) continue;
    element.dataset.watched = '1';
    element.addEventListener('error', () => {
      if (audioTrackEnabled()) ui().say(cannotPlayText(audioTrackStore.getState().name));
    });
  }
}

/** Milliseconds as "m:ss.mmm". */
export function formatTime(ms: number): string {
  const s = Math.max(0, ms) / 1000;
  const m = Math.floor(s / 60);
  return `${m}:${(s - 60 * m).toFixed(3).padStart(6, '0')}`;
}

const timePart = /^\d*\.?\d*$/;

/** Whole milliseconds of "m:ss.mmm", "h:mm:ss", plain seconds or a decimal comma; null when unreadable. */
export function parseTime(text: string): number | null {
  const parts = text.trim().replace(',', '.').split(':');
  if (parts.length > 3 || parts.some((p) => p === '' || !timePart.test(p))) return null;
  let seconds = 0;
  for (const p of parts) {
    const value = Number(p);
    if (p === '.' || !Number.isFinite(value)) return null;
    seconds = seconds * 60 + value;
  }
  return Math.round(seconds * 1000);
}
