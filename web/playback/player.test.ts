import * as alphaTab from '@coderline/alphatab';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { editor } from '../document/editor';
import { quickScore } from '../document/factories';
import { scoreOf } from '../document/testkit';
import { ui, uiStore } from '../frame/uiStore';
import { provideAudioTrackEnabled } from './backingSeam';
import { MIX_SETTLE_MS, setTrackBalance, setTrackMute, setTrackProgram, setTrackSolo, setTrackVolume } from './mixer';
import {
  auditionCursor,
  loadingText,
  playFromBar,
  playPitch,
  playStop,
  resumeAt,
  setCountIn,
  setLoop,
  setMetronome,
  setPlayerApi,
  setSpeed,
  suspendWhenSilent,
} from './player';
import { asApi, fakeEngine, type FakeEngine } from './testkit';

const { PlayerState } = alphaTab.synth;
const BAR = 3840;

let engine: FakeEngine;

/** A player whose tick lookup knows every bar and quarter beat. */
function readyEngine(): FakeEngine {
  const e = fakeEngine();
  e.tickCache = {
    getMasterBarStart: (b) => b.index * BAR,
    getBeatStart: (b) => b.voice.bar.index * BAR + b.index * 960,
  };
  e.tickPosition = 777;
  return e;
}

// one clock for the whole file, so every test starts well past the last audition
beforeAll(() => vi.useFakeTimers());
afterAll(() => vi.useRealTimers());

beforeEach(() => {
  vi.advanceTimersByTime(1000);
  editor.load(scoreOf([['4 0s1'], ['4 0s1'], ['4 0s1', '4 3s1 5s2', '4', '4'], ['4 0s1']]));
  editor.setCursor({ track: 0, bar: 2, beat: 1, string: 2 });
  uiStore.setState({ message: '', player: { ...ui().player, ready: true, mode: 'cursor', playEdited: true, speed: 1 } });
  engine = readyEngine();
  setPlayerApi(asApi(engine));
});

afterEach(() => {
  setPlayerApi(null);
  provideAudioTrackEnabled(() => false);
});

describe('play and stop', () => {
  it('only says the sound is loading before the player is ready, or without one', () => {
    uiStore.getState().setPlayer({ ready: false });
    playStop();
    playFromBar(1);
    expect(engine.play).not.toHaveBeenCalled();
    expect(ui().message).toBe(loadingText);
    uiStore.setState({ message: '', player: { ...ui().player, ready: true } });
    setPlayerApi(null);
    playStop();
    expect(ui().message).toBe(loadingText);
  });

  const modes: ['cursor' | 'start' | 'bar', number, [number, number] | null][] = [
    ['cursor', 2 * BAR + 960, null],
    ['start', 0, null],
    ['bar', 2 * BAR, [2 * BAR, 3 * BAR]],
  ];
  it.each(modes)('starts in mode %s at tick %i with range %j, clearing an old range', (mode, tick, range) => {
    uiStore.getState().setPlayer({ mode });
    engine.playbackRange = Object.assign(new alphaTab.synth.PlaybackRange(), { startTick: 1, endTick: 2 });
    playStop();
    expect(engine.tickPosition).toBe(tick);
    expect(engine.playbackRange && [engine.playbackRange.startTick, engine.playbackRange.endTick]).toEqual(range);
    expect(engine.play).toHaveBeenCalledOnce();
  });

  it('pauses when playing and keeps the position and range', () => {
    engine.playerState = PlayerState.Playing;
    const range = new alphaTab.synth.PlaybackRange();
    engine.playbackRange = range;
    playStop();
    expect([engine.pause.mock.calls.length, engine.play.mock.calls.length, engine.tickPosition, engine.playbackRange]).toEqual([1, 0, 777, range]);
  });

  it('plays from where the player stands without a tick lookup', () => {
    engine.tickCache = null;
    playStop();
    expect([engine.tickPosition, engine.play.mock.calls.length]).toEqual([777, 1]);
  });

  it('plays from a bar, or moves there while playing', () => {
    playFromBar(3);
    expect([engine.tickPosition, engine.play.mock.calls.length]).toEqual([3 * BAR, 1]);
    engine.playerState = PlayerState.Playing;
    playFromBar(1);
    expect([engine.tickPosition, engine.play.mock.calls.length]).toEqual([BAR, 1]);
  });

  it('resumes at a tick on the next turn, playing only when asked, and does nothing without a player', () => {
    resumeAt(BAR, true);
    expect([engine.tickPosition, engine.play.mock.calls.length]).toEqual([777, 0]);
    vi.advanceTimersByTime(0);
    expect([engine.tickPosition, engine.play.mock.calls.length]).toEqual([BAR, 1]);
    resumeAt(2 * BAR, false);
    vi.advanceTimersByTime(0);
    expect([engine.tickPosition, engine.play.mock.calls.length]).toEqual([2 * BAR, 1]);
    resumeAt(3 * BAR, true);
    setPlayerApi(null);
    vi.advanceTimersByTime(0);
    expect([engine.tickPosition, engine.play.mock.calls.length]).toEqual([2 * BAR, 1]);
  });
});

