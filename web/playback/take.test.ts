import type * as alphaTab from '@coderline/alphatab';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { fakeStorage } from '../frame/fakeStorage';

// The page clock runs where the test puts it; the wall clock stands a fixed distance ahead.
const WALL = 1.7e12;
let clock = 0;

type Score = alphaTab.model.Score;

interface Pass {
  start: number;
  end: number;
  masterBar: alphaTab.model.MasterBar;
}

/** The tick cache of a score played straight through, or through the bars listed by index. */
function cacheOf(score: Score, order?: number[]) {
  const masterBars: Pass[] = [];
  let tick = 0;
  for (const i of order ?? score.masterBars.map((_, i) => i)) {
    const masterBar = score.masterBars[i];
    masterBars.push({ start: tick, end: tick + masterBar.calculateDuration(), masterBar });
    tick += masterBar.calculateDuration();
  }
  return {
    masterBars,
    getMasterBarStart: (m: alphaTab.model.MasterBar) => masterBars.find((p) => p.masterBar === m)?.start ?? 0,
    getBeatStart: () => 0,
  };
}

// Every test gets the modules afresh: the take, the input's users and the stores are page-wide.
async function fresh(prefs: Record<string, unknown> = {}, answers: Record<string, unknown> = {}) {
  vi.resetModules();
  vi.stubGlobal('localStorage', fakeStorage({ 'quillmere.input': JSON.stringify({ rests: false, ...prefs }) }));
  clock = 10_000;
  vi.spyOn(performance, 'now').mockImplementation(() => clock);
  vi.spyOn(Date, 'now').mockImplementation(() => clock + WALL);
  const testkit = await import('./testkit');
  const back = testkit.fakeBackEnd(answers);
  const take = await import('./take');
  const calibration = await import('./calibration');
  const player = await import('./player');
  const input = await import('./guitarInput');
  const { editor } = await import('../document/editor');
  const { uiStore } = await import('../frame/uiStore');
  const doc = await import('../document/testkit');
  const { synth } = await import('@coderline/alphatab');
  const engine = testkit.fakeEngine();
  const midiLoaded = (() => {
    const listeners = new Set<(e: unknown) => void>();
    return {
      on(l: (e: unknown) => void) {
        listeners.add(l);
        return () => listeners.delete(l);
      },
      fire: () => [...listeners].forEach((l) => l({})),
    };
  })();
  const playing = (on: boolean) => {
    engine.playerState = on ? synth.PlayerState.Playing : synth.PlayerState.Paused;
    engine.playerStateChanged.fire({ state: engine.playerState, stopped: false });
  };
  Object.assign(engine, {
    midiLoaded,
    loadMidiForScore: vi.fn(() => {
      engine.tickCache = cacheOf(editor.score);
      queueMicrotask(() => midiLoaded.fire());
    }),
    pause: vi.fn(() => playing(false)),
  });
  player.setPlayerApi(testkit.asApi(engine));
  uiStore.getState().setPlayer({ ready: true, metronome: false, countIn: false, speed: 1, output: 'builtin' });
  const say = () => uiStore.getState().message;

  // The page time at which the running take's playback began.
  let origin: number | null = null;
  /** Plays on from the take's start: a position every 50 ms for `ms` more, at 120 bpm. */
  const play = (ms: number) => {
    const t = take.runningTake()!;
    if (origin === null) {
      origin = clock;
      playing(true);
    }
    const from = clock;
    for (let dt = 0; dt <= ms; dt += 50) {
      clock = from + dt;
      engine.tickPosition = t.startTick + (clock - origin) * 1.92;
      engine.playerPositionChanged.fire({ currentTick: engine.tickPosition, originalTempo: 120, modifiedTempo: 120, isSeek: false } as never);
    }
  };
  /** A heard note at a page time, with its end `len` ms later. */
  const hear = (id: number, at: number, midi: number | null, len: number | null = null) => {
    const event = { kind: 'note', id, t: at + WALL, midi, cents: 0, power: false, clarity: 0.9, strength: 8, level: -20 } as const;
    input.handleInputEvent(event);
    if (len !== null) input.handleInputEvent({ kind: 'off', id, t: at + len + WALL });
  };
  return { take, calibration, player, input, editor, uiStore, engine, back, say, play, hear, playing, doc, settle: testkit.settle };
}

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('mapping a time onto the player ticks', () => {
  const line = (n: number, step: number, slope: number) => Array.from({ length: n }, (_, i) => ({ t: i * step, tick: i * step * slope }));

  it.each([
    ['no positions: none', [], 100, 2, null],
    ['a straight run of reports gives their own slope', line(20, 50, 1.5), 1200, 2, 1800],
    // 100 ms apart are too few points for a slope of their own: the fallback carries the tick on
    ['two reports 100 ms apart use the fallback slope', [{ t: 0, tick: 0 }, { t: 100, tick: 100 }], 1050, 2, 50 + 1000 * 2],
    // all far from the time: the 8 nearest still give the slope
    ['reports far from the time: the 8 nearest', line(30, 50, 1.92), 5000, 1, 5000 * 1.92],
  ])('%s', async (_, positions, t, fallback, expected) => {
    const { take } = await fresh();
    const tick = take.timeToTick(positions, t, fallback);
    if (expected === null) expect(tick).toBeNull();
    else expect(tick).toBeCloseTo(expected, 6);
  });
});

