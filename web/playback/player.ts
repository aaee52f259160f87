// The one way the editor drives the notation engine's player: starting and pausing by the play
// mode, seeking, the looping, metronome, count-in and speed switches, and sounding single notes
// while the user types or presses an instrument pad.

import * as alphaTab from '@coderline/alphatab';
import { editor } from '../document/editor';
import { newScore } from '../document/factories';
import { relinkScore } from '../document/model';
import { beatAt, isPercussionAt } from '../document/ops/edit';
import { ui } from '../frame/uiStore';
import { audioTrackEnabled } from './backingSeam';
import { panicAfterSeek } from './midiRoute';

type AlphaTabApi = alphaTab.AlphaTabApi;
const { PlayerState } = alphaTab.synth;

export const loadingText = 'Sound is still loading…';
export const MIN_SPEED = 0.25;
export const MAX_SPEED = 2;
/** Fast typing sounds one note per interval, not a burst. */
export const AUDITION_INTERVAL_MS = 200;
/** Drum digits wait this long: only the last of a quick run sounds. */
export const DRUM_AUDITION_DELAY_MS = 250;

let handle: AlphaTabApi | null = null;
let lastAuditionMs = 0;
let drumTimer: ReturnType<typeof setTimeout> | null = null;

export function setPlayerApi(api: AlphaTabApi | null): void {
  handle = api;
  if (api) suspendWhenSilent(api);
}

interface AudioOutput {
  context: AudioContext | null;
  play(): void;
  pause(): void;
}

const quieted = new WeakSet<object>();

/** The audio context sleeps once nothing has sounded for this long. */
export const AUDIO_SLEEP_MS = 30_000;

/**
 * Puts the player's audio context to sleep once nothing has sounded for a while. A running context
 * renders silence on its own threads all the time, which costs CPU with a score only open. It is
 * not suspended after every note: WebKit's GStreamer audio waits on the page's thread for each
 * suspension and resumption to take effect, and one in a long run of them (a note sounded for
 * every typed fret) never did, which froze the page for good. The engine's output resumes a
 * suspended context on play, but one whose suspension is still under way looks running to it, so
 * play resumes here a context put to sleep here. A pause with nothing played since the context last
 * slept (the player stopped as a score is loaded) puts it to sleep at once. A new player (another
 * player mode) is taken on by calling this again.
 */
export function suspendWhenSilent(api: AlphaTabApi, sleepMs = AUDIO_SLEEP_MS): void {
  const output = api.player?.output as unknown as AudioOutput | undefined;
  if (!output || typeof output.play !== 'function' || !('context' in output) || quieted.has(output)) return;
  quieted.add(output);
  let asleep = false;
  // something sounded since the context last slept
  let played = false;
  let timer: ReturnType<typeof setTimeout> | null = null;
  const sleep = () => {
    timer = null;
    played = false;
    const context = output.context;
    if (context?.state !== 'running') return;
    asleep = true;
    context.suspend().catch(() => {});
  };
  const { play, pause } = output;
  output.play = function (this: AudioOutput) {
    if (timer) clearTimeout(timer);
    timer = null;
    if (asleep) this.context?.resume().catch(() => {});
    asleep = false;
    played = true;
    play.call(this);
  };
  output.pause = function (this: AudioOutput) {
    pause.call(this);
    if (timer) clearTimeout(timer);
    timer = null;
    if (played) timer = setTimeout(sleep, sleepMs);
    else sleep();
  };
  sleep();
}

export const playerApi = (): AlphaTabApi | null => handle;

const isPlaying = (api: AlphaTabApi): boolean => api.playerState === PlayerState.Playing;

export const beatAtCursor = (): alphaTab.model.Beat | undefined => beatAt(editor.score, editor.cursor);

export function playStop(): void {
  const api = handle;
  if (!api || !ui().player.ready) {
    ui().say(loadingText);
    return;
  }
  if (isPlaying(api)) {
    api.pause();
    return;
  }
  const lookup = api.tickCache;
  const beat = beatAtCursor();
  api.playbackRange = null;
  if (lookup && beat) {
    const mode = ui().player.mode;
    if (mode === 'start') {
      api.tickPosition = 0;
    } else if (mode === 'bar') {
      const masterBar = editor.score.masterBars[editor.cursor.bar];
      const start = lookup.getMasterBarStart(masterBar);
      const range = new alphaTab.synth.PlaybackRange();
      range.startTick = start;
      range.endTick = start + masterBar.calculateDuration();
      api.playbackRange = range;
      api.tickPosition = start;
    } else {
      api.tickPosition = lookup.getBeatStart(beat);
    }
  }
  api.play();
}

