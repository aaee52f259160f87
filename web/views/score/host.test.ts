import * as alphaTab from '@coderline/alphatab';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { editor } from '../../document/editor';
import { newScore, quickScore } from '../../document/factories';
import { barOf } from '../../document/model';
import { setFret } from '../../document/ops/notes';
import { themeById } from '../../frame/applyTheme';
import { playingBeatsStore } from '../../frame/playingBeats';
import { Pace } from '../../frame/pacedRendering';
import { defaultView, initialPlayer, ui } from '../../frame/uiStore';
import { playback } from '../playbackSeam';
import { MIDI_PLAYING_RELOAD_MS, MIDI_RELOAD_MS, ScoreHost } from './host';
import { type RenderPlan, planRender, renderKey, visibleTracks } from './renderPlan';

// bytes being made ahead of a save hold a planned regeneration back until the page's part of
// them is done: here the test says when
const saveThread = vi.hoisted(() => ({ busy: false, waiting: [] as (() => void)[] }));
vi.mock('../../document/files/saveAhead', async (real) => ({
  ...(await real<typeof import('../../document/files/saveAhead')>()),
  afterSaveAheadThread: (fn: () => void) => (saveThread.busy ? saveThread.waiting.push(fn) : fn()),
}));

type Score = alphaTab.model.Score;
const { PlayerState } = alphaTab.synth;

function emitter<T>(onRegister: () => T | null = () => null) {
  let listeners: ((e: T) => void)[] = [];
  return {
    on(listener: (e: T) => void) {
      listeners.push(listener);
      const now = onRegister();
      if (now !== null) listener(now);
      return () => {
        listeners = listeners.filter((l) => l !== listener);
      };
    },
    trigger: (e: T) => [...listeners].forEach((l) => l(e)),
  };
}

/** The engine surface the view drives, recording what it was asked to do. */
function fakeEngine() {
  const midi = { loaded: false };
  const engine = {
    midi,
    settings: new alphaTab.Settings(),
    score: null as Score | null,
    playerState: PlayerState.Paused,
    tickPosition: 0,
    masterVolume: 1,
    metronomeVolume: 0,
    countInVolume: 0,
    isLooping: false,
    playbackSpeed: 1,
    boundsLookup: null,
    renders: [] as { tracks: number[]; hints: unknown }[],
    pushes: 0,
    viewMidiLoads: 0,
    mix: [] as string[],
    updateSettings: () => engine.pushes++,
    renderScore(score: Score, tracks: number[], hints?: unknown) {
      engine.renders.push({ tracks, hints });
      engine.score = score; // a new score object: the engine makes its MIDI itself
    },
    loadMidiForScore: () => engine.viewMidiLoads++,
    changeTrackMute: (tracks: alphaTab.model.Track[], on: boolean) => engine.mix.push(`mute ${tracks.map((t) => t.index)} ${on}`),
    changeTrackSolo: (tracks: alphaTab.model.Track[], on: boolean) => engine.mix.push(`solo ${tracks.map((t) => t.index)} ${on}`),
    changeTrackVolume: (tracks: alphaTab.model.Track[], v: number) => engine.mix.push(`volume ${tracks[0].index} ${v}`),
    renderFinished: emitter<void>(),
    playerReady: emitter<void>(),
    error: emitter<Error>(),
    midiLoaded: emitter<object>(() => (midi.loaded ? {} : null)),
    playedBeatChanged: emitter<alphaTab.model.Beat>(),
    playerPositionChanged: emitter<{ currentTick: number }>(),
    activeBeatsChanged: emitter<{ activeBeats: alphaTab.model.Beat[] }>(),
    playerStateChanged: emitter<{ state: number; stopped: boolean }>(),
  };
  return engine;
}

