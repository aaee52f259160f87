// The backing recording in a browser: a GP7 file's own recording played in place of the
// synthesizer and followed through its sync points, and a corpus Ogg file loaded through the
// Audio Track dialog, synced, saved as a download and opened again.
import { existsSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import * as alphaTab from '@coderline/alphatab';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { corpusDir } from '../../document/testkit';
import { browserUnavailable, startHarness, type PageHarness } from '../../frame/e2e/pageHarness';
import { editorQuery, openEditor, openScore } from '../../views/e2e/scorePage';

const unavailable = browserUnavailable();
if (unavailable) console.warn(`browser suite skipped: ${unavailable}`);
const audioDir = join(corpusDir, 'audio');
const corpusMissing = !existsSync(join(audioDir, 'syncpoints-testfile.gp'));
if (corpusMissing) console.warn(`backing track suite skipped: no ${audioDir} (set QUILLMERE_CORPUS)`);

const corpus = (name: string) => new Uint8Array(readFileSync(join(audioDir, name)));
const BAR = 3840;

interface SyncPoint {
  barIndex: number;
  barOccurence: number;
  barPosition: number;
  millisecondOffset: number;
}

type TestWindow = {
  __quillmere_test: {
    uiStore: {
      getState(): { message: string; dialog: string | null; player: { ready: boolean; playing: boolean }; openDialog(id: string): void };
    };
    editor: { dirty: boolean; score: { masterBars: unknown[] } };
    backing: {
      audioTrackStore: { getState(): { name: string | null; enabled: boolean; version: number } };
      audioBytes(): Uint8Array | null;
      syncPoints(): SyncPoint[];
    };
    playerApi(): {
      tickPosition: number;
      settings: { player: { playerMode: number } };
      tickCache: { getMasterBarStart(bar: unknown): number } | null;
    };
  };
};

/** What the page holds of the recording. */
const recordingState = (page: Page) =>
  page.evaluate(() => {
    const t = (window as unknown as TestWindow).__quillmere_test;
    const bytes = t.backing.audioBytes();
    return {
      ...t.backing.audioTrackStore.getState(),
      bytes: bytes ? bytes.length : null,
      points: t.backing.syncPoints().map((p) => ({ ...p, millisecondOffset: Math.round(p.millisecondOffset) })),
      dirty: t.editor.dirty,
      message: t.uiStore.getState().message,
      mode: t.playerApi().settings.player.playerMode,
    };
  });

/** The engine's audio element once it knows the recording's length. */
const recordingLoaded = (page: Page) =>
  page.waitForFunction(() => (document.querySelector<HTMLAudioElement>('body > audio')?.readyState ?? 0) >= 1, null, {
    timeout: 30_000,
  });

const playerReady = (page: Page) =>
  page.waitForFunction(() => (window as unknown as TestWindow).__quillmere_test.uiStore.getState().player.ready, null, {
    timeout: 60_000,
  });

const openDialog = async (page: Page) => {
  await page.evaluate(() => (window as unknown as TestWindow).__quillmere_test.uiStore.getState().openDialog('audioTrack'));
  await page.waitForSelector('.modal h2:text("Audio Track")');
};

const barSync = (barIndex: number, millisecondOffset: number): SyncPoint => ({ barIndex, barOccurence: 0, barPosition: 0, millisecondOffset });

describe.skipIf(unavailable !== null || corpusMissing)('the backing recording in a browser', () => {
  let harness: PageHarness;
  const folder = mkdtempSync(join(tmpdir(), 'quillmere-backing-'));
  beforeAll(async () => {
    harness = await startHarness();
  });
  afterAll(async () => harness?.close());

  it('plays the recording of a GP7 file in place of the synthesizer, following its sync points', async () => {
    const { page, errors } = await harness.newPage();
    await openEditor(page, harness.url(editorQuery));
    await openScore(page, 'syncpoints-testfile.gp', corpus('syncpoints-testfile.gp'));
    await playerReady(page);
    const opened = await recordingState(page);
    expect(opened).toMatchObject({ name: 'Audio track', enabled: false, bytes: 787_633, mode: alphaTab.PlayerMode.EnabledSynthesizer });
    expect(opened.points).toContainEqual(barSync(3, 5000));

    // the dialog lists the bar syncs and switches the recording on
    await openDialog(page);
    expect(await page.textContent('.audio-head b')).toBe('Audio track');
    expect(await page.locator('.audio-point .link').allTextContents()).toEqual(['Bar 1', 'Bar 3', 'Bar 4', 'Bar 5', 'Bar 6', 'Bar 9', 'Bar 10']);
    await page.click('.modal .field.check input');
    await page.keyboard.press('Escape');
    await page.waitForSelector('.modal', { state: 'detached' });
    expect(await recordingState(page)).toMatchObject({ enabled: true, mode: alphaTab.PlayerMode.EnabledBackingTrack, dirty: false });
    await recordingLoaded(page);
    expect(await page.getAttribute('body > audio', 'data-watched')).toBe('1');

    // bar 5 starts 6 s into the recording by its sync point (8 s by the score's own tempo)
    await page.evaluate(() => {
      const t = (window as unknown as TestWindow).__quillmere_test;
      const api = t.playerApi();
      api.tickPosition = api.tickCache!.getMasterBarStart(t.editor.score.masterBars[4]);
    });
    await page.waitForFunction(() => Math.abs(document.querySelector<HTMLAudioElement>('body > audio')!.currentTime - 6) < 0.05);

    // playing: the recording's clock drives the position; 5.5 s is the middle of bar 4
    await page.keyboard.press('Space');
    await page.waitForFunction(() => !document.querySelector<HTMLAudioElement>('body > audio')!.paused, null, { timeout: 20_000 });
    await page.evaluate(() => (document.querySelector<HTMLAudioElement>('body > audio')!.currentTime = 5.5));
    const tick = await page.waitForFunction(
      ([from, to]) => {
        const at = (window as unknown as TestWindow).__quillmere_test.playerApi().tickPosition;
        return at >= from && at < to ? at : null;
      },
      [3 * BAR + BAR / 2, 4 * BAR] as const,
      { timeout: 20_000 },
    );
    expect(await tick.jsonValue()).toBeGreaterThanOrEqual(3 * BAR);
    await page.keyboard.press('Space');
    await page.waitForFunction(() => document.querySelector<HTMLAudioElement>('body > audio')!.paused);
    expect(errors).toEqual([]);
  });

  it('loads an Ogg file as the recording, keeps it and its bar syncs through a save, and refuses a broken file', async () => {
    const { page, errors } = await harness.newPage();
    await openEditor(page, harness.url(editorQuery));
    await openScore(page, 'syncpoints-testfile-backingtrack.gp', corpus('syncpoints-testfile-backingtrack.gp'));
    expect(await recordingState(page)).toMatchObject({ name: null, bytes: null, points: [] });

    const pick = async (path: string) => {
      const chooser = page.waitForEvent('filechooser');
      await page.click('.modal button:text-matches("^(Load audio file…|Replace…)$")');
      await (await chooser).setFiles(path);
    };
    await openDialog(page);
    await pick(join(audioDir, 'Example.ogg'));
    await page.waitForSelector('.audio-head b:text("Example.ogg")');
    expect(await recordingState(page)).toMatchObject({
      name: 'Example.ogg',
      enabled: true,
      bytes: corpus('Example.ogg').length,
      points: [barSync(0, 0)],
      dirty: true,
      message: 'Audio track: Example.ogg. Set where bar 1 starts in Sound > Audio Track.',
      mode: alphaTab.PlayerMode.EnabledBackingTrack,
    });

    // bar 3 by Enter in the time field, bar 5 by Set, then bar 5 nudged 20 ms earlier
    await page.fill('.audio-sync input[type=number]', '3');
    await page.fill('.audio-sync input[type=text]', '0:04,5');
    await page.press('.audio-sync input[type=text]', 'Enter');
    await page.fill('.audio-sync input[type=number]', '5');
    await page.fill('.audio-sync input[type=text]', 'x');
    expect(await page.getAttribute('.audio-sync input[type=text]', 'class')).toBe('bad');
    expect(await page.isDisabled('.audio-sync button.primary')).toBe(true);
    await page.fill('.audio-sync input[type=text]', '9');
    await page.click('.audio-sync button.primary');
    await page.click('.audio-point.sel button[title="20 ms earlier"]');
    const synced = [barSync(0, 0), barSync(2, 4500), barSync(4, 8980)];
    expect((await recordingState(page)).points).toEqual(synced);
    await harness.screenshot(page, 'audio-track-dialog');

    // files that cannot be the recording change nothing
    const before = await recordingState(page);
    const broken = join(folder, 'broken.ogg');
    writeFileSync(broken, new Uint8Array([...Buffer.from('OggS'), ...new Array(200).fill(7)]));
    await pick(broken);
    await page.waitForFunction(
      () => (window as unknown as TestWindow).__quillmere_test.uiStore.getState().message.includes('broken.ogg'),
      null,
      { timeout: 20_000 },
    );
    expect(await recordingState(page)).toEqual({ ...before, message: 'This recording cannot be played (broken.ogg). Try MP3 or WAV.' });
    const notAudio = join(folder, 'notes.mp3');
    writeFileSync(notAudio, 'no recording here');
    await pick(notAudio);
    await page.waitForFunction(() => (window as unknown as TestWindow).__quillmere_test.uiStore.getState().message.includes('notes.mp3'));
    expect(await recordingState(page)).toEqual({
      ...before,
      message: 'Cannot load notes.mp3: it is not an audio file (MP3, WAV, OGG, M4A, AAC, FLAC, OPUS, WEBM).',
    });

    await page.keyboard.press('Escape');
    await page.waitForSelector('.modal', { state: 'detached' });
    const download = page.waitForEvent('download');
    await page.keyboard.press('Control+KeyS');
    const saved = new Uint8Array(readFileSync((await (await download).path())!));
    const score = alphaTab.importer.ScoreLoader.loadScoreFromBytes(saved, new alphaTab.Settings());
    expect(Buffer.compare(score.backingTrack!.rawAudioFile!, corpus('Example.ogg'))).toBe(0);
    expect(score.exportFlatSyncPoints().map((p) => ({ ...p, millisecondOffset: Math.round(p.millisecondOffset) }))).toEqual(synced);

    await openScore(page, 'saved.gp', saved);
    expect(await recordingState(page)).toMatchObject({ name: 'Audio track', enabled: false, bytes: corpus('Example.ogg').length, points: synced });

    // Remove takes its own button away; the keys still reach the dialog and Escape closes it
    await openDialog(page);
    await page.click('.audio-head button:text("Remove")');
    await page.waitForSelector('.modal button:text("Load audio file…")');
    expect(await recordingState(page)).toMatchObject({ name: null, bytes: null, points: [], dirty: true });
    await page.keyboard.press('Escape');
    await page.waitForSelector('.modal', { state: 'detached' });
    expect(errors).toEqual([]);
  });
});
