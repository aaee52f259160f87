// The start screen in a real browser: shown at a fresh start, new scores from its tiles with a
// tuning choice, a saved template at a typed tempo, and recent files opened from it and from the
// recent-files dialog.
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { browserUnavailable, startHarness, type PageHarness } from '../../../frame/e2e/pageHarness';
import { quickScore } from '../../factories';
import { exportGp7 } from '../../io/formats';
import { bridgeCalls, fakeDesktop, seedStorage } from './fakeDesktop';

const unavailable = browserUnavailable();
if (unavailable) console.warn(`browser suite skipped: ${unavailable}`);

interface Shown {
  start: boolean;
  dialog: string | null;
  fileName: string;
  tracks: string[];
  tunings: number[][];
  tempo: number;
}

const shown = (page: Page) =>
  page.evaluate((): Shown => {
    const t = (window as any).__quillmere_test;
    const ui = t.uiStore.getState();
    const score = t.editor.score;
    return {
      start: ui.start,
      dialog: ui.dialog,
      fileName: ui.fileName,
      tracks: score.tracks.map((tr: any) => tr.name),
      tunings: score.tracks.map((tr: any) => [...tr.staves[0].tuning]),
      tempo: score.masterBars[0].tempoAutomations[0]?.value ?? score.tempo,
    };
  });

const ui = (page: Page, call: string, ...args: unknown[]) =>
  page.evaluate(([name, rest]) => (window as any).__quillmere_test.uiStore.getState()[name as string](...(rest as unknown[])), [call, args] as const);

const base64Score = (title: string) => {
  const score = quickScore('guitar');
  score.title = title;
  return Buffer.from(exportGp7(score)).toString('base64');
};