describe('the render step', () => {
  let host: ScoreHost;
  let engine: ReturnType<typeof fakeEngine>;
  const lastRender = () => engine.renders[engine.renders.length - 1];
  /** What the engine reports when it has drawn. */
  const finish = () => engine.renderFinished.trigger();
  // a fret typed at the bar; the real engine renders within the key
  const edit = (bar: number) => {
    editor.gotoBar(bar);
    editor.run(setFret(5 + bar));
    host.update();
    if (host.rendering) finish();
  };
  /** Frames that come only when the test runs them. */
  const stubFrames = () => {
    const frames: (() => void)[] = [];
    vi.stubGlobal('requestAnimationFrame', (fn: () => void) => frames.push(fn));
    vi.stubGlobal('cancelAnimationFrame', () => {});
    return frames;
  };

  beforeEach(() => {
    vi.useFakeTimers();
    ui().setView({ ...defaultView });
    ui().setPlayer({ ...initialPlayer });
    editor.load(newScore());
    engine = fakeEngine();
    host = new ScoreHost();
    host.pace = new Pace();
    host.engine = engine as unknown as alphaTab.AlphaTabApi;
    host.attach(host.engine);
    host.update();
    finish();
    engine.midi.loaded = true;
    engine.renders = [];
    engine.pushes = 0;
  });
  afterEach(() => {
    vi.useRealTimers();
    playback.guitarInputStore.setState({ recording: false });
  });

  it('renders nothing and regenerates nothing for cursor moves', () => {
    editor.right();
    host.update();
    editor.left();
    host.update();
    vi.advanceTimersByTime(1000);
    expect([engine.renders, engine.pushes, engine.viewMidiLoads]).toEqual([[], 0, 0]);
  });

  it.each([
    ['an edit after the first bar', 2, { reuseViewport: true, firstChangedMasterBar: 2 }],
    ['an edit in the first bar', 0, { reuseViewport: true, firstChangedMasterBar: 0 }],
  ])('%s: the same settings, a render from the first changed bar, MIDI once the page is quiet', (_, bar, hints) => {
    editor.gotoBar(bar);
    editor.run(setFret(5));
    host.update();
    expect([engine.pushes, lastRender().hints]).toEqual([0, hints]);
    vi.advanceTimersByTime(MIDI_RELOAD_MS - 1);
    expect(engine.viewMidiLoads).toBe(0);
    vi.advanceTimersByTime(1);
    expect(engine.viewMidiLoads).toBe(1);
  });

  it.each([
    ['stopped', PlayerState.Paused, MIDI_RELOAD_MS],
    ['playing', PlayerState.Playing, MIDI_PLAYING_RELOAD_MS],
  ])('regenerates the MIDI once for two quick edits, after the second (%s)', (_, state, wait) => {
    engine.playerState = state;
    editor.run(setFret(5));
    host.update();
    finish();
    vi.advanceTimersByTime(wait - 100);
    editor.run(setFret(7));
    host.update();
    vi.advanceTimersByTime(wait - 1);
    expect(engine.viewMidiLoads).toBe(0);
    vi.advanceTimersByTime(1);
    expect(engine.viewMidiLoads).toBe(1);
  });

  describe('playback right after an edit', () => {
    let played: number[];
    beforeEach(() => {
      played = [];
      // the engine's play and its tick lookup, as the player uses them
      Object.setPrototypeOf(engine, {
        get tickCache() {
          return { loadsBefore: engine.viewMidiLoads };
        },
      });
      Object.assign(engine, { play: () => played.push(engine.viewMidiLoads) });
      host.drawBeforeMidi(host.engine!);
      (host as unknown as { freshMidiOnDemand(e: unknown): void }).freshMidiOnDemand(host.engine);
    });

    it('plays the edit: the MIDI due is made before the play, and not again after the delay', () => {
      editor.run(setFret(5));
      host.update();
      finish();
      host.engine!.play();
      expect(played).toEqual([1]);
      vi.advanceTimersByTime(2 * MIDI_RELOAD_MS);
      expect(engine.viewMidiLoads).toBe(1);
      // nothing due: a second play makes nothing
      host.engine!.play();
      expect(played).toEqual([1, 1]);
    });

    it("finds a beat's tick in the edited MIDI, even while the edit's render runs", () => {
      editor.run(setFret(5));
      host.update();
      expect(host.rendering).toBe(true);
      expect(host.engine!.tickCache).toEqual({ loadsBefore: 1 });
      finish();
      vi.advanceTimersByTime(2 * MIDI_RELOAD_MS);
      expect(engine.viewMidiLoads).toBe(1);
    });

    it('leaves a running player to follow the edit on its own', () => {
      engine.playerState = PlayerState.Playing;
      editor.run(setFret(5));
      host.update();
      finish();
      void host.engine!.tickCache;
      expect(engine.viewMidiLoads).toBe(0);
      vi.advanceTimersByTime(MIDI_PLAYING_RELOAD_MS);
      expect(engine.viewMidiLoads).toBe(1);
    });
  });

  it("makes the planned MIDI once the page's part of a save's bytes made ahead is done, and only the latest plan", () => {
    saveThread.busy = true;
    try {
      editor.run(setFret(5));
      host.update();
      finish();
      vi.advanceTimersByTime(MIDI_RELOAD_MS);
      expect([engine.viewMidiLoads, saveThread.waiting.length]).toEqual([0, 1]);
      // an edit meanwhile plans anew: the plan that waits is dropped
      editor.run(setFret(7));
      host.update();
      finish();
      saveThread.waiting.shift()!();
      expect(engine.viewMidiLoads).toBe(0);
      vi.advanceTimersByTime(MIDI_RELOAD_MS);
      saveThread.waiting.shift()!();
      expect(engine.viewMidiLoads).toBe(1);
    } finally {
      saveThread.busy = false;
      saveThread.waiting = [];
    }
  });

  it('makes the MIDI asked for during a render once, after the render is drawn, and at once otherwise', () => {
    host.drawBeforeMidi(host.engine!);
    host.rendering = true;
    // the engine asks twice for a newly given score, before it lays out
    host.engine!.loadMidiForScore();
    host.engine!.loadMidiForScore();
    expect(engine.viewMidiLoads).toBe(0);
    finish();
    vi.advanceTimersByTime(50);
    expect(engine.viewMidiLoads).toBe(1);
    host.engine!.loadMidiForScore();
    expect(engine.viewMidiLoads).toBe(2);
  });

  it("makes a new score's MIDI once: the engine's own load when its synthesizer becomes ready is not made again", () => {
    // the engine's player front: it loads the MIDI whenever a synthesizer becomes ready
    const ready = emitter<void>();
    const player = { instance: {} as object, ready };
    Object.assign(engine, { _player: player });
    ready.on(() => host.engine!.loadMidiForScore());
    host.drawBeforeMidi(host.engine!);
    // the open: the view draws the document's score
    const render = () => {
      engine.score = editor.score;
      host.rendering = true;
      host.engine!.loadMidiForScore();
      host.engine!.loadMidiForScore();
    };
    // ready during the render, and again after the frame and the MIDI
    render();
    ready.trigger();
    finish();
    vi.advanceTimersByTime(50);
    expect(engine.viewMidiLoads).toBe(1);
    ready.trigger();
    expect(engine.viewMidiLoads).toBe(1);
    // ready between the render and the frame after it
    editor.load(newScore());
    render();
    finish();
    ready.trigger();
    vi.advanceTimersByTime(50);
    expect(engine.viewMidiLoads).toBe(2);
    // a new synthesizer (another player mode) has no MIDI yet; nor has one for another score
    player.instance = {};
    ready.trigger();
    expect(engine.viewMidiLoads).toBe(3);
    engine.score = newScore();
    ready.trigger();
    expect(engine.viewMidiLoads).toBe(4);
    // asked for by anything else, it is made
    host.engine!.loadMidiForScore();
    expect(engine.viewMidiLoads).toBe(5);
  });

  it('makes no MIDI while a take records but the one the take asks for, even during a render; what was due follows the take', () => {
    host.drawBeforeMidi(host.engine!);
    // an edit (an undo, say) just before the take: its regeneration is planned
    editor.run(setFret(5));
    host.update();
    // and one asked for while its render runs
    host.engine!.loadMidiForScore();
    playback.guitarInputStore.setState({ recording: true });
    // the take's own regeneration cannot wait for the drawing
    host.engine!.loadMidiForScore();
    expect(engine.viewMidiLoads).toBe(1);
    finish();
    vi.advanceTimersByTime(5 * MIDI_RELOAD_MS);
    expect(engine.viewMidiLoads).toBe(1);
    playback.guitarInputStore.setState({ recording: false });
    vi.advanceTimersByTime(MIDI_RELOAD_MS);
    expect(engine.viewMidiLoads).toBe(2);
  });

  it('holds edits made while a render runs and draws them together from their first changed bar when it is done', () => {
    editor.gotoBar(3);
    editor.run(setFret(5));
    host.update();
    for (const bar of [1, 2]) {
      editor.gotoBar(bar);
      editor.run(setFret(6));
      host.update();
    }
    expect(engine.renders.length).toBe(1);
    finish();
    expect([engine.renders.length, engine.pushes, lastRender().hints]).toEqual([
      2, 0, { reuseViewport: true, firstChangedMasterBar: 1 },
    ]);
    finish();
    host.update();
    expect(engine.renders.length).toBe(2);
  });

  it('holds the render of keys that follow a render until its frame, and draws them together', () => {
    const frames = stubFrames();
    try {
      edit(3);
      expect(engine.renders.length).toBe(1);
      edit(2);
      edit(1);
      expect(engine.renders.length).toBe(1);
      frames.splice(0).forEach((fn) => fn());
      vi.advanceTimersByTime(0); // the frame's own tasks go first
      finish();
      expect([engine.renders.length, lastRender().hints]).toEqual([2, { reuseViewport: true, firstChangedMasterBar: 1 }]);
      // a page that gets no frame (hidden) draws the held keys a moment later all the same
      edit(0);
      expect(engine.renders.length).toBe(2);
      vi.advanceTimersByTime(100);
      expect([engine.renders.length, lastRender().hints]).toEqual([3, { reuseViewport: true, firstChangedMasterBar: 0 }]);
    } finally {
      vi.unstubAllGlobals();
    }
  });

  // A render takes `renderWork` ms of the page's time and its frame's own work (style, layout,
  // painting) `frameWork` more: the next render leaves the keys twice as long as both took. The
  // page's clock runs ahead of the timers by the work done.
  it.each([
    [40, 0, 80],
    [40, 30, 140],
    // a frame that takes longer than the render holds the next render back too
    [10, 30, 80],
  ])('paces the renders of keys that come faster than it draws, and draws the last key in the end: render %i ms, frame %i ms', (renderWork, frameWork, at) => {
    const frames = stubFrames();
    let spent = 0;
    vi.spyOn(performance, 'now').mockImplementation(() => Date.now() + spent);
    const render = engine.renderScore.bind(engine);
    engine.renderScore = (...args: Parameters<typeof render>) => {
      spent += renderWork;
      render(...args);
    };
    try {
      edit(4);
      expect(engine.renders.length).toBe(1);
      frames.splice(0).forEach((fn) => fn());
      spent += frameWork;
      // keys after the frame still wait
      for (const bar of [3, 2, 1]) {
        vi.advanceTimersByTime(25);
        edit(bar);
      }
      vi.advanceTimersByTime(at - 76);
      expect(engine.renders.length).toBe(1);
      vi.advanceTimersByTime(1);
      expect([engine.renders.length, lastRender().hints]).toEqual([2, { reuseViewport: true, firstChangedMasterBar: 1 }]);
      expect(editor.score.tracks[0].staves[0].bars[1].voices[0].beats[0].notes[0].fret).toBe(6);
    } finally {
      vi.unstubAllGlobals();
      vi.restoreAllMocks();
    }
  });

  it('makes the MIDI after the keys that waited behind its planned time, not before them', () => {
    editor.run(setFret(5));
    host.update(); // its render runs on
    // a key that reached the busy page by then, queued for the same moment, held for the render
    setTimeout(() => {
      editor.run(setFret(6));
      host.update();
    }, MIDI_RELOAD_MS);
    vi.advanceTimersByTime(MIDI_RELOAD_MS);
    expect(engine.viewMidiLoads).toBe(0);
    finish();
    finish(); // the held key's render
    vi.advanceTimersByTime(MIDI_RELOAD_MS - 1);
    expect(engine.viewMidiLoads).toBe(0);
    vi.advanceTimersByTime(1);
    expect(engine.viewMidiLoads).toBe(1);
  });

  it('regenerates the MIDI once more, not once per request, for edits made while a regeneration runs', () => {
    for (let i = 0; i < 3; i++) {
      editor.run(setFret(5 + i));
      host.update();
      finish();
      vi.advanceTimersByTime(MIDI_RELOAD_MS);
    }
    expect(engine.viewMidiLoads).toBe(1);
    engine.midiLoaded.trigger({});
    expect(engine.viewMidiLoads).toBe(2);
    engine.midiLoaded.trigger({});
    expect(engine.viewMidiLoads).toBe(2);
  });

  it('renders again after an engine error ended the render', () => {
    editor.run(setFret(5));
    host.update();
    engine.error.trigger(new Error('drawing failed'));
    editor.gotoBar(2);
    editor.run(setFret(6));
    host.update();
    expect(engine.renders.length).toBe(2);
  });

  it('renders a new score fully with the settings pushed and leaves its MIDI to the engine', () => {
    editor.load(newScore());
    host.update();
    vi.advanceTimersByTime(1000);
    expect([engine.pushes, lastRender().hints, engine.viewMidiLoads]).toEqual([1, undefined, 0]);
  });

  it.each([
    ['zoom', { zoom: 2 }],
    ['layout', { layout: 'horizontal' as const }],
    ['standard notation', { standardNotation: false }],
    ['theme', { theme: 'ink' }],
  ])('renders fully with the settings pushed when the %s changes, without regenerating the MIDI', (_, change) => {
    ui().setView(change);
    host.update();
    vi.advanceTimersByTime(1000);
    expect([engine.renders.length, engine.pushes, lastRender().hints, engine.viewMidiLoads]).toEqual([1, 1, undefined, 0]);
  });

  it('requests no render for a glass tint or for multitrack that shows the same tracks', () => {
    ui().setView({ glassTint: '#14283c' });
    host.update();
    ui().setView({ multitrack: true });
    host.update();
    expect(engine.renders).toEqual([]);
  });

  it('pushes the zoom, the layout and the theme colours', () => {
    ui().setView({ zoom: 1.5, layout: 'horizontal', theme: 'ink' });
    host.update();
    const { display } = engine.settings;
    expect([display.scale, display.layoutMode]).toEqual([1.5, alphaTab.LayoutMode.Horizontal]);
    const { score } = themeById('ink');
    const pushed = [display.resources.mainGlyphColor, display.resources.staffLineColor, display.resources.scoreInfoColor];
    expect(pushed.map((c) => c.rgba)).toEqual([score.glyph, score.staff, score.info].map((c) => alphaTab.model.Color.fromJson(c)!.rgba));
  });

  it.each([
    ['notation on', true, 'guitar', alphaTab.StaveProfile.ScoreTab],
    ['notation off', false, 'guitar', alphaTab.StaveProfile.Tab],
    ['notation off with a drum track shown', false, 'band', alphaTab.StaveProfile.ScoreTab],
  ])('uses the stave profile for %s', (_, standardNotation, kind, profile) => {
    editor.load(quickScore(kind));
    ui().setView({ standardNotation, multitrack: true });
    for (const t of editor.score.tracks) t.isVisibleOnMultiTrack = true;
    host.update();
    expect(engine.settings.display.staveProfile).toBe(profile);
  });

  it('renders and regenerates nothing of its own while a take is recorded', () => {
    playback.guitarInputStore.setState({ recording: true });
    editor.gotoBar(1);
    editor.run(setFret(5));
    host.update();
    vi.advanceTimersByTime(1000);
    expect([engine.renders.length, engine.viewMidiLoads]).toEqual([1, 0]);
  });
});

