// Printing in the real program: the page lays the score out for print and the program's print_page
// opens the print dialog of the web view; the page's own print is never called.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { Desktop, missingTools, topLevelWindow, waitFor, type Program } from './program';

const missing = missingTools();
if (missing) console.warn(`skipping the print suite: ${missing}`);

const ORIGIN = 'quillmere://localhost';

describe.skipIf(missing !== null)('printing in the desktop program', () => {
  const desktop = new Desktop();
  let program: Program;

  beforeAll(async () => {
    await desktop.start();
    program = await desktop.launch();
  });

  afterAll(() => desktop.stop());

  it('opens the print dialog through print_page once the print layout is drawn', async () => {
    const { browser } = program;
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
});
