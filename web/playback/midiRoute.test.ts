import * as alphaTab from '@coderline/alphatab';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { editor } from '../document/editor';
import { engineSettings } from '../document/engine';
import { quickScore } from '../document/factories';
import { hasCorpus, loadCorpus, noCorpusMessage } from '../document/testkit';
import { fakeStorage } from '../frame/fakeStorage';
import { ui, uiStore } from '../frame/uiStore';
import { provideAudioTrackEnabled } from './backingSeam';
import {
  attachMidiRouter,
  channelSetup,
  currentOutput,
  initOutput,
  panicAfterSeek,
  type MidiMessage,
  midiBytes,
  OUTPUT_KEY,
  orderMidiBatch,
  refreshTrackChannels,
  reopenOutput,
  routeShell,
  selectOutput,
} from './midiRoute';
import { fakeBackEnd, fakeEngine, type FakeEngine, settle } from './testkit';

const { midi } = alphaTab;
const { PlayerState } = alphaTab.synth;

const noteOn = (tick: number, channel: number, key: number, velocity = 100) => new midi.NoteOnEvent(0, tick, channel, key, velocity);
const noteOff = (tick: number, channel: number, key: number) => new midi.NoteOffEvent(0, tick, channel, key, 64);
const click = (tick: number, numerator: number) => new midi.AlphaTabMetronomeEvent(0, tick, numerator, 960, 500);

describe('a player event as a MIDI message', () => {
  const cases: [string, alphaTab.midi.MidiEvent, number[] | null][] = [
    ['note on', noteOn(0, 3, 64, 100), [0x93, 64, 100]],
    ['note off drops its velocity', noteOff(0, 3, 64), [0x83, 64, 0]],
    ['control change', new midi.ControlChangeEvent(0, 0, 15, midi.ControllerType.VolumeCoarse, 90), [0xbf, 7, 90]],
    ['program change', new midi.ProgramChangeEvent(0, 0, 9, 25), [0xc9, 25]],
    ['pitch bend centre', new midi.PitchBendEvent(0, 0, 1, 8192), [0xe1, 0, 64]],
    ['pitch bend top', new midi.PitchBendEvent(0, 0, 1, 16383), [0xe1, 127, 127]],
    ['per-note bend centre, 32 bits down to 14', new midi.NoteBendEvent(0, 0, 2, 60, 0x80000000), [0xe2, 0, 64]],
    ['per-note bend rounds halves up', new midi.NoteBendEvent(0, 0, 2, 60, 2 ** 17), [0xe2, 1, 0]],
    ['per-note bend above the top stays at the top', new midi.NoteBendEvent(0, 0, 2, 60, 0xffffffff), [0xe2, 127, 127]],
    ['a channel past 15 stays a channel message', noteOn(0, 17, 64, 100), [0x91, 64, 100]],
    ['a negative channel too', new midi.ProgramChangeEvent(0, 0, -1, 25), [0xcf, 25]],
    ['a velocity past 127 never becomes a status byte', noteOn(0, 0, 64, 200), [0x90, 64, 127]],
    ['a key below 0', noteOn(0, 0, -3, 100), [0x90, 0, 100]],
    ['a controller value past 127', new midi.ControlChangeEvent(0, 0, 0, midi.ControllerType.PanCoarse, 300), [0xb0, 10, 127]],
    ['a program past 127', new midi.ProgramChangeEvent(0, 0, 0, 130), [0xc0, 127]],
    ['a tempo change is not sent', new midi.TempoChangeEvent(0, 120), null],
    ['a metronome event is not a message of its own', click(0, 0), null],
  ];
  it.each(cases)('%s', (_, event, bytes) => expect(midiBytes(event)).toEqual(bytes));
});

describe('the order of a batch', () => {
  const cases: [string, MidiMessage[], MidiMessage[]][] = [
    ['by delay', [[20, [0x90, 60, 1]], [10, [0x80, 60, 0]], [0, [0xb0, 7, 1]]], [[0, [0xb0, 7, 1]], [10, [0x80, 60, 0]], [20, [0x90, 60, 1]]]],
    ['a note ends before the same moment starts one', [[5, [0x90, 60, 64]], [5, [0x80, 60, 0]]], [[5, [0x80, 60, 0]], [5, [0x90, 60, 64]]]],
    ['a note-on of velocity 0 counts as an ending', [[5, [0x91, 60, 64]], [5, [0x91, 60, 0]]], [[5, [0x91, 60, 0]], [5, [0x91, 60, 64]]]],
    ['otherwise the report order stays', [[5, [0x91, 62, 64]], [5, [0x90, 60, 64]], [5, [0xb0, 7, 1]]], [[5, [0xb0, 7, 1]], [5, [0x91, 62, 64]], [5, [0x90, 60, 64]]]],
  ];
  it.each(cases)('%s', (_, batch, ordered) => {
    const copy = structuredClone(batch);
    expect(orderMidiBatch(batch)).toEqual(ordered);
    expect(batch).toEqual(copy);
  });
});

