// Printing in a real browser: the print layout drawn off the screen, the browser's print with the
// score's title as the page title, the program's print_page on the desktop instead, and a PDF of the
// layout whose first page is kept as an image beside the other test artifacts.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { artifactDir, browserUnavailable, startHarness, type PageHarness } from '../../../frame/e2e/pageHarness';
import { bridgeCalls, fakeDesktop } from '../../start/e2e/fakeDesktop';

const unavailable = browserUnavailable();
if (unavailable) console.warn(`browser suite skipped: ${unavailable}`);

/** A4 at 96 pixels per inch. */
const A4_PX = { width: 794, height: 1123 };

/** A titled score with frets 3 and 5, and the browser's print replaced by a recorder of the page title. */
async function titledScore(page: Page): Promise<void> {
  // typed notes unheard: sound is not what these tests look at
  await page.evaluate(() => (window as any).__quillmere_test.uiStore.getState().setPlayer({ playEdited: false }));
  await page.keyboard.press('Digit3');
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('Digit5');
  await page.evaluate(() => {
    const w = window as any;
    const score = w.__quillmere_test.editor.score;
    score.title = 'Print Check';
    score.artist = 'The Tester';
    w.__printed = [];
    w.print = () => w.__printed.push(document.title);
  });
}

const startPrint = (page: Page) => page.evaluate(() => (window as any).__quillmere_test.printScore());
const printed = (page: Page): Promise<string[]> => page.evaluate(() => (window as any).__printed);

describe.skipIf(unavailable !== null)('printing in a browser', () => {
  let harness: PageHarness;
  beforeAll(async () => {
    harness = await startHarness();
  });
  afterAll(async () => harness?.close());

  async function editorPage(prepare?: (page: Page) => Promise<void>) {
    const { page, errors } = await harness.newPage();
    await prepare?.(page);
    await page.goto(harness.url('?e2e&demo'));
    await page.waitForSelector('.score-at svg, .score-at .at-surface');
    await titledScore(page);
    return { page, errors };
  }

  it('prints the layout under the score title and puts the page title back', async () => {
    const { page, errors } = await editorPage();
    const usual = await page.title();
    await startPrint(page);
    expect(await page.evaluate(() => (window as any).__quillmere_test.uiStore.getState().message)).toBe('Preparing the print…');
    await expect.poll(() => printed(page), { timeout: 30_000 }).toEqual(['Print Check - The Tester']);
    expect(await page.title()).toBe(usual);

    // two more at once: the first is replaced before it is drawn and never prints
    await page.evaluate(() => {
      const t = (window as any).__quillmere_test;
      t.printScore();
      t.printScore();
    });
    await expect.poll(() => printed(page), { timeout: 30_000 }).toHaveLength(2);
    await page.waitForTimeout(1000);
    expect(await printed(page)).toHaveLength(2);
    expect(await page.locator('#print-root').count()).toBe(1);
    const texts = await page.locator('#print-root text').allTextContents();
    expect(texts).toContain('Print Check');
    expect(texts).not.toContain('rendered by alphaTab');
    // the tablature's frets
    expect(texts).toEqual(expect.arrayContaining(['3', '5']));

    mkdirSync(artifactDir, { recursive: true });
    const pdf = await page.pdf({ preferCSSPageSize: true, printBackground: true });
    writeFileSync(join(artifactDir, 'print.pdf'), pdf);
    const text = pdf.toString('latin1');
    expect(text.startsWith('%PDF')).toBe(true);
    // A4 in points, as the page rule asks
    const box = text.match(/\/MediaBox\s*\[\s*0 0 ([\d.]+) ([\d.]+)\s*\]/);
    expect(box && [Math.round(Number(box[1])), Math.round(Number(box[2]))]).toEqual([595, 842]);

    // the first page as the print media shows it
    await page.setViewportSize(A4_PX);
    await page.emulateMedia({ media: 'print' });
    expect(await page.locator('#root').isVisible()).toBe(false);
    await page.screenshot({ path: join(artifactDir, 'print-page-1.png'), clip: { x: 0, y: 0, ...A4_PX } });
    expect(errors).toEqual([]);
  });

  it('leaves printing to the desktop program and does not call the browser print there', async () => {
    const { page, errors } = await editorPage((p) => fakeDesktop(p));
    await startPrint(page);
    await expect.poll(async () => (await bridgeCalls(page)).filter((c) => c.cmd === 'print_page').length, { timeout: 30_000 }).toBe(1);
    expect(await printed(page)).toEqual([]);
    expect(errors).toEqual([]);
  });
});
