import * as alphaTab from '@coderline/alphatab';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { editor } from '../../document/editor';
import { setPlayerApi } from '../../playback/player';
import { asApi, fakeBackEnd, fakeEngine, type FakeEngine, settle } from '../../playback/testkit';
import { fakeStorage } from '../fakeStorage';
import { initialPlayer, ui, uiStore } from '../uiStore';
import { commandsById, runCommand } from './registry';
import { provideAudioTrackEnabled } from '../../playback/backingSeam';
import { isRecording, playback } from '../../views/playbackSeam';
import { fresh, press, withParts } from './testkit';

const { PlayerState } = alphaTab.synth;
let engine: FakeEngine;

const checks = (...ids: string[]) => ids.map((id) => Boolean(commandsById.get(id)?.checked?.()));

beforeEach(() => {
  fresh();
  editor.setCursor({ ...editor.cursor, bar: 2 });
  uiStore.setState({ player: { ...initialPlayer, ready: true } });
  engine = fakeEngine();
  engine.tickCache = { getMasterBarStart: (b) => b.index * 3840, getBeatStart: (b) => b.voice.bar.index * 3840 };
  setPlayerApi(asApi(engine));
});

afterEach(() => {
  setPlayerApi(null);
  vi.unstubAllGlobals();
});

describe('play and stop', () => {
  it('Space plays from the cursor, pauses while playing, and only says so before the sound is in', () => {
    press('Space');
    expect([engine.play.mock.calls.length, engine.tickPosition]).toEqual([1, 2 * 3840]);
    engine.playerState = PlayerState.Playing;
    press('Space');
    expect(engine.pause).toHaveBeenCalledOnce();
    uiStore.getState().setPlayer({ ready: false });
    engine.playerState = PlayerState.Paused;
    press('Space');
    expect([engine.play.mock.calls.length, ui().message]).toEqual([1, 'Sound is still loading…']);
  });

  it('the trainer loops the cursor bar, or pauses while playing with the loop set for the next run', () => {
    press('F9');
    const range = engine.playbackRange;
    expect([ui().player.mode, ui().player.looping, engine.isLooping, range?.startTick, range?.endTick]).toEqual(['bar', true, true, 7680, 11520]);
    expect(engine.play).toHaveBeenCalledOnce();
    uiStore.getState().setPlayer({ mode: 'cursor', looping: false });
    engine.playerState = PlayerState.Playing;
    press('F9');
    expect([ui().player.mode, ui().player.looping, engine.pause.mock.calls.length, engine.play.mock.calls.length]).toEqual(['bar', true, 1, 1]);
  });
});

describe('modes and switches', () => {
  it('the mode entries set the mode and move the check mark, leaving playback alone', () => {
    const modes = ['sound.modeCursor', 'sound.modeStart', 'sound.modeBar'];
    expect(checks(...modes)).toEqual([true, false, false]);
    runCommand('sound.modeBar');
    expect([ui().player.mode, ...checks(...modes)]).toEqual(['bar', false, false, true]);
    runCommand('sound.modeStart');
    expect([ui().player.mode, ...checks(...modes)]).toEqual(['start', false, true, false]);
    expect(engine.play).not.toHaveBeenCalled();
  });

  it.each([
    ['sound.loop', () => engine.isLooping],
    ['sound.metronome', () => engine.metronomeVolume],
    ['sound.countIn', () => engine.countInVolume],
    ['sound.playEdited', () => null],
  ])('%s flips its flag, its check mark and the player', (id, onPlayer) => {
    const before = [checks(id)[0], onPlayer()];
    runCommand(id);
    const after = [checks(id)[0], onPlayer()];
    runCommand(id);
    expect([checks(id)[0], onPlayer()]).toEqual(before);
    expect(after[0]).toBe(!before[0]);
    if (before[1] !== null) expect(Number(after[1])).toBe(1 - Number(before[1]));
  });
});

describe('the sound output', () => {
  it('system without a system synthesizer ends on the built-in one with the reason', async () => {
    vi.stubGlobal('localStorage', fakeStorage());
    const backEnd = fakeBackEnd({ midi_select: (a: Record<string, unknown>) => (a.name === 'system' ? new Error('No system General MIDI synthesizer found') : null) });
    runCommand('sound.outSystem');
    await settle();
    expect(checks('sound.outSystem', 'sound.outBuiltin')).toEqual([false, true]);
    expect(ui().message).toBe('Cannot open the system synthesizer: No system General MIDI synthesizer found. Using the built-in synthesizer.');
    backEnd.calls.length = 0;
    runCommand('sound.outBuiltin');
    await settle();
    expect(backEnd.calls).toEqual([['midi_select', { name: 'builtin' }]]);
  });

  it('system that opens takes the check mark', async () => {
    vi.stubGlobal('localStorage', fakeStorage());
    fakeBackEnd();
    runCommand('sound.outSystem');
    await settle();
    expect(checks('sound.outSystem', 'sound.outBuiltin')).toEqual([true, false]);
    runCommand('sound.outBuiltin');
    await settle();
  });
});

describe('the backing recording and guitar takes', () => {
  it('Play the Recording asks for a recording first, then switches it on and off', () => {
    let bytes: Uint8Array | null = null;
    let enabled = false;
    const enableAudioTrack = vi.fn((on: boolean) => void (enabled = on));
    withParts({ backingTrack: { audioBytes: () => bytes, enableAudioTrack } });
    provideAudioTrackEnabled(() => enabled);
    try {
      runCommand('sound.playRecording');
      expect([ui().dialog, checks('sound.playRecording')[0], enableAudioTrack.mock.calls.length]).toEqual(['audioTrack', false, 0]);
      uiStore.setState({ dialog: null });
      bytes = new Uint8Array([1]);
      runCommand('sound.playRecording');
      expect([ui().dialog, checks('sound.playRecording')[0]]).toEqual([null, true]);
      runCommand('sound.playRecording');
      expect([enableAudioTrack.mock.calls, checks('sound.playRecording')[0]]).toEqual([[[true], [false]], false]);
    } finally {
      provideAudioTrackEnabled(() => false);
    }
  });

  it('the dialogs open by their ids', () => {
    runCommand('sound.audioTrack');
    expect(ui().dialog).toBe('audioTrack');
    runCommand('sound.guitarInput');
    expect(ui().dialog).toBe('guitarInput');
  });

  it('Record from Guitar toggles the take, and its check mark follows the take', () => {
    const toggleRecording = vi.fn(() => playback.guitarInputStore.setState({ recording: !isRecording() }));
    withParts({ toggleRecording });
    press('F12');
    expect([toggleRecording.mock.calls.length, checks('sound.recordGuitar')[0]]).toEqual([1, true]);
    // from the menu, the same entry stops the running take
    commandsById.get('sound.recordGuitar')!.run();
    expect([toggleRecording.mock.calls.length, checks('sound.recordGuitar')[0]]).toEqual([2, false]);
  });
});
