import * as alphaTab from '@coderline/alphatab';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { editor } from '../document/editor';
import { loadScoreBytes } from '../document/engine';
import { newScore } from '../document/factories';
import { provideBackingTrack } from '../document/files/backing';
import type { FakeShell } from '../document/files/fakeShell';
import { openFilePath, saveFile } from '../document/files/flows';
import { offerRecovery, saveRecovery } from '../document/files/recovery';
import { corpusBytes, hasCorpus, noCorpusMessage } from '../document/testkit';
import { fakeStorage } from '../frame/fakeStorage';
import { ui } from '../frame/uiStore';
import {
  type FlatSyncPoint,
  adoptBackingTrack,
  attachBackingTrack,
  audioBytes,
  audioTrackEnabled,
  audioTrackStore,
  enableAudioTrack,
  formatTime,
  loadAudioTrack,
  parseTime,
  playRecording,
  removeAudioTrack,
  removeBarSync,
  setAudioProbe,
  setBarSync,
  syncPoints,
  watchAudioElements,
} from './backing';
import { provideAudioTrackEnabled } from './backingSeam';
import { resumeAt, setPlayerApi } from './player';
import { asApi, fakeEngine, type FakeEngine } from './testkit';

type Shell = FakeShell & { audioPick: string | string[] | null };
const shell = vi.hoisted(() => ({}) as Shell);
vi.mock('../document/files/access', async (real) => (await import('../document/files/fakeShell')).fakeAccess(shell, await real()));
vi.mock('../shell/bridge', async (real) => ({ ...(await real<typeof import('../shell/bridge')>()), isDesktop: true, invoke: vi.fn(async (command: string) => command === 'recovery_owner') }));
vi.mock('../shell/dialog', () => ({ open: vi.fn(async () => shell.audioPick) }));
vi.mock('../shell/path', () => ({ appLocalDataDir: async () => '/data/app', join: async (...p: string[]) => p.join('/') }));
vi.mock('../shell/fs', async () => {
  const fake = await import('../document/files/fakeShell');
  return {
    mkdir: async () => {},
    readFile: (path: string) => fake.readShellFile(shell, path),
    writeFile: (path: string, data: Uint8Array) => fake.writeShellFile(shell, path, data),
  };
});
vi.mock('../document/io/diagLog', () => ({ diagLog: vi.fn() }));

const { PlayerMode } = alphaTab;
const { PlayerState } = alphaTab.synth;
const SONG = '/songs/syncpoints-testfile.gp';
const barSync = (barIndex: number, millisecondOffset: number): FlatSyncPoint => ({
  barIndex,
  barOccurence: 0,
  barPosition: 0,
  millisecondOffset,
});

/** Sync points as a GP7 file keeps them: its frames turn whole milliseconds into near ones. */
const rounded = (points: FlatSyncPoint[]) => points.map((p) => ({ ...p, millisecondOffset: Math.round(p.millisecondOffset) }));

const sameBytes = (a: Uint8Array | null | undefined, b: Uint8Array) => expect(a && Buffer.compare(a, b)).toBe(0);

/** The recording and sync points of GP7 bytes as the engine reads them back. */
function readBack(bytes: Uint8Array | undefined) {
  const score = loadScoreBytes(bytes!);
  return { audio: score.backingTrack?.rawAudioFile, points: rounded(score.exportFlatSyncPoints()) };
}

/** The state that a refused load must leave as it was. */
const everything = () => ({
  store: audioTrackStore.getState(),
  bytes: audioBytes(),
  points: syncPoints(),
  dirty: editor.dirty,
});

beforeAll(() => {
  provideBackingTrack({ attachBackingTrack, adoptBackingTrack });
  provideAudioTrackEnabled(audioTrackEnabled);
});

beforeEach(() => {
  Object.assign(shell, {
    desktop: true,
    boxes: [],
    saveAnswer: 'no',
    confirmAnswer: true,
    savePath: null,
    picked: null,
    files: new Map(),
    writeFailure: null,
    written: [],
    audioPick: null,
  });
  vi.stubGlobal('localStorage', fakeStorage());
  setAudioProbe(null);
  const score = newScore();
  adoptBackingTrack(score);
  editor.load(score);
  ui().setFile('Untitled', null);
  ui().say('');
  ui().openDialog(null);
});