describe('starting a take', () => {
  // [case, count-in, bars as text, cursor bar and beat, leadBars, fromBar, offset, startTick, status]
  const q = '4 3s1';
  const cases: [string, number, string[][] | null, [number, number], number, number, number, number, string][] = [
    ['count-in 4 at the start of bar 0: one lead bar', 4, null, [0, 0], 1, 1, 0, 0, 'Recording after 4 clicks…'],
    ['count-in 4 in bar 2: no lead bar', 4, null, [2, 0], 0, 2, 0, 3840, 'Recording after 4 clicks…'],
    ['count-in 2 after two quarters: no lead bar', 2, [[q, q, '_'], ['_']], [0, 2], 0, 0, 1920, 0, 'Recording after 2 clicks…'],
    ['count-in 3 after two quarters: one lead bar', 3, [[q, q, '_'], ['_']], [0, 2], 1, 1, 1920, 2880, 'Recording after 3 clicks…'],
    ['count-in 0', 0, null, [1, 0], 0, 1, 0, 3840, 'Recording…'],
    ['count-in 1 says click', 1, null, [1, 0], 0, 1, 0, 2880, 'Recording after 1 click…'],
    ['a cursor after a full bar starts in the next bar', 0, [[q, q, q, q, '_'], ['_']], [0, 4], 0, 1, 0, 3840, 'Recording…'],
  ];
  it.each(cases)('%s', async (_, countIn, bars, [bar, beat], leadBars, fromBar, offset, startTick, status) => {
    const t = await fresh({ countIn });
    if (bars) t.editor.load(t.doc.scoreOf(bars));
    t.editor.setCursor({ track: 0, bar, beat, string: 1 });
    await t.take.startTake(false);
    expect(t.take.runningTake()).toMatchObject({ leadBars, fromBar, offset, startTick, calibrate: false });
    expect(t.say()).toBe(status);
    expect(t.engine.tickPosition).toBe(startTick);
    expect(t.engine.play).toHaveBeenCalledTimes(1);
    expect([t.uiStore.getState().player.metronome, t.uiStore.getState().player.countIn]).toEqual([true, false]);
    expect(t.input.guitarInput().recording).toBe(true);
    // bars after the start and the lead bars, in one undo step
    expect(t.editor.score.masterBars.length).toBe(Math.max(bars?.length ?? 4, bar + 1 + 16 + (fromBar > bar + leadBars ? 1 : 0)) + leadBars);
    expect(t.editor.history.undoStack.length).toBe(1);
    t.take.stopTake();
  });

  it.each([
    ['no player', (t: Awaited<ReturnType<typeof fresh>>) => t.player.setPlayerApi(null), 'Sound is still loading…'],
    ['the player not ready', (t: Awaited<ReturnType<typeof fresh>>) => t.uiStore.getState().setPlayer({ ready: false }), 'Sound is still loading…'],
    [
      'a percussion track',
      (t: Awaited<ReturnType<typeof fresh>>) => (t.editor.score.tracks[0].staves[0].isPercussion = true),
      'Recording from a guitar needs a guitar or bass track.',
    ],
  ])('refuses with %s and changes nothing', async (_, arrange, text) => {
    const t = await fresh();
    arrange(t);
    await t.take.startTake(false);
    expect([t.say(), t.take.runningTake(), t.input.guitarInput().recording, t.back.names()]).toEqual([text, null, false, []]);
  });

  it('says why the input did not start', async () => {
    const t = await fresh({}, { input_start: new Error('no such device') });
    await t.take.startTake(false);
    expect([t.say(), t.take.runningTake(), t.editor.history.undoStack.length]).toEqual(['no such device', null, 0]);
  });

  it('starts one take for two requests made while the first is starting', async () => {
    const t = await fresh();
    const first = t.take.startTake(false);
    t.take.toggleRecording();
    await first;
    await t.settle();
    expect(t.engine.play).toHaveBeenCalledTimes(1);
    expect(t.back.names().filter((n) => n === 'input_start')).toHaveLength(1);
    expect(t.editor.history.undoStack.length).toBe(1);
    t.take.stopTake();
  });
});