describe('channel set-up', () => {
  const bendRange = (c: number) => [[0xb0 + c, 101, 0], [0xb0 + c, 100, 0], [0xb0 + c, 6, 16], [0xb0 + c, 38, 0], [0xb0 + c, 101, 127], [0xb0 + c, 100, 127]];

  it('sets up every channel of every track in order: program (not on drums), volume, pan, bend range', () => {
    const score = quickScore('band'); // guitar on 0 and 1, bass on 2 and 3, drums on 9 twice
    const [guitar, bass, drums] = score.tracks.map((t) => t.playbackInfo);
    Object.assign(guitar, { program: 25, volume: 16, balance: 8 });
    Object.assign(bass, { program: 200, volume: 0, balance: 0, primaryChannel: 18, secondaryChannel: 2 });
    Object.assign(drums, { volume: 13, balance: 16 });
    editor.load(score);
    const bytes = channelSetup().map(([delay, b]) => (expect(delay).toBe(0), b));
    expect(bytes).toEqual([
      [0xc0, 25], [0xb0, 7, 127], [0xb0, 10, 63], ...bendRange(0),
      [0xc1, 25], [0xb1, 7, 127], [0xb1, 10, 63], ...bendRange(1),
      // channel 18 reads as 2, the same as its second: one set for the two
      [0xc2, 200 & 127], [0xb2, 7, 0], [0xb2, 10, 0], ...bendRange(2),
      [0xb9, 7, 103], [0xb9, 10, 127], ...bendRange(9),
    ]);
  });
});