describe.skipIf(unavailable !== null)('the start screen in a browser', () => {
  let harness: PageHarness;
  beforeAll(async () => {
    harness = await startHarness();
  });
  afterAll(async () => harness?.close());

  async function openStart(prepare?: (page: Page) => Promise<void>) {
    const { page, errors } = await harness.newPage();
    await prepare?.(page);
    await page.goto(harness.url('?e2e'));
    await page.waitForSelector('.start[role=dialog]');
    return { page, errors };
  }

  it('shows at a fresh start; digits do not reach the score and Escape goes to the blank tab', async () => {
    const { page, errors } = await openStart();
    await expect.poll(async () => (await page.locator('.start h3').allInnerTexts()).map((t) => t.toLowerCase())).toEqual(['new', 'recent']);
    expect(await page.locator('.start-empty').innerText()).toBe('Recent files fill up in the desktop app.');
    expect(await page.locator('.start-skip').innerText()).toContain('Blank tab');
    await harness.screenshot(page, 'start-screen');

    await page.keyboard.press('Digit5');
    const frets = await page.evaluate(() => (window as any).__quillmere_test.editor.score.tracks[0].staves[0].bars[0].voices[0].beats[0].notes.length);
    expect(frets).toBe(0);
    await page.keyboard.press('Escape');
    expect(await shown(page)).toMatchObject({ start: false, tracks: ['Track 1'] });
    expect(await page.locator('.start').count()).toBe(0);
    expect(errors).toEqual([]);
  });

  it('makes a guitar score in the tuning chosen under its tile', async () => {
    const { page, errors } = await openStart();
    await page.getByLabel('Guitar tuning').selectOption('Guitar Drop D');
    expect(await page.locator('.start-tile-sub').first().innerText()).toBe('Drop D');
    await page.locator('.start-tile', { hasText: 'Guitar' }).first().click();
    await expect.poll(async () => (await shown(page)).start).toBe(false);
    expect((await shown(page)).tunings).toEqual([[64, 59, 55, 50, 45, 38]]);
    expect(errors).toEqual([]);
  });

  it('offers a template saved earlier and makes a score from it at the tempo typed in its prompt', async () => {
    const { page, errors } = await openStart();
    await page.locator('.start-tile', { hasText: 'Band' }).click();
    await expect.poll(async () => (await shown(page)).tracks).toEqual(['Guitar', 'Bass', 'Drums']);

    await ui(page, 'openDialog', 'saveTemplate');
    const name = page.getByLabel('Template name');
    await name.fill('  Trio  ');
    await name.press('Enter');
    expect(await shown(page)).toMatchObject({ dialog: null });
    expect(await page.evaluate(() => (window as any).__quillmere_test.uiStore.getState().message)).toBe(
      'Template “Trio” saved: Guitar, Bass, Drums.',
    );

    // a fresh band score, so that the template's score must come from the template
    await page.keyboard.press('Control+Shift+KeyN');
    await page.waitForSelector('.start');
    expect(await page.locator('.start-skip').innerText()).toContain('Back to the tab');
    const tile = page.locator('.start-template .start-tile');
    expect(await tile.innerText()).toBe('Trio\n3 instruments · 4/4');
    await tile.click();
    const tempo = page.locator('.start-template-form input[type=number]');
    await expect.poll(() => tempo.evaluate((el) => el === document.activeElement)).toBe(true);
    expect(await tempo.inputValue()).toBe('120');
    await tempo.press('Escape');
    expect(await page.locator('.start-template-form').count()).toBe(0);
    expect((await shown(page)).start).toBe(true);

    await tile.click();
    await tempo.fill('88');
    await page.getByRole('button', { name: 'Create' }).click();
    await expect.poll(async () => (await shown(page)).start).toBe(false);
    expect(await shown(page)).toMatchObject({ tracks: ['Guitar', 'Bass', 'Drums'], tempo: 88, fileName: 'Untitled' });
    expect(errors).toEqual([]);
  });

  it('opens a recent file from its list and another from the recent-files dialog', async () => {
    const files = { '/songs/first.gp': base64Score('First'), '/songs/live/second.gp': base64Score('Second') };
    const { page, errors } = await openStart(async (p) => {
      await fakeDesktop(p, files);
      await seedStorage(p, {
        'quillmere.recent': [
          { path: '/songs/first.gp', name: 'first.gp', time: Date.now() - 3_600_000 },
          { path: '/songs/live/second.gp', name: 'second.gp', time: 0 },
        ],
      });
    });
    const rows = page.locator('.start-recent-row');
    expect(await rows.allInnerTexts()).toEqual(['first\nGP\nToday', 'second\nGP']);
    await rows.first().click();
    await expect.poll(async () => (await shown(page)).fileName).toBe('first.gp');
    expect((await shown(page)).start).toBe(false);

    await page.keyboard.press('Control+Shift+KeyO');
    await page.waitForSelector('.modal');
    expect(await page.locator('.modal h2').innerText()).toBe('Recent Files (2/50)');
    await harness.screenshot(page, 'recent-files');
    await page.keyboard.type('LIVE');
    const row = page.locator('.recent-open');
    expect(await row.count()).toBe(1);
    await row.click();
    await expect.poll(async () => (await shown(page)).fileName).toBe('second.gp');
    expect((await shown(page)).dialog).toBeNull();
    const reads = (await bridgeCalls(page)).filter((c) => c.op === 'readFile').map((c) => c.path);
    expect(reads).toEqual(['/songs/first.gp', '/songs/live/second.gp']);

    // Enter in the filter only closes; ✕ and "Clear list" change the list at once
    await page.keyboard.press('Control+Shift+KeyO');
    await page.getByPlaceholder('Name or folder').press('Enter');
    expect(await shown(page)).toMatchObject({ dialog: null, fileName: 'second.gp' });
    await page.keyboard.press('Control+Shift+KeyO');
    await page.getByTitle('Remove from the list').first().click();
    expect(await page.locator('.modal h2').innerText()).toBe('Recent Files (1/50)');
    await page.getByRole('button', { name: 'Clear list' }).click();
    expect(await page.locator('.modal h2').innerText()).toBe('Recent Files (0/50)');
    expect(await page.locator('.modal .hint').innerText()).toBe('No recent files.');
    expect(errors).toEqual([]);
  });
});