describe('the switches', () => {
  it.each([
    [3, 2],
    [0.1, 0.25],
    [0.75, 0.75],
  ])('speed %d is stored and applied as %d', (given, speed) => {
    setSpeed(given);
    expect([engine.playbackSpeed, ui().player.speed]).toEqual([speed, speed]);
  });

  it('set the player and the flags, and the flags alone without a player', () => {
    setLoop(true);
    setMetronome(true);
    setCountIn(true);
    expect([engine.isLooping, engine.metronomeVolume, engine.countInVolume]).toEqual([true, 1, 1]);
    setPlayerApi(null);
    setMetronome(false);
    expect([engine.metronomeVolume, ui().player.metronome, ui().player.looping, ui().player.countIn]).toEqual([1, false, true, true]);
  });
});

describe('hearing the edited note', () => {
  const played = () => engine.playNote.mock.calls.map(([n]) => `${n.fret}s${n.string}`);

  it('sounds the cursor string note, at most once per 200 ms', () => {
    auditionCursor();
    vi.advanceTimersByTime(150);
    auditionCursor();
    vi.advanceTimersByTime(50);
    editor.setCursor({ ...editor.cursor, string: 4 });
    auditionCursor(); // no note on that string: the beat's first
    expect(played()).toEqual(['5s2', '3s1']);
  });

  it('stays silent on a rest but still starts the interval', () => {
    editor.setCursor({ ...editor.cursor, beat: 2 });
    auditionCursor();
    editor.setCursor({ ...editor.cursor, beat: 1 });
    vi.advanceTimersByTime(199);
    auditionCursor();
    expect(played()).toEqual([]);
  });

  // single pitches ignore the audition switch and sound while playing, but not the other two
  it.each([
    ['playback during editing is off', () => uiStore.getState().setPlayer({ playEdited: false }), false],
    ['the score is playing', () => (engine.playerState = PlayerState.Playing), false],
    ['a backing recording plays', () => provideAudioTrackEnabled(() => true), true],
    ['the sound is still loading', () => uiStore.getState().setPlayer({ ready: false }), true],
  ])('stays silent while %s', (_, arrange, pitchToo) => {
    arrange();
    auditionCursor();
    if (pitchToo) playPitch(60);
    expect(played()).toEqual([]);
  });

  it('on a drum track sounds only the last of quick digits, 250 ms after it', () => {
    editor.load(quickScore('band'));
    const drums = editor.score.tracks[2].staves[0].bars[0].voices[0].beats[0];
    const note = new alphaTab.model.Note();
    note.percussionArticulation = 38;
    drums.isEmpty = false;
    drums.addNote(note);
    editor.setCursor({ track: 2, bar: 0, beat: 0, string: 1 });
    auditionCursor();
    vi.advanceTimersByTime(100);
    auditionCursor();
    vi.advanceTimersByTime(249);
    expect(engine.playNote).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(engine.playNote.mock.calls).toEqual([[note]]);
  });
});

describe('single pitches', () => {
  it("sound with the cursor track's instrument, while playing too, leaving the score alone", () => {
    editor.load(quickScore('band'));
    editor.setCursor({ track: 1, bar: 0, beat: 0, string: 1 });
    engine.playerState = PlayerState.Playing;
    const revision = editor.revision;
    playPitch(64);
    const [[note]] = engine.playNote.mock.calls as unknown as [alphaTab.model.Note][];
    expect([note.realValue, note.beat.voice.bar.staff.track.playbackInfo.program, editor.revision]).toEqual([64, 33, revision]);
  });
});

