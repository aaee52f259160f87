// Printing in the real program: the page lays the score out for print and the program's print_page
// opens the print dialog of the web view; the page's own print is never called. Printed to a PDF
// file, a long score fills as many white A4 pages as it takes.
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { artifactDir } from '../../web/frame/e2e/pageHarness';
import { pageCount, pageSize, pageText, popplerMissing, renderPage, whiteShare } from '../../web/document/print/e2e/pdf';
import { corpusDir } from '../../web/document/testkit';
import { Desktop, missingTools, ORIGIN, suiteProgram, topLevelWindow, waitFor } from './program';

const missing = missingTools();
if (missing) console.warn(`skipping the print suite: ${missing}`);

describe.skipIf(missing !== null)('printing in the desktop program', () => {
  const suite = suiteProgram();
  const { desktop } = suite;

  it('opens the print dialog through print_page once the print layout is drawn', async () => {
    const { browser } = suite.program;
    // the test hook and no start screen
    await browser.url(`${ORIGIN}/index.html?e2e&demo`);
    await waitFor('the page', () => browser.execute(() => typeof (window as any).__quillmere_test?.printScore === 'function'));
    expect(topLevelWindow(desktop.display, 'Print')).toBeUndefined();
    await browser.execute(() => {
      const w = window as any;
      w.__pagePrints = 0;
      w.print = () => w.__pagePrints++;
      w.__quillmere_test.editor.score.title = 'Desktop Print';
      w.__quillmere_test.printScore();
    });
    const dialog = await waitFor('the print dialog', () => topLevelWindow(desktop.display, 'Print'), 30_000);
    expect(dialog.width).toBeGreaterThan(100);
    const page = await browser.execute(() => ({
      prints: (window as any).__pagePrints as number,
      hosts: document.querySelectorAll('#print-root').length,
      title: document.title,
    }));
    expect(page).toEqual({ prints: 0, hosts: 1, title: 'Desktop Print' });
  });

  const canon = join(corpusDir, 'guitarpro5/canon.gp5');
  const noPdf = popplerMissing() ?? (existsSync(canon) ? null : `no ${canon} (set QUILLMERE_CORPUS)`);
  it.skipIf(noPdf !== null)('prints every page of a long score to a PDF file', async () => {
    const own = new Desktop();
    try {
      await own.start();
      const pdf = join(own.home, 'canon.pdf');
      const { browser } = await own.launch([], { env: { QUILLMERE_PRINT_TO_FILE: pdf } });
      await browser.url(`${ORIGIN}/index.html?e2e&demo`);
      await waitFor('the page', () => browser.execute(() => typeof (window as any).__quillmere_test?.files === 'object'));
      await browser.execute((path: string) => (window as any).__quillmere_test.files.openFilePath(path), canon);
      const title = await waitFor('the score', () =>
        browser.execute(() => {
          const t = (window as any).__quillmere_test;
          return t.editor.score.masterBars.length > 100 ? (t.editor.score.title as string) : undefined;
        }),
      30_000);
      // the open ends with its checks, after the first drawing: a key or click would run them first
      await waitFor('the open to end', () =>
        browser.execute(() => (window as any).__quillmere_test.uiStore.getState().message.startsWith('Opened canon.gp5') || undefined),
      30_000);
      await browser.execute(() => (window as any).__quillmere_test.printScore());
      // complete once poppler can read it
      const pages = await waitFor('the printed file', () => {
        try {
          return pageCount(pdf);
        } catch {
          return undefined;
        }
      }, 60_000);
      console.info(`canon.gp5 prints on ${pages} A4 pages in the desktop program`);
      expect(pages).toBeGreaterThan(5);
      expect(pageSize(pdf)).toEqual({ width: 595, height: 842 });
      expect(pageText(pdf, 1)).toContain(title);
      for (const n of [1, pages]) expect(whiteShare(pdf, n), `page ${n}`).toBeGreaterThan(0.8);
      renderPage(pdf, 1, join(artifactDir, 'desktop-canon-print-page-1'));
      expect(await waitFor('the status line', () => browser.execute(() => {
        const message = (window as any).__quillmere_test.uiStore.getState().message as string;
        return message === 'Preparing the print…' ? undefined : message;
      }))).toBe('');
    } finally {
      await own.stop();
    }
  }, 180_000);
});
