import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { corpusDir } from '../../document/testkit';
import { browserUnavailable, startHarness, type PageHarness } from '../../frame/e2e/pageHarness';
import { editorQuery, openEditor, openScore } from '../../views/e2e/scorePage';
import { MIDI_LOADED_MARK } from '../../views/score/marks';

const unavailable = browserUnavailable();
if (unavailable) console.warn(`browser suite skipped: ${unavailable}`);
const song = join(corpusDir, 'conversion/full-song.gp5');
const corpusMissing = !existsSync(song);
if (corpusMissing) console.warn(`playback suite skipped: no ${song} (set QUILLMERE_CORPUS)`);

interface Position {
  tick: number;
  originalTempo: number;
  modifiedTempo: number;
}

interface Snapshot {
  playing: boolean;
  tick: number;
  /** The engine's own beat cursor, as it stands on the drawing. */
  engineCursor: string;
  playingBar: number | null;
  playingBeats: string[];
  lastPlayed: { track: number; bar: number; beat: number } | null;
  cursor: { track: number; bar: number; beat: number };
}

type Bead = { index: number; voice: { bar: { index: number; staff: { track: { index: number } } } } };
type TestWindow = {
  __quillmere_test: {
    uiStore: { getState(): { player: { playing: boolean; ready: boolean } } };
    editor: { cursor: { track: number; bar: number; beat: number } };
    playingBeatsStore: { getState(): { bar: number | null; beats: Bead[] } };
    setSpeed(speed: number): void;
    playerApi(): {
      tickPosition: number;
      playbackRange: { startTick: number; endTick: number } | null;
      playerPositionChanged: { on(l: (e: { currentTick: number; originalTempo: number; modifiedTempo: number }) => void): void };
      playedBeatChanged: { on(l: (b: Bead) => void): void };
    };
  };
  __positions: Position[];
  __lastPlayed: { track: number; bar: number; beat: number } | null;
};

/** Starts recording the player's position reports and the last beat it played. */
async function watchPlayer(page: Page): Promise<void> {
  await page.evaluate(() => {
    const w = window as unknown as TestWindow;
    w.__positions = [];
    w.__lastPlayed = null;
    const api = w.__quillmere_test.playerApi();
    api.playerPositionChanged.on((e) => w.__positions.push({ tick: e.currentTick, originalTempo: e.originalTempo, modifiedTempo: e.modifiedTempo }));
    api.playedBeatChanged.on((b) => {
      w.__lastPlayed = { track: b.voice.bar.staff.track.index, bar: b.voice.bar.index, beat: b.index };
    });
  });
}

const snapshot = (page: Page): Promise<Snapshot> =>
  page.evaluate(() => {
    const w = window as unknown as TestWindow;
    const t = w.__quillmere_test;
    const beats = t.playingBeatsStore.getState();
    const el = document.querySelector<HTMLElement>('.at-cursor-beat');
    return {
      playing: t.uiStore.getState().player.playing,
      tick: t.playerApi().tickPosition,
      engineCursor: el ? `${el.style.transform} ${el.style.left} ${el.style.top}` : '',
      playingBar: beats.bar,
      playingBeats: beats.beats.map((b) => `${b.voice.bar.staff.track.index}:${b.voice.bar.index}:${b.index}`),
      lastPlayed: w.__lastPlayed,
      cursor: { ...t.editor.cursor },
    };
  });

/** Takes the position reports recorded since the last call. */
const positions = (page: Page): Promise<Position[]> =>
  page.evaluate(() => {
    const w = window as unknown as TestWindow;
    return w.__positions.splice(0);
  });

const playing = (page: Page, on: boolean) =>
  page.waitForFunction((want) => (window as unknown as TestWindow).__quillmere_test.uiStore.getState().player.playing === want, on, {
    timeout: 20_000,
  });