describe('player events', () => {
  let host: ScoreHost;
  let engine: ReturnType<typeof fakeEngine>;
  const beatAt = (bar: number, beat = 0) => barOf(editor.score, 0, bar).voices[0].beats[beat];

  beforeEach(() => {
    editor.load(newScore());
    engine = fakeEngine();
    engine.score = editor.score;
    host = new ScoreHost();
    host.engine = engine as unknown as alphaTab.AlphaTabApi;
    host.attach(host.engine);
  });

  it.each([
    ['a pause moves the edit cursor to the last played beat', false, 2],
    ['a stop leaves it', true, 0],
  ])('%s and empties the playing beats', (_, stopped, bar) => {
    engine.playerState = PlayerState.Playing;
    engine.playerStateChanged.trigger({ state: PlayerState.Playing, stopped: false });
    engine.playedBeatChanged.trigger(beatAt(2));
    engine.activeBeatsChanged.trigger({ activeBeats: [beatAt(2)] });
    expect(playingBeatsStore.getState().bar).toBe(2);
    expect(ui().player.playing).toBe(true);
    engine.playerState = PlayerState.Paused;
    engine.playerStateChanged.trigger({ state: PlayerState.Paused, stopped });
    expect(editor.cursor.bar).toBe(bar);
    expect([playingBeatsStore.getState().bar, playingBeatsStore.getState().beats, ui().player.playing]).toEqual([null, [], false]);
  });

  it('puts the mix and the player flags back after every MIDI load', () => {
    const track = editor.score.tracks[0];
    track.playbackInfo.isMute = true;
    track.playbackInfo.volume = 13;
    ui().setPlayer({ metronome: true, looping: true, speed: 0.5 });
    engine.midiLoaded.trigger({});
    expect(engine.mix).toEqual(['mute 0 true', 'solo  true', 'volume 0 1']);
    expect([engine.metronomeVolume, engine.countInVolume, engine.isLooping, engine.playbackSpeed]).toEqual([1, 0, true, 0.5]);
    ui().setPlayer({ ...initialPlayer });
  });

  it('shows an engine error on the status line', () => {
    engine.error.trigger(new Error('font missing'));
    expect(ui().message).toBe('Rendering error: font missing');
  });
});