export function playFromBar(bar: number): void {
  const api = handle;
  const lookup = api?.tickCache;
  if (!api || !ui().player.ready || !lookup) {
    ui().say(loadingText);
    return;
  }
  const masterBar = editor.score.masterBars[bar];
  if (!masterBar) return;
  api.playbackRange = null;
  const start = lookup.getMasterBarStart(masterBar);
  if (isPlaying(api)) {
    seekTo(start);
  } else {
    api.tickPosition = start;
    api.play();
  }
}

export function seekTo(tick: number): void {
  if (!handle) return;
  handle.tickPosition = tick;
  panicAfterSeek(tick);
}

/**
 * Puts the player back at `tick` once it can take it (after a MIDI reload), playing again if
 * `play`. A recording takes a position only once its audio element knows the recording's length.
 */
export function resumeAt(tick: number, play: boolean): void {
  setTimeout(() => {
    const api = handle;
    if (!api) return;
    const step = () => {
      api.tickPosition = tick;
      if (play) api.play();
    };
    const audio = audioTrackEnabled() && typeof document !== 'undefined' ? document.querySelector<HTMLAudioElement>('body > audio') : null;
    if (audio && audio.readyState < audio.HAVE_METADATA) audio.addEventListener('loadedmetadata', step, { once: true });
    else step();
  }, 0);
}

export function stopPlayback(): void {
  handle?.stop();
}

export function setLoop(on: boolean): void {
  if (handle) handle.isLooping = on;
  ui().setPlayer({ looping: on });
}

export function setMetronome(on: boolean): void {
  if (handle) handle.metronomeVolume = on ? 1 : 0;
  ui().setPlayer({ metronome: on });
}

export function setCountIn(on: boolean): void {
  if (handle) handle.countInVolume = on ? 1 : 0;
  ui().setPlayer({ countIn: on });
}

export function setSpeed(value: number): void {
  const speed = Math.max(MIN_SPEED, Math.min(MAX_SPEED, value));
  if (handle) handle.playbackSpeed = speed;
  ui().setPlayer({ speed });
}

export function auditionCursor(): void {
  const api = handle;
  if (!api || !ui().player.playEdited || isPlaying(api)) return;
  if (isPercussionAt(editor.score, editor.cursor)) {
    if (drumTimer) clearTimeout(drumTimer);
    drumTimer = setTimeout(() => {
      drumTimer = null;
      playCursorNote();
    }, DRUM_AUDITION_DELAY_MS);
    return;
  }
  playCursorNote();
}

// The engine throws on a note asked of it before its sound has loaded.
const canSound = (api: AlphaTabApi | null): api is AlphaTabApi => api !== null && ui().player.ready && !audioTrackEnabled();

export function playCursorNote(): void {
  const api = handle;
  if (!canSound(api) || isPlaying(api)) return;
  const now = performance.now();
  if (now - lastAuditionMs < AUDITION_INTERVAL_MS) return;
  // a look that finds no note still counts: the interval is about keys, not sounds
  lastAuditionMs = now;
  const beat = beatAtCursor();
  const note = beat?.notes.find((n) => n.string === editor.cursor.string) ?? beat?.notes[0];
  if (note) api.playNote(note);
}

/** Sounds one MIDI pitch with the cursor track's instrument, through a throwaway one-string score. */
export function playPitch(pitch: number): void {
  const api = handle;
  if (!canSound(api)) return;
  const score = newScore();
  const track = score.tracks[0];
  track.playbackInfo.program = editor.score.tracks[editor.cursor.track].playbackInfo.program;
  const staff = track.staves[0];
  staff.stringTuning.tunings = [0];
  const beat = staff.bars[0].voices[0].beats[0];
  beat.isEmpty = false;
  const note = new alphaTab.model.Note();
  note.string = 1;
  note.fret = pitch;
  beat.addNote(note);
  relinkScore(score);
  api.playNote(note);
}