describe('a take from record to stop', () => {
  /** Bar 0 of track 0, each beat as "pitch@tick" or "r@tick" for a rest, ties marked "~". */
  function written(editor: { score: Score }, bar: number): string[] {
    const beats = editor.score.tracks[0].staves[0].bars[bar].voices[0].beats;
    return beats.map((b) => {
      const at = b.playbackStart;
      if (b.isEmpty) return '_';
      if (b.notes.length === 0) return `r@${at}`;
      return b.notes.map((n) => `${n.isTieDestination ? '~' : ''}${n.realValue}@${at}`).join(',');
    });
  }

  it('writes the heard notes after the count-in as one undo step, trims the bars, and restores the player', async () => {
    const t = await fresh({ countIn: 4 });
    await t.take.startTake(false);
    const take = t.take.runningTake()!;
    // four clicks (2 s), then quarters on the beats of the first bar; the guitar is 20 ms late
    const start = clock;
    const beatMs = 500;
    t.play(2000 + 4 * beatMs);
    [45, 47, 48, 50].forEach((midi, i) => t.hear(i + 1, start + 2000 + i * beatMs + 20, midi, 400));
    t.play(1000);
    // the cursor follows the take; the score view asks the take where it is
    expect(t.take.takeTick(3840 + 960)).toBe(3840 + 960);
    t.take.stopTake();
    expect(take.stopped).toBe(true);
    expect(t.say()).toBe('Recorded 4 notes in bars 1–1. Ctrl+Z removes the take.');
    expect(written(t.editor, 0)).toEqual(['45@0', '47@960', '48@1920', '50@2880']);
    // the lead bar went, and the bars added after the take except one after the last written
    expect(t.editor.score.masterBars.length).toBe(4);
    expect(t.editor.history.undoStack.length).toBe(1);
    expect(t.input.guitarInput().recording).toBe(false);
    expect(t.uiStore.getState().player).toMatchObject({ metronome: false, countIn: false });
    expect(t.editor.score.tracks[0].playbackInfo.isMute).toBe(false);
    expect(t.back.names()).toContain('input_stop');
    expect(t.take.takeTick(0)).toBeNull();
    t.editor.undo();
    expect([t.editor.score.masterBars.length, written(t.editor, 0)]).toEqual([4, ['_']]);
  });

  it('writes live into the bars while the take runs', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    try {
      const t = await fresh({ countIn: 0 });
      await t.take.startTake(false);
      const start = clock;
      t.play(1200);
      t.hear(1, start + 10, 52, 300);
      t.hear(2, start + 510, 55, 300);
      vi.advanceTimersByTime(300);
      expect(written(t.editor, 0).slice(0, 2)).toEqual(['52@0', '55@960']);
      // the live writes make no undo step of their own
      expect(t.editor.history.undoStack.length).toBe(1);
      t.take.stopTake();
    } finally {
      vi.useRealTimers();
    }
  });

  it('keeps a note of a new analyzer whose id was already used, and ends the latest of that id', async () => {
    const t = await fresh({ countIn: 0 });
    await t.take.startTake(false);
    const take = t.take.runningTake()!;
    const start = clock;
    t.play(2500);
    t.take.collectTakeEvent(take, { kind: 'note', id: 1, t: start + 10 + WALL, midi: 52, cents: 0, power: false, clarity: 1, strength: 1, level: -20 }, 1);
    t.take.collectTakeEvent(take, { kind: 'note', id: 1, t: start + 1010 + WALL, midi: 55, cents: 0, power: false, clarity: 1, strength: 1, level: -20 }, 2);
    t.take.collectTakeEvent(take, { kind: 'off', id: 1, t: start + 1400 + WALL }, 2);
    // an end for an id that was never heard is ignored
    t.take.collectTakeEvent(take, { kind: 'off', id: 9, t: start + 1500 + WALL }, 2);
    const notes = [...take.notes.values()];
    expect(notes.map((n) => [n.midi, n.end === null])).toEqual([[52, true], [55, false]]);
    t.take.stopTake();
    expect(t.say()).toBe('Recorded 2 notes in bars 1–2. Ctrl+Z removes the take.');
  });

  it('finishes at once when stopped before the player reports playing', async () => {
    const t = await fresh();
    await t.take.startTake(false);
    t.take.stopTake();
    expect(t.engine.pause).not.toHaveBeenCalled();
    expect([t.take.runningTake(), t.input.guitarInput().recording, t.say()]).toEqual([
      null,
      false,
      'Nothing was heard. Check the input level in Sound → Guitar Input…',
    ]);
    // nothing heard: the bars added for the take go again
    expect(t.editor.score.masterBars.length).toBe(4);
  });

  it('stops on an input error', async () => {
    const t = await fresh({ countIn: 0 });
    await t.take.startTake(false);
    t.play(500);
    t.input.handleInputEvent({ kind: 'error', message: 'device lost' });
    expect([t.take.runningTake(), t.input.guitarInput().recording]).toEqual([null, false]);
  });

  it('writes nothing into a track that was deleted during the take', async () => {
    const t = await fresh({ countIn: 0 });
    const { quickScore } = await import('../document/factories');
    const { deleteTrack } = await import('../document/ops/tracks');
    t.editor.load(quickScore('band'));
    t.editor.setCursor({ track: 1, bar: 0, beat: 0, string: 1 });
    await t.take.startTake(false);
    const start = clock;
    t.play(1500);
    t.hear(1, start + 10, 40, 300);
    // what the guard keeps the commands from doing, done behind its back
    t.editor.patch(deleteTrack);
    t.editor.setCursor({ track: 1, bar: 0, beat: 0, string: 1 });
    t.take.stopTake();
    expect(t.say()).toBe('The track of the take is gone: nothing was written.');
    // the drums, now where the bass was, are untouched
    expect(t.editor.score.tracks[1].staves[0].bars[0].voices[0].beats.every((b) => b.notes.length === 0)).toBe(true);
    expect(t.editor.score.masterBars.length).toBe(4);
  });

  it('gives up when the playback never starts', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval'] });
    try {
      const t = await fresh();
      const starting = t.take.startTake(false);
      await vi.advanceTimersByTimeAsync(10);
      await starting;
      await vi.advanceTimersByTimeAsync(1500);
      expect(t.engine.play).toHaveBeenCalledTimes(2);
      await vi.advanceTimersByTimeAsync(1500);
      expect([t.take.runningTake(), t.say()]).toEqual([null, 'The playback did not start. Press Record again.']);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('the score tick of a player tick', () => {
  it('counts only the first pass through repeated bars', async () => {
    const t = await fresh({ countIn: 0 });
    await t.take.startTake(false);
    const take = t.take.runningTake()!;
    // bars 0, 1, 0, 1 (a repeat), then 2
    take.cache = cacheOf(t.editor.score, [0, 1, 0, 1, 2]);
    expect([1000, 4000, 8000, 12000, 16000].map((p) => t.take.scoreTickOf(take, p))).toEqual([1000, 4000, null, null, 7680 + 640]);
    take.cache = null;
    expect(t.take.scoreTickOf(take, 8000)).toBe(8000);
    t.take.stopTake();
  });
});

describe('latency calibration', () => {
  // [case, offsets in ms, latency set, message]
  const cases: [string, number[], number | null, string][] = [
    ['twelve hits 30 ms late', Array(12).fill(30), 30, 'Latency set to 30 ms from 12 hits.'],
    ['every hit 10 ms early', Array(8).fill(-10), 0, 'The hits came 10 ms ahead of the clicks: no delay to take out, latency set to 0 ms.'],
    ['only three hits', [20, 20, 20], null, 'Calibration needs at least 4 hits on the clicks (heard 3). Try again a little louder.'],
    [
      'hits sliding behind the clicks',
      [...Array(6).fill(20), ...Array(6).fill(80)],
      null,
      'The hits slid behind the clicks by 60 ms over the four bars. Try again and keep each hit right on the click. Latency left at 7 ms.',
    ],
    ['five inliers: no drift test', [0, 0, 0, 50, 50], 0, 'Latency set to 0 ms from 5 hits.'],
    [
      'too few inliers among the hits',
      [10, 10, 10, 10, 240, 240, 240],
      null,
      'The hits did not follow the clicks (7 hits, spread 0 ms). Hit a fully muted string once on every click. Latency left at 7 ms.',
    ],
  ];
  it.each(cases)('%s', async (_, offsets, latency, message) => {
    const { calibration } = await fresh();
    expect(calibration.evaluateOffsets(offsets, 1.92, 7)).toEqual({ latency, message });
  });

  it.each([20, 25, 80])('measures hits %i ms behind the clicks and stores that latency for the output', async (delay) => {
    const t = await fresh();
    t.input.setOutputLatency(99);
    await t.take.startTake(true);
    const take = t.take.runningTake()!;
    expect(take).toMatchObject({ calibrate: true, fromBar: 0, startTick: 0, leadBars: 0 });
    expect(t.say()).toBe('Calibrating: hit a muted string on every click.');
    expect(t.uiStore.getState().player.countIn).toBe(true);
    expect(t.editor.score.tracks[0].playbackInfo.isMute).toBe(true);
    expect(t.engine.playbackRange).toMatchObject({ startTick: 0, endTick: 4 * 3840 });
    // the count-in: reports at the start tick are not kept
    t.playing(true);
    t.engine.playerPositionChanged.fire({ currentTick: 0, isSeek: false } as never);
    expect(take.positions).toEqual([]);
    clock += 2000;
    const start = clock;
    t.play(8000);
    // a hit `delay` ms after each click, two on the second click (only the earlier counts)
    for (let i = 0; i < 12; i++) t.hear(i + 1, start + i * 500 + delay, null, 100);
    t.hear(50, start + 500 + delay + 35, null);
    t.take.toggleCalibration();
    expect(t.say()).toBe(`Latency set to ${delay} ms from 12 hits.`);
    expect(t.input.outputLatency()).toBe(delay);
    // the score is as it was: no bars, no undo step, no mutes
    expect([t.editor.score.masterBars.length, t.editor.history.undoStack.length, t.editor.score.tracks[0].playbackInfo.isMute]).toEqual([4, 0, false]);
  });
});