describe.skipIf(unavailable !== null || corpusMissing)('playback in a browser', () => {
  let harness: PageHarness;
  beforeAll(async () => {
    harness = await startHarness();
  });
  afterAll(async () => harness?.close());

  it('plays a corpus score with the built-in synthesizer from Space to Space, then loops a bar at double speed', async () => {
    const { page, errors } = await harness.newPage();
    await openEditor(page, harness.url(editorQuery));
    await openScore(page, 'full-song.gp5', new Uint8Array(readFileSync(song)));
    await page.waitForFunction(() => (window as unknown as TestWindow).__quillmere_test.uiStore.getState().player.ready, null, {
      timeout: 60_000,
    });
    await watchPlayer(page);

    await page.keyboard.press('Space');
    await playing(page, true);
    await page.waitForFunction(() => (window as unknown as TestWindow).__quillmere_test.playingBeatsStore.getState().beats.length > 0);
    const early = await snapshot(page);
    // the engine's cursor and the playing beats move on at the next beat
    await page.waitForFunction(
      ([cursor, beats]) => {
        const el = document.querySelector<HTMLElement>('.at-cursor-beat');
        const now = (window as unknown as TestWindow).__quillmere_test.playingBeatsStore.getState().beats;
        const text = now.map((b) => `${b.voice.bar.staff.track.index}:${b.voice.bar.index}:${b.index}`).join();
        return el && `${el.style.transform} ${el.style.left} ${el.style.top}` !== cursor && text !== beats;
      },
      [early.engineCursor, early.playingBeats.join()] as const,
      { timeout: 20_000 },
    );
    const later = await snapshot(page);
    expect(later.playing).toBe(true);
    expect(later.tick).toBeGreaterThan(early.tick);
    expect(later.engineCursor).not.toBe(early.engineCursor);
    expect(later.playingBeats).not.toEqual(early.playingBeats);
    expect(later.playingBar).not.toBeNull();

    await page.keyboard.press('Space');
    await playing(page, false);
    const paused = await snapshot(page);
    expect(paused.playingBar).toBeNull();
    expect(paused.lastPlayed).not.toBeNull();
    // the edit cursor waits where the music stopped
    expect(paused.cursor.bar).toBe(paused.lastPlayed!.bar);
    if (paused.lastPlayed!.track === paused.cursor.track) expect(paused.cursor.beat).toBe(paused.lastPlayed!.beat);
    expect(paused.cursor.bar + paused.cursor.beat).toBeGreaterThan(0);

    // the trainer loops the cursor's bar; at double speed the tempo doubles
    await page.evaluate(() => (window as unknown as TestWindow).__quillmere_test.setSpeed(2));
    await positions(page);
    await page.keyboard.press('F9');
    await playing(page, true);
    const range = await page.evaluate(() => (window as unknown as TestWindow).__quillmere_test.playerApi().playbackRange);
    expect(range).not.toBeNull();
    await page.waitForFunction(
      () => {
        const ticks = (window as unknown as TestWindow).__positions.map((p) => p.tick);
        return ticks.some((t, i) => i > 0 && t < ticks[i - 1]);
      },
      null,
      { timeout: 30_000 },
    );
    const looped = await positions(page);
    // the synthesizer reports in blocks, so a report may overshoot the bar's end a little
    const slack = 240;
    for (const p of looped) {
      expect(p.tick).toBeGreaterThanOrEqual(range!.startTick);
      expect(p.tick).toBeLessThanOrEqual(range!.endTick + slack);
      expect(p.modifiedTempo).toBeCloseTo(p.originalTempo * 2);
    }
    const wrap = looped.findIndex((p, i) => i > 0 && p.tick < looped[i - 1].tick);
    expect(looped[wrap].tick).toBeLessThan(range!.startTick + slack);

    await page.keyboard.press('Space');
    await playing(page, false);
    // a typed fret sounds once the sound is in
    await page.keyboard.press('Digit5');
    await page.waitForTimeout(500);
    expect(errors).toEqual([]);
  });

  it('plays a fret typed just before Space: the edited MIDI is made before playback starts', async () => {
    const { page, errors } = await harness.newPage();
    await openEditor(page, harness.url(editorQuery));
    await openScore(page, 'full-song.gp5', new Uint8Array(readFileSync(song)));
    await page.waitForFunction(() => (window as unknown as TestWindow).__quillmere_test.uiStore.getState().player.ready, null, {
      timeout: 60_000,
    });
    // the opened score's own MIDI is made first
    await page.waitForFunction((mark) => performance.getEntriesByName(mark).length > 0, MIDI_LOADED_MARK, { timeout: 60_000 });
    await page.keyboard.press('Control+Home');
    // a fret other than the one at the cursor, one digit that takes no second
    const fret = await page.evaluate(() => {
      const w = window as unknown as { __quillmere_test: any; __log: string[] };
      const t = w.__quillmere_test;
      const c = t.editor.cursor;
      const beat = t.editor.score.tracks[c.track].staves[0].bars[c.bar].voices[0].beats[c.beat];
      const old = beat.notes.find((n: { string: number }) => n.string === c.string)?.fret;
      w.__log = [];
      const api = t.playerApi();
      api.midiLoad.on(() => w.__log.push('midi'));
      api.playerStateChanged.on((e: { state: number }) => w.__log.push(e.state === 1 ? 'playing' : 'stopped'));
      api.midiEventsPlayedFilter = [0x90];
      api.midiEventsPlayed.on((e: { events: { noteKey?: number }[] }) => {
        for (const ev of e.events) w.__log.push(`note ${ev.noteKey}`);
      });
      return old === 7 ? 5 : 7;
    });
    await page.keyboard.press(`Digit${fret}`);
    await page.keyboard.press('Space');
    await playing(page, true);
    const pitch = await page.evaluate(() => {
      const t = (window as unknown as { __quillmere_test: any }).__quillmere_test;
      const c = t.editor.cursor;
      const beat = t.editor.score.tracks[c.track].staves[0].bars[c.bar].voices[0].beats[c.beat];
      return beat.notes.find((n: { string: number }) => n.string === c.string).realValue as number;
    });
    await page.waitForFunction((key) => (window as unknown as { __log: string[] }).__log.includes(`note ${key}`), pitch, {
      timeout: 30_000,
    });
    const log = await page.evaluate(() => (window as unknown as { __log: string[] }).__log);
    // made once, before the play, and not again while it plays (a load stops the player: that
    // report is left out)
    expect(log.filter((e) => e === 'midi' || e === 'playing')).toEqual(['midi', 'playing']);
    await page.keyboard.press('Space');
    await playing(page, false);
    expect(errors).toEqual([]);
  });
});