afterEach(() => {
  setPlayerApi(null);
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

describe.skipIf(!hasCorpus)('a recording inside a GP7 file', () => {
  if (!hasCorpus) console.warn(noCorpusMessage);
  const song = () => corpusBytes('audio/syncpoints-testfile.gp');

  it('keeps its bytes and its sync points through open, edit, undo, save, reopen and a recovery snapshot', async () => {
    const original = loadScoreBytes(song());
    const audio = original.backingTrack!.rawAudioFile!;
    const points = rounded(original.exportFlatSyncPoints());
    expect(audio.length).toBeGreaterThan(700_000);
    expect(points.length).toBeGreaterThan(0);

    shell.files.set(SONG, song());
    await openFilePath(SONG);
    expect(audioTrackStore.getState()).toMatchObject({ name: 'Audio track', enabled: false });
    sameBytes(audioBytes(), audio);

    editor.typeDigit(5);
    editor.run((_score, cursor) => cursor); // a whole-score step: its snapshot holds no audio
    editor.undo();
    await saveFile();
    expect(shell.written).toEqual([SONG]);
    const saved = readBack(shell.files.get(SONG));
    sameBytes(saved.audio, audio);
    expect(saved.points).toEqual(points);

    editor.typeDigit(7);
    await saveRecovery();
    const snapshot = readBack(shell.files.get('/data/app/recovery.gp'));
    sameBytes(snapshot.audio, audio);
    expect(snapshot.points).toEqual(points);

    adoptBackingTrack(newScore());
    expect(await offerRecovery()).toBe(true);
    sameBytes(audioBytes(), audio);
    expect(rounded(syncPoints())).toEqual(points);
  });

  it('writes no recording once it is removed, nor for a score that never had one', async () => {
    shell.files.set(SONG, song());
    await openFilePath(SONG);
    removeAudioTrack();
    expect(everything()).toMatchObject({ bytes: null, points: [], dirty: true, store: { name: null, enabled: false } });
    await saveFile();
    expect(readBack(shell.files.get(SONG))).toEqual({ audio: undefined, points: [] });

    const plain = '/songs/plain.gp';
    shell.files.set(plain, corpusBytes('audio/syncpoints-testfile-backingtrack.gp'));
    await openFilePath(plain);
    expect(audioBytes()).toBeNull();
    editor.typeDigit(3);
    await saveFile();
    expect(readBack(shell.files.get(plain)).audio).toBeUndefined();
  });

  it('stores a loaded Ogg recording and its bar syncs in the saved file', async () => {
    const ogg = corpusBytes('audio/Short.ogg');
    shell.files.set('/music/Short.ogg', ogg);
    shell.audioPick = '/music/Short.ogg';
    const version = audioTrackStore.getState().version;
    await loadAudioTrack();
    expect(audioTrackStore.getState()).toEqual({ name: 'Short.ogg', enabled: true, version: version + 1 });
    expect(syncPoints()).toEqual([barSync(0, 0)]);
    expect(editor.dirty).toBe(true);
    expect(ui().message).toBe('Audio track: Short.ogg. Set where bar 1 starts in Sound > Audio Track.');

    setBarSync(2, 1234.6);
    shell.savePath = '/songs/new.gp';
    await saveFile();
    const saved = readBack(shell.files.get('/songs/new.gp'));
    sameBytes(saved.audio, ogg);
    expect(saved.points).toEqual([barSync(0, 0), barSync(2, 1235)]);

    // a second recording replaces the first and keeps the bar syncs
    shell.files.set('/music/Example.ogg', corpusBytes('audio/Example.ogg'));
    shell.audioPick = '/music/Example.ogg';
    await loadAudioTrack();
    expect(audioTrackStore.getState()).toEqual({ name: 'Example.ogg', enabled: true, version: version + 2 });
    expect(syncPoints()).toEqual([barSync(0, 0), barSync(2, 1235)]);
  });
});

describe('a picked file that cannot be the recording', () => {
  const text = new TextEncoder().encode('this is a text file and no recording at all');
  const ogg = new Uint8Array([...new TextEncoder().encode('OggS'), ...new Array(60).fill(0)]);
  const cases: [name: string, pick: string | string[] | null, bytes: Uint8Array | null, playable: boolean, message: string][] = [
    ['cancelled', null, null, true, ''],
    ['a list', ['/a.ogg', '/b.ogg'], null, true, ''],
    ['unreadable', '/music/gone.ogg', null, true, 'Cannot read the audio file: No such file or directory'],
    ['empty', '/music/empty.ogg', new Uint8Array(0), true, 'Cannot load empty.ogg: it is not an audio file (MP3, WAV, OGG, M4A, AAC, FLAC, OPUS, WEBM).'],
    ['not audio', '/music/notes.mp3', text, true, 'Cannot load notes.mp3: it is not an audio file (MP3, WAV, OGG, M4A, AAC, FLAC, OPUS, WEBM).'],
    ['unplayable', '/music/broken.ogg', ogg, false, 'This recording cannot be played (broken.ogg). Try MP3 or WAV.'],
  ];

  it.each(cases)('%s: changes nothing, not even a loaded recording', async (_, pick, bytes, playable, message) => {
    shell.files.set('/music/good.ogg', new Uint8Array([...ogg, 1]));
    shell.audioPick = '/music/good.ogg';
    await loadAudioTrack();
    setBarSync(1, 500);
    editor.markSaved();
    ui().say('');
    const before = everything();

    if (typeof pick === 'string' && bytes) shell.files.set(pick, bytes);
    shell.audioPick = pick;
    setAudioProbe(async () => playable);
    await loadAudioTrack();
    expect(everything()).toEqual(before);
    expect(ui().message).toBe(message);
  });
});

describe('sync points', () => {
  beforeEach(() => {
    editor.score.applyFlatSyncPoints([barSync(0, 0), barSync(3, 900), { barIndex: 3, barOccurence: 1, barPosition: 0, millisecondOffset: 5000 }]);
    editor.markSaved();
  });

  it('sets a bar sync in whole milliseconds, never below 0, in place of the earlier one of that bar', () => {
    setBarSync(3, 1234.6);
    expect(syncPoints()).toContainEqual(barSync(3, 1235));
    expect(syncPoints().filter((p) => p.barIndex === 3)).toHaveLength(2);
    setBarSync(0, 10 - 20);
    expect(syncPoints()).toContainEqual(barSync(0, 0));
    expect(editor.dirty).toBe(true);
  });

  it('removes every point of a bar, of later passes too, and tells a running player', () => {
    const engine = fakeEngine();
    engine.score = editor.score;
    setPlayerApi(asApi(engine));
    removeBarSync(3);
    expect(syncPoints()).toEqual([barSync(0, 0)]);
    expect(engine.updateSyncPoints).toHaveBeenCalledTimes(1);
    engine.score = newScore();
    setBarSync(1, 100);
    expect(engine.updateSyncPoints).toHaveBeenCalledTimes(1);
  });
});

describe('switching between the recording and the synthesizer', () => {
  let engine: FakeEngine;

  /** A recording held, switched off, with a player that plays (or not) at a tick. */
  function withRecording(playing: boolean, tick: number) {
    const score = newScore();
    score.backingTrack = new alphaTab.model.BackingTrack();
    score.backingTrack.rawAudioFile = new Uint8Array([1, 2, 3]);
    editor.load(score);
    adoptBackingTrack(score);
    engine = fakeEngine();
    engine.score = editor.score;
    engine.playerState = playing ? PlayerState.Playing : PlayerState.Paused;
    engine.tickPosition = tick;
    // the engine announces readiness while it changes its player: too early to resume
    engine.updateSettings.mockImplementation(() => engine.playerReady.fire());
    setPlayerApi(asApi(engine));
  }

  beforeEach(() => vi.useFakeTimers());

  it('does nothing without a recording', () => {
    engine = fakeEngine();
    setPlayerApi(asApi(engine));
    enableAudioTrack(true);
    playRecording();
    expect(audioTrackStore.getState().enabled).toBe(false);
    expect(engine.updateSettings).not.toHaveBeenCalled();
    expect(ui().dialog).toBe('audioTrack');
  });

  it('pauses a playing player, switches its mode, reloads and plays on at the same tick once ready', () => {
    withRecording(true, 7680);
    playRecording();
    expect(audioTrackEnabled()).toBe(true);
    expect(engine.pause).toHaveBeenCalled();
    expect(engine.settings.player.playerMode).toBe(PlayerMode.EnabledBackingTrack);
    expect(engine.loadMidiForScore).toHaveBeenCalledTimes(1);
    expect(editor.score.backingTrack?.rawAudioFile).toEqual(new Uint8Array([1, 2, 3]));
    engine.tickPosition = 0;
    vi.advanceTimersByTime(1000);
    expect(engine.play).not.toHaveBeenCalled();

    engine.playerReady.fire();
    vi.advanceTimersByTime(0);
    expect(engine.tickPosition).toBe(7680);
    expect(engine.play).toHaveBeenCalledTimes(1);
    // once only
    engine.playerReady.fire();
    vi.advanceTimersByTime(0);
    expect(engine.play).toHaveBeenCalledTimes(1);
    expect(editor.dirty).toBe(false);
  });

  it('keeps the position of a paused player, and gives up the resume after 10 s without readiness', () => {
    withRecording(false, 5000);
    enableAudioTrack(true);
    engine.tickPosition = 0;
    engine.playerReady.fire();
    vi.advanceTimersByTime(0);
    expect(engine.tickPosition).toBe(5000);
    expect(engine.play).not.toHaveBeenCalled();

    engine.tickPosition = 0;
    enableAudioTrack(false);
    expect(engine.settings.player.playerMode).toBe(PlayerMode.EnabledSynthesizer);
    vi.advanceTimersByTime(10_001);
    engine.playerReady.fire();
    vi.advanceTimersByTime(0);
    expect(engine.tickPosition).toBe(0);
  });

  it('goes back to the synthesizer without reloading when a score is taken over while playing', () => {
    withRecording(false, 0);
    enableAudioTrack(true);
    engine.loadMidiForScore.mockClear();
    engine.playerState = PlayerState.Playing;
    engine.tickPosition = 1920;
    adoptBackingTrack(newScore());
    expect(audioBytes()).toBeNull();
    expect(engine.settings.player.playerMode).toBe(PlayerMode.EnabledSynthesizer);
    expect(engine.loadMidiForScore).not.toHaveBeenCalled();
    engine.playerReady.fire();
    vi.advanceTimersByTime(0);
    expect(engine.tickPosition).toBe(1920);
    expect(engine.play).toHaveBeenCalledTimes(1);
  });

  it('resumes on the recording only once its audio element has the metadata', () => {
    withRecording(false, 0);
    enableAudioTrack(true);
    const listeners: Record<string, () => void> = {};
    const audio = { readyState: 0, HAVE_METADATA: 1, addEventListener: (type: string, l: () => void) => (listeners[type] = l) };
    vi.stubGlobal('document', { querySelector: () => audio, querySelectorAll: () => [] });
    resumeAt(3840, true);
    vi.advanceTimersByTime(0);
    expect(engine.play).not.toHaveBeenCalled();
    listeners.loadedmetadata();
    expect(engine.tickPosition).toBe(3840);
    expect(engine.play).toHaveBeenCalledTimes(1);
  });
});

describe('an engine audio element that cannot play the recording', () => {
  it('puts the message on the status line once per failure, only while the recording is on', async () => {
    const listeners: (() => void)[] = [];
    const element = { dataset: {} as Record<string, string>, pause() {}, addEventListener: (_: string, l: () => void) => listeners.push(l) };
    vi.stubGlobal('document', { querySelectorAll: () => [element], querySelector: () => null });
    setAudioProbe(async () => true);
    shell.files.set('/music/take.ogg', new Uint8Array([...new TextEncoder().encode('OggS'), ...new Array(60).fill(0)]));
    shell.audioPick = '/music/take.ogg';
    await loadAudioTrack();
    watchAudioElements();
    expect(element.dataset.watched).toBe('1');
    expect(listeners).toHaveLength(1);

    ui().say('');
    listeners[0]();
    expect(ui().message).toBe('This recording cannot be played (take.ogg). Try MP3 or WAV.');
    enableAudioTrack(false);
    ui().say('');
    listeners[0]();
    expect(ui().message).toBe('');
  });
});

describe('times', () => {
  it.each([
    [0, '0:00.000'],
    [-5, '0:00.000'],
    [4020, '0:04.020'],
    [65432, '1:05.432'],
    [3_600_000, '60:00.000'],
  ])('formats %d ms as %s', (ms, text) => expect(formatTime(ms)).toBe(text));

  it.each([
    ['1:05.432', 65432],
    ['65.432', 65432],
    ['1:05,432', 65432],
    ['0:01,5', 1500],
    ['  2 ', 2000],
    ['1:00:00', 3_600_000],
    ['1.5:00', 90000],
    ['0:75', 75000],
    ['', null],
    ['1:', null],
    ['a', null],
    ['1:2:3:4', null],
    ['.', null],
    ['1,5,5', null],
  ])('reads %j as %s', (text, ms) => expect(parseTime(text)).toBe(ms));
});