describe('the route to the system synthesizer', () => {
  let engine: FakeEngine;
  let backEnd: ReturnType<typeof fakeBackEnd>;

  beforeEach(async () => {
    vi.useFakeTimers();
    vi.stubGlobal('localStorage', fakeStorage());
    editor.load(quickScore('band'));
    uiStore.setState({ message: '', player: { ...ui().player, metronome: false, countIn: false } });
    engine = fakeEngine();
    backEnd = fakeBackEnd({ midi_outputs: { system: true, ports: [] } });
    attachMidiRouter(engine);
    await settle();
    expect(currentOutput()).toBe('system');
    backEnd.calls.length = 0;
  });

  afterEach(() => {
    attachMidiRouter(null);
    provideAudioTrackEnabled(() => false);
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  const play = () => engine.playerStateChanged.fire({ state: PlayerState.Playing, stopped: false });
  const at = (tick: number, tempo = 120) => {
    engine.player.tickPosition = tick;
    engine.playerPositionChanged.fire({ currentTick: tick, originalTempo: tempo, modifiedTempo: tempo });
  };
  const report = (...events: alphaTab.midi.MidiEvent[]) => {
    backEnd.calls.length = 0;
    engine.midiEventsPlayed.fire({ events });
    return backEnd.sent()[0] ?? [];
  };

  it('silences the engine and asks for every kind of event it sends', () => {
    expect(engine.masterVolume).toBe(0);
    expect(engine.midiEventsPlayedFilter).toContain(midi.MidiEventType.AlphaTabMetronome);
  });

  it('sets up the channels on play and panics on pause', () => {
    play();
    expect(backEnd.sent()).toEqual([channelSetup()]);
    engine.playerStateChanged.fire({ state: PlayerState.Paused, stopped: true });
    expect(backEnd.names()).toEqual(['midi_send', 'midi_panic']);
  });

  it('sends everything 110 ms ahead until the play position has moved, a click ending 60 ms later', () => {
    uiStore.getState().setPlayer({ countIn: true });
    play();
    at(0);
    expect(report(noteOn(960, 0, 60), click(0, 0), click(960, 1))).toEqual([
      [110, [0x90, 60, 100]], [110, [0x99, 76, 120]], [110, [0x99, 77, 95]], [170, [0x89, 76, 0]], [170, [0x89, 77, 0]],
    ]);
  });

  it('spaces events by their distance from the play position at the current tempo, never below 0', () => {
    play();
    at(960);
    expect(report(noteOn(1920, 0, 60), noteOn(960, 0, 62), noteOn(748, 0, 64), noteOn(749, 0, 65))).toEqual([
      [0, [0x90, 64, 100]], [110 - 211 * (500 / 960), [0x90, 65, 100]], [110, [0x90, 62, 100]], [610, [0x90, 60, 100]],
    ]);
    // a report without a tempo keeps the one before
    engine.playerPositionChanged.fire({ currentTick: 960, originalTempo: 0, modifiedTempo: 0 });
    expect(report(noteOn(1920, 0, 60))).toEqual([[610, [0x90, 60, 100]]]);
    at(960, 60);
    expect(report(noteOn(1920, 0, 60))).toEqual([[1110, [0x90, 60, 100]]]);
  });

  it('clicks with the metronome always, with the count-in only until the position moves', () => {
    const clicks = (flags: { metronome: boolean; countIn: boolean }) => {
      uiStore.getState().setPlayer(flags);
      play();
      const before = report(click(0, 0)).length;
      at(480);
      return [before, report(click(960, 1)).length];
    };
    expect(clicks({ metronome: false, countIn: false })).toEqual([0, 0]);
    expect(clicks({ metronome: false, countIn: true })).toEqual([2, 0]);
    expect(clicks({ metronome: true, countIn: false })).toEqual([2, 2]);
  });

  it('drops the note-ons of muted and unsoloed tracks, never their note-offs', () => {
    play();
    at(0);
    const [guitar, bass, drums] = editor.score.tracks.map((t) => t.playbackInfo);
    guitar.isMute = true;
    const all = () => report(noteOn(0, 0, 60), noteOff(0, 0, 60), noteOn(0, 2, 40), noteOn(0, 9, 36)).map(([, b]) => b[0]);
    expect(all()).toEqual([0x80, 0x92, 0x99]);
    guitar.isMute = false;
    drums.isSolo = true;
    bass.secondaryChannel = 9; // the bass shares the drums' channel: soloed drums still silence it
    expect(all()).toEqual([0x80]);
  });

  it('lets only events near a jump through for 600 ms', () => {
    play();
    at(3840);
    panicAfterSeek(3840);
    const ticks = () => report(...[3838, 3839, 3840 + 1000, 3840 + 2000].map((t) => noteOn(t, 0, 60))).length;
    expect(ticks()).toBe(2);
    vi.advanceTimersByTime(599);
    expect(ticks()).toBe(2);
    vi.advanceTimersByTime(2);
    expect(ticks()).toBe(4);
  });

  it('sends one track mixer state and silences what must stay silent', () => {
    editor.score.tracks[2].playbackInfo.isMute = true;
    refreshTrackChannels(1);
    expect(backEnd.sent()).toEqual([
      [[0, [0xc2, 33]], [0, [0xb2, 7, 103]], [0, [0xb2, 10, 63]], [0, [0xc3, 33]], [0, [0xb3, 7, 103]], [0, [0xb3, 10, 63]], [0, [0xb9, 123, 0]]],
    ]);
  });

  it('sends nothing while a backing recording plays, and routes again when it is switched off', () => {
    provideAudioTrackEnabled(() => true);
    play();
    refreshTrackChannels(0);
    expect(report(noteOn(0, 0, 60))).toEqual([]);
    expect(backEnd.calls).toEqual([]);
    provideAudioTrackEnabled(() => false);
    expect(report(noteOn(0, 0, 60))).toHaveLength(1);
  });

  it.skipIf(!hasCorpus)("sends a corpus score's own MIDI after the channel set-up: the same notes, channels and programs in tick order", () => {
    const score = loadCorpus('conversion/full-song.gp5');
    editor.load(score);
    score.tracks[1].playbackInfo.isMute = true;
    const file = new midi.MidiFile();
    new midi.MidiFileGenerator(score, engineSettings, new midi.AlphaSynthMidiFileHandler(file)).generate();
    const played = [...file.events].sort((a, b) => a.tick - b.tick);
    const muted = new Set([score.tracks[1].playbackInfo.primaryChannel, score.tracks[1].playbackInfo.secondaryChannel]);
    play();
    const setup = backEnd.sent();
    at(1, 120);
    // the player reports what it played in small batches, never splitting one tick's events
    const sent: number[][] = [];
    for (let i = 0; i < played.length; ) {
      let end = Math.min(played.length, i + 16);
      while (end < played.length && played[end].tick === played[end - 1].tick) end++;
      const batch = played.slice(i, end);
      i = end;
      at(batch[0].tick, 120);
      sent.push(...report(...batch).map(([, b]) => b));
    }
    // in tick order, and at one tick every ending before the starts, so a repeated key sounds again
    const starts = (b: number[]) => Number((b[0] & 0xf0) === 0x90 && b[2] > 0);
    const expected = played
      .map((e) => [e.tick, midiBytes(e)] as const)
      .filter((p): p is readonly [number, number[]] => p[1] !== null && !((p[1][0] & 0xf0) === 0x90 && muted.has(p[1][0] & 0x0f)))
      .sort((a, b) => a[0] - b[0] || starts(a[1]) - starts(b[1]))
      .map(([, b]) => b);
    expect(setup).toEqual([channelSetup()]);
    expect(setup[0].filter(([, b]) => (b[0] & 0xf0) === 0xc0).map(([, b]) => b)).toEqual(
      score.tracks
        .filter((t) => !t.isPercussion)
        .flatMap((t) => [...new Set([t.playbackInfo.primaryChannel, t.playbackInfo.secondaryChannel])].map((c) => [0xc0 | (c & 15), t.playbackInfo.program])),
    );
    expect(expected.filter((b) => (b[0] & 0xf0) === 0x90).length).toBeGreaterThan(100);
    expect(sent).toEqual(expected);
  });
  if (!hasCorpus) console.warn(noCorpusMessage);

  it('sets up the channels at once when an output is chosen during playback', async () => {
    engine.playerState = PlayerState.Playing;
    await selectOutput('Port A');
    expect(backEnd.names()).toEqual(['midi_select', 'midi_send']);
  });

  it('reopens the current output after a take, with a short message when that fails', async () => {
    backEnd = fakeBackEnd({ midi_select: new Error('port gone') });
    reopenOutput();
    await settle();
    expect(backEnd.calls).toEqual([['midi_select', { name: 'system' }]]);
    expect(currentOutput()).toBe('system');
    expect(ui().message).toBe('Cannot open the system synthesizer: port gone');
  });
});

describe('choosing the output', () => {
  beforeEach(() => {
    uiStore.setState({ message: '' });
    editor.load(quickScore('guitar'));
  });
  afterEach(() => vi.unstubAllGlobals());

  const starts: [string, string | null, { system: boolean; ports: string[] } | Error, string][] = [
    ['the stored port while it is listed', 'Port A', { system: true, ports: ['Port A'] }, 'Port A'],
    ['the stored built-in synthesizer', 'builtin', { system: true, ports: [] }, 'builtin'],
    ['a stored port no longer listed: the system synthesizer', 'Port B', { system: true, ports: ['Port A'] }, 'system'],
    ['nothing stored and no system synthesizer', null, { system: false, ports: ['Port A'] }, 'builtin'],
    ['an empty stored name', '', { system: true, ports: [] }, 'system'],
  ];
  it.each(starts)('starts with %s', async (_, stored, outputs, chosen) => {
    vi.stubGlobal('localStorage', fakeStorage(stored === null ? {} : { [OUTPUT_KEY]: stored }));
    fakeBackEnd({ midi_outputs: outputs });
    await initOutput();
    expect([currentOutput(), ui().player.output, localStorage.getItem(OUTPUT_KEY)]).toEqual([chosen, chosen, chosen]);
  });

  it('keeps the output when the outputs cannot be listed, and starts from broken storage', async () => {
    vi.stubGlobal('localStorage', fakeStorage({}, true));
    fakeBackEnd({ midi_outputs: { system: false, ports: [] } });
    await selectOutput('builtin');
    const backEnd = fakeBackEnd({ midi_outputs: new Error('no MIDI'), midi_select: null });
    await initOutput();
    expect(backEnd.names()).toEqual(['midi_outputs']);
    expect(currentOutput()).toBe('builtin');
  });

  it('falls back to the built-in synthesizer with a message when an output does not open', async () => {
    vi.stubGlobal('localStorage', fakeStorage());
    const backEnd = fakeBackEnd({ midi_select: (args: Record<string, unknown>) => (args.name === 'builtin' ? null : new Error('No system General MIDI synthesizer found')) });
    await selectOutput('system');
    expect(backEnd.calls).toEqual([['midi_select', { name: 'system' }], ['midi_select', { name: 'builtin' }]]);
    expect(ui().message).toBe('Cannot open the system synthesizer: No system General MIDI synthesizer found. Using the built-in synthesizer.');
    expect([currentOutput(), ui().player.output, localStorage.getItem(OUTPUT_KEY)]).toEqual(['builtin', 'builtin', 'builtin']);
    await selectOutput('Port A');
    expect(ui().message).toMatch(/^Cannot open Port A: /);
  });

  it('in a browser stays on the built-in synthesizer, says why, and calls no back end', async () => {
    vi.stubGlobal('localStorage', fakeStorage());
    const backEnd = fakeBackEnd();
    routeShell.desktop = false;
    await selectOutput('system');
    expect(backEnd.calls).toEqual([]);
    expect(ui().message).toBe('Playing through MIDI needs the desktop app.');
    expect(ui().player.output).toBe('builtin');
    uiStore.setState({ message: '' });
    await initOutput();
    expect(ui().message).toBe('');
  });

  it('refreshes nothing on the built-in synthesizer', async () => {
    const backEnd = fakeBackEnd();
    await selectOutput('builtin');
    backEnd.calls.length = 0;
    refreshTrackChannels(0);
    expect(backEnd.calls).toEqual([]);
  });
});