describe('the mixer', () => {
  it('writes the score, tells the player, marks the document unsaved and tells nobody', () => {
    const listener = vi.fn();
    const stop = editor.subscribe(listener);
    const steps = editor.history.undoStack.length;
    const track = editor.score.tracks[0];
    setTrackVolume(0, 13);
    setTrackVolume(0, 0);
    setTrackMute(0, true);
    setTrackSolo(0, true);
    setTrackBalance(0, 3);
    setTrackProgram(0, 30);
    stop();
    const { volume, isMute, isSolo, balance, program } = track.playbackInfo;
    expect({ volume, isMute, isSolo, balance, program }).toEqual({ volume: 0, isMute: true, isSolo: true, balance: 3, program: 30 });
    expect(engine.changeTrackVolume.mock.calls).toEqual([[[track], 1], [[track], 0]]);
    expect(engine.changeTrackMute.mock.calls).toEqual([[[track], true]]);
    expect(engine.changeTrackSolo.mock.calls).toEqual([[[track], true]]);
    expect([editor.dirty, editor.history.undoStack.length, listener.mock.calls.length]).toEqual([true, steps, 0]);
    vi.advanceTimersByTime(MIX_SETTLE_MS);
    expect(engine.loadMidiForScore).toHaveBeenCalledTimes(1);
  });

  it('applies every value of a dragged pan or instrument at once and makes the MIDI once they settle', () => {
    const info = editor.score.tracks[0].playbackInfo;
    const seen: number[] = [];
    for (const balance of [9, 10, 11, 12]) {
      setTrackBalance(0, balance);
      seen.push(info.balance);
      vi.advanceTimersByTime(MIX_SETTLE_MS / 2);
    }
    setTrackProgram(0, 33);
    expect(seen).toEqual([9, 10, 11, 12]);
    expect(info.program).toBe(33);
    // the track's opening instrument change follows, or the player would go on with the old one
    const first = editor.score.tracks[0].staves[0].bars[0].voices[0].beats[0];
    expect(first.getAutomation(alphaTab.model.AutomationType.Instrument)?.value).toBe(33);
    expect(engine.loadMidiForScore).not.toHaveBeenCalled();
    vi.advanceTimersByTime(MIX_SETTLE_MS - 1);
    expect(engine.loadMidiForScore).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(engine.loadMidiForScore).toHaveBeenCalledTimes(1);
    // a later change makes a MIDI of its own
    setTrackBalance(0, 8);
    vi.advanceTimersByTime(MIX_SETTLE_MS);
    expect(engine.loadMidiForScore).toHaveBeenCalledTimes(2);
  });
});

describe('the audio context sleeping while nothing sounds', () => {
  /** An engine output over a context that counts its suspensions and resumptions. */
  function sleepyOutput() {
    const context = { state: 'running' as AudioContextState, suspends: 0, resumes: 0 };
    Object.assign(context, {
      suspend: async () => void ((context.suspends += 1), (context.state = 'suspended')),
      resume: async () => void ((context.resumes += 1), (context.state = 'running')),
    });
    const output = { context, play: () => {}, pause: () => {} };
    suspendWhenSilent(asApi({ player: { output } } as unknown as FakeEngine), 1000);
    return { context, output };
  }

  it('sleeps at once with nothing played, and wakes for the first note', async () => {
    const { context, output } = sleepyOutput();
    await Promise.resolve();
    expect([context.suspends, context.state]).toEqual([1, 'suspended']);
    output.play();
    await Promise.resolve();
    expect([context.resumes, context.state]).toEqual([1, 'running']);
  });

  it('sleeps at once when paused with nothing played since it last slept, as a score is loaded', async () => {
    const { context, output } = sleepyOutput();
    await Promise.resolve();
    // the context running again on its own, then the player stopped for a new score
    context.state = 'running';
    output.pause();
    await Promise.resolve();
    expect([context.suspends, context.state]).toEqual([2, 'suspended']);
  });

  it('stays awake through a run of notes, each played and paused, and sleeps once after the last', async () => {
    const { context, output } = sleepyOutput();
    for (let i = 0; i < 50; i++) {
      output.play();
      output.pause();
      await Promise.resolve();
      vi.advanceTimersByTime(200);
    }
    expect([context.suspends, context.resumes, context.state]).toEqual([1, 1, 'running']);
    vi.advanceTimersByTime(1000);
    await Promise.resolve();
    expect([context.suspends, context.state]).toEqual([2, 'suspended']);
  });
});
