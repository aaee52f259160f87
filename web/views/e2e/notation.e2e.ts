// How new scores and opened scores first look: guitar and bass written an octave above their sound,
// drum notes with heads, and an opened score shown from the top of its sheet.
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { corpusDir } from '../../document/testkit';
import { browserUnavailable, startHarness, type PageHarness } from '../../frame/e2e/pageHarness';
import { countRenders, cursor, renders, rendersFinished } from './scorePage';

const unavailable = browserUnavailable();
if (unavailable) console.warn(`browser suite skipped: ${unavailable}`);
const corpusSong = join(corpusDir, 'conversion/full-song.gp5');
if (!existsSync(corpusSong)) console.warn(`opened-score case skipped: no ${corpusSong} (set QUILLMERE_CORPUS)`);

// The music font's code points, drawn by the engine as text.
const glyph = { gClef: '\uE050', fClef: '\uE062', head: '\uE0A4' };

/** The drawn glyphs of one kind, with the middle of their box in window pixels. */
const glyphs = (page: Page, char: string) =>
  page.evaluate(
    (c) =>
      [...document.querySelectorAll('.score-at text')]
        .filter((el) => el.textContent === c)
        .map((el) => {
          const r = el.getBoundingClientRect();
          return { y: r.top + r.height / 2 };
        }),
    char,
  );

async function startTile(page: Page, harness: PageHarness, choose: (page: Page) => Promise<void>) {
  await page.goto(harness.url('?e2e'));
  await page.waitForSelector('.start[role=dialog]');
  await countRenders(page);
  await choose(page);
  await page.waitForSelector('.score-host .edit-cursor', { state: 'visible', timeout: 30_000 });
  await page.evaluate(() => (window as any).__quillmere_test.uiStore.getState().setPlayer({ playEdited: false }));
}

/** Types keys at the cursor and waits for the drawing that shows them. */
async function typeAndDraw(page: Page, keys: string[]) {
  await rendersFinished(page);
  await countRenders(page);
  for (const key of keys) await page.keyboard.press(key);
  await rendersFinished(page);
}

describe.skipIf(unavailable !== null)('new and opened scores in a browser', () => {
  let harness: PageHarness;
  beforeAll(async () => {
    harness = await startHarness();
  });
  afterAll(async () => harness?.close());

  it.each([
    // an open top string: E4 sounding, written E5 in the top space of the treble staff, above the
    // middle of its clef (E4 would sit on the bottom line, below it)
    ['guitar', 'Guitar', glyph.gClef, 6],
    // an open G string: G2 sounding, written G3 in the top space of the bass staff (G2: the bottom line)
    ['bass', 'Bass', glyph.fClef, 4],
  ])('writes a new %s score an octave above its sound', async (kind, tile, clef, string) => {
    const { page, errors } = await harness.newPage();
    await startTile(page, harness, (p) => p.locator('.start-tile', { hasText: tile }).first().click());
    expect((await cursor(page)).string).toBe(string);
    await typeAndDraw(page, ['Digit0']);
    const [clefAt] = await glyphs(page, clef);
    const heads = await glyphs(page, glyph.head);
    expect(heads).toHaveLength(1);
    expect(heads[0].y).toBeLessThan(clefAt.y);
    await harness.screenshot(page, `new-${kind}-score`);
    expect(errors).toEqual([]);
  });

  it('draws typed drum notes of the band score with heads, also keys outside the kit', async () => {
    const { page, errors } = await harness.newPage();
    await startTile(page, harness, (p) => p.locator('.start-tile', { hasText: 'Band' }).first().click());
    await page.evaluate(() => (window as any).__quillmere_test.editor.gotoTrack(2));
    await typeAndDraw(page, ['Digit3', 'Digit8']);
    await typeAndDraw(page, ['ArrowRight', 'Digit5']);
    const beats = await page.evaluate(() =>
      (window as any).__quillmere_test.editor.score.tracks[2].staves[0].bars[0].voices[0].beats.map((b: any) => b.notes.map((n: any) => n.fret)),
    );
    expect(beats).toEqual([[38], [5]]);
    // keys faster than the page draws share a render that may come a moment after the first
    await expect.poll(() => glyphs(page, glyph.head), { timeout: 10_000 }).toHaveLength(2);
    await harness.screenshot(page, 'band-score-drums');
    expect(errors).toEqual([]);
  });

  it.skipIf(!existsSync(corpusSong))('shows an opened score from the top of its sheet, title and all', async () => {
    const { page, errors } = await harness.newPage();
    await startTile(page, harness, (p) => p.keyboard.press('Escape'));
    // scrolled down first, as after working on a long score
    await page.evaluate(() => {
      const host = document.querySelector('.score-host')!;
      (document.querySelector('.score-wrap') as HTMLElement | null)?.style.setProperty('min-height', '5000px');
      host.scrollTop = 2000;
    });
    await countRenders(page);
    await page.evaluate(
      (data) => (window as any).__quillmere_test.files.openLoaded({ name: 'full-song.gp5', path: null, data: new Uint8Array(data) }),
      [...readFileSync(corpusSong)],
    );
    // drawn, its sound loaded and the player set to the cursor: when the engine used to scroll to it
    await rendersFinished(page);
    await expect.poll(async () => (await renders(page)).midi, { timeout: 60_000 }).toBeGreaterThan(0);
    await page.waitForFunction(() => (window as any).__quillmere_test.uiStore.getState().player.ready, null, { timeout: 60_000 });
    await page.evaluate(() => new Promise((done) => setTimeout(() => requestAnimationFrame(() => requestAnimationFrame(done)), 0)));
    expect(await page.evaluate(() => document.querySelector('.score-host')!.scrollTop)).toBe(0);
    await harness.screenshot(page, 'opened-score-top');
    expect(errors).toEqual([]);
  });
});