describe('render decisions', () => {
  const view = { tracks: [0, 2], layout: 'page' as const, standardNotation: true, zoom: 1, theme: 'ink' };

  it('keys the drawing by tracks, layout, notation, zoom and theme', () => {
    expect(renderKey(view)).toBe('0,2|page|true|1|ink');
    expect(renderKey({ ...view, tracks: [1], layout: 'horizontal', standardNotation: false, zoom: 1.1 })).toBe(
      '1|horizontal|false|1.1|ink',
    );
  });

  it('shows the cursor track alone, or with multitrack the tracks marked for it and the cursor track', () => {
    const score = quickScore('band');
    score.tracks.forEach((t, i) => (t.isVisibleOnMultiTrack = i === 0));
    expect([visibleTracks(score, 1, false), visibleTracks(score, 1, true), visibleTracks(score, 0, true)]).toEqual([[1], [0, 1], [0]]);
  });

  it('continues a finished render of the same score and key, else starts afresh', () => {
    const score = newScore();
    const doc = { score, revision: 3, firstChangedBar: 1 };
    const plan = (state: Partial<Parameters<typeof planRender>[0]>, engineScore: Score | null = score): RenderPlan =>
      planRender({ renderedScore: score, renderKey: renderKey(view), lastRevision: 2, ...state }, doc, view, engineScore);
    expect(plan({})).toMatchObject({ pushSettings: false, hints: { firstChangedMasterBar: 1 }, midiDue: true });
    expect(plan({ renderedScore: null })).toMatchObject({ pushSettings: true, hints: undefined, midiDue: true });
    expect(plan({ renderKey: '' })).toMatchObject({ pushSettings: true, hints: undefined });
    expect(plan({}, newScore())).toMatchObject({ midiDue: false });
    expect(plan({ lastRevision: 3 })).toMatchObject({ midiDue: false });
  });
});
