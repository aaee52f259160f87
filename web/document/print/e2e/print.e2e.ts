// Printing in a real browser: the print layout drawn off the screen, the browser's print with the
// score's title as the page title, the program's print_page on the desktop instead, and PDFs of the
// layout, black on white on as many A4 pages as the score takes, whose first page is kept as an
// image beside the other test artifacts.
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { artifactDir, browserUnavailable, startHarness, type PageHarness } from '../../../frame/e2e/pageHarness';
import { openScore } from '../../../views/e2e/scorePage';
import { bridgeCalls, fakeDesktop } from '../../start/e2e/fakeDesktop';
import { corpusDir } from '../../testkit';
import { pageCount, pageSize, pageText, popplerMissing, renderPage, whiteShare } from './pdf';

const unavailable = browserUnavailable() ?? popplerMissing();
if (unavailable) console.warn(`browser suite skipped: ${unavailable}`);
const canon = join(corpusDir, 'guitarpro5/canon.gp5');
if (!existsSync(canon)) console.warn(`long score case skipped: no ${canon} (set QUILLMERE_CORPUS)`);

/** The height that an A4 page with 12 mm margins leaves for the score, in CSS pixels. */
const PRINTABLE_HEIGHT_PX = ((297 - 24) / 25.4) * 96;

/** The page as Chromium prints it, written among the artifacts. */
async function printToPdf(page: Page, name: string): Promise<string> {
  mkdirSync(artifactDir, { recursive: true });
  const file = join(artifactDir, name);
  writeFileSync(file, await page.pdf({ preferCSSPageSize: true, printBackground: true }));
  return file;
}

/** Keeps every status message from now on in `__messages`. */
const watchMessages = (page: Page) =>
  page.evaluate(() => {
    const w = window as any;
    w.__messages = [];
    w.__quillmere_test.uiStore.subscribe((s: { message: string }) => w.__messages.push(s.message));
  });

const message = (page: Page): Promise<string> =>
  page.evaluate(() => (window as any).__quillmere_test.uiStore.getState().message);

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
    await watchMessages(page);
    await startPrint(page);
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

    // the status line says it prepares the print, and does not stay so once the print is done
    expect(await page.evaluate(() => (window as any).__messages)).toEqual(expect.arrayContaining(['Preparing the print…']));
    expect(await message(page)).toBe('');

    const pdf = await printToPdf(page, 'print.pdf');
    // A4 in points, as the page rule asks; a short score on one white page, not under the wallpaper
    expect([pageSize(pdf), pageCount(pdf)]).toEqual([{ width: 595, height: 842 }, 1]);
    expect(pageText(pdf, 1)).toContain('Print Check');
    expect(whiteShare(pdf, 1)).toBeGreaterThan(0.9);
    renderPage(pdf, 1, join(artifactDir, 'print-page-1'));
    expect(errors).toEqual([]);
  });

  it.skipIf(!existsSync(canon))('prints every bar of a long score on as many A4 pages as it takes', async () => {
    const { page, errors } = await editorPage();
    await openScore(page, 'canon.gp5', new Uint8Array(readFileSync(canon)));
    const title = await page.evaluate(() => {
      const w = window as any;
      w.__printed = [];
      return w.__quillmere_test.editor.score.title as string;
    });
    await startPrint(page);
    await expect.poll(() => printed(page), { timeout: 60_000 }).toHaveLength(1);
    expect(await message(page)).toBe('');

    // what the print media lays out: the drawn blocks one below the other, none split
    await page.emulateMedia({ media: 'print' });
    const laidOut = await page.evaluate(() => document.querySelector('#print-root')!.getBoundingClientRect().height);
    await page.emulateMedia({ media: null });
    const pdf = await printToPdf(page, 'canon-print.pdf');
    const pages = pageCount(pdf);
    console.info(`canon.gp5 prints on ${pages} A4 pages (layout ${Math.round(laidOut)} px high)`);
    expect(pages).toBeGreaterThanOrEqual(Math.max(2, Math.ceil(laidOut / PRINTABLE_HEIGHT_PX)));
    expect(pageText(pdf, 1)).toContain(title);
    expect(pageText(pdf, pages).trim(), 'the last page holds the end of the score').not.toBe('');
    for (const n of [1, pages]) expect(whiteShare(pdf, n), `page ${n}`).toBeGreaterThan(0.8);
    renderPage(pdf, 1, join(artifactDir, 'canon-print-page-1'));
    renderPage(pdf, pages, join(artifactDir, 'canon-print-page-last'));
    expect(errors).toEqual([]);
  }, 120_000);

  it('leaves printing to the desktop program and does not call the browser print there', async () => {
    const { page, errors } = await editorPage((p) => fakeDesktop(p));
    await startPrint(page);
    await expect.poll(async () => (await bridgeCalls(page)).filter((c) => c.cmd === 'print_page').length, { timeout: 30_000 }).toBe(1);
    expect(await printed(page)).toEqual([]);
    expect(errors).toEqual([]);
  });
});
