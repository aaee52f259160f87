import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  barCount,
  boxOf,
  centre,
  cursor,
  drawnTexts,
  editorQuery,
  gotoBar,
  openEditor,
  rendersFinished,
  setView,
  countRenders,
} from '../../views/e2e/scorePage';
import { browserUnavailable, startHarness, type PageHarness } from './pageHarness';

const unavailable = browserUnavailable();
if (unavailable) console.warn(`browser suite skipped: ${unavailable}`);

type TestHook = {
  editor: {
    selection: unknown;
    cursor: { track: number; bar: number; beat: number; string: number };
    extendTo(c: object): void;
    score: { masterBars: { isRepeatStart: boolean }[]; tracks: { staves: { bars: { voices: { beats: { notes: { string: number; fret: number }[] }[] }[] }[] }[] }[] };
  };
  uiStore: { getState(): { menu: unknown; dialog: unknown; message: string; setPlayer(p: object): void; openDialog(id: string): void } };
};
const hook = (page: Page) => page.evaluateHandle(() => (window as unknown as { __quillmere_test: TestHook }).__quillmere_test);

/** The open context menu as the user sees it, or null: its title, labels, ticks and box. */
const shownMenu = (page: Page) =>
  page.evaluate(() => {
    const el = document.querySelector('.menu-list.context');
    if (!el) return null;
    const r = el.getBoundingClientRect();
    return {
      title: el.querySelector('.context-title')?.textContent,
      labels: [...el.querySelectorAll('.menu-item .label')].map((s) => s.textContent),
      ticked: [...el.querySelectorAll('.menu-item')].filter((b) => b.querySelector('.check')!.textContent === '✓').map((b) => b.querySelector('.label')!.textContent),
      box: { left: r.left, top: r.top, right: r.right, bottom: r.bottom },
    };
  });

/** The fret under the cursor, as the document holds it. */
const fretAtCursor = (page: Page) =>
  page.evaluate(() => {
    const { editor } = (window as unknown as { __quillmere_test: TestHook }).__quillmere_test;
    const { track, bar, beat, string } = editor.cursor;
    return editor.score.tracks[track].staves[0].bars[bar].voices[0].beats[beat]?.notes.find((n) => n.string === string)?.fret ?? null;
  });

async function rightClickText(page: Page, text: string): Promise<void> {
  await expect.poll(async () => (await drawnTexts(page, text)).length, { timeout: 10_000 }).toBeGreaterThan(0);
  const at = centre((await drawnTexts(page, text))[0]);
  await page.mouse.click(at.x, at.y, { button: 'right' });
  await page.waitForSelector('.menu-list.context');
}

/** Chooses an entry that changes the drawing, and waits for the new drawing. */
async function chooseItem(page: Page, label: string): Promise<void> {
  await countRenders(page);
  await page.locator('.menu-list.context .menu-item', { hasText: label }).first().click();
  await rendersFinished(page);
}

describe.skipIf(unavailable !== null)('the context menu in a browser', () => {
  let harness: PageHarness;
  beforeAll(async () => {
    harness = await startHarness();
  });
  afterAll(async () => harness?.close());

  it('opens on the score, runs its entries, gives way to Escape and stays inside the window', async () => {
    const { page, errors } = await harness.newPage();
    await openEditor(page, harness.url(editorQuery));
    await (await hook(page)).evaluate((t) => t.uiStore.getState().setPlayer({ playEdited: false }));

    // a fret in bar 2, the cursor back in bar 1
    await gotoBar(page, 1);
    await countRenders(page);
    await page.keyboard.press('Digit9');
    await rendersFinished(page);
    await gotoBar(page, 0);
    const bars = await barCount(page);

    // a right click on the 9 moves the cursor there first: the menu is about bar 2
    await rightClickText(page, '9');
    expect((await cursor(page)).bar).toBe(1);
    const menu = (await shownMenu(page))!;
    expect(menu.title).toBe('Bar 2');
    expect(menu.labels.slice(0, 3)).toEqual(['Time Signature…', 'Key Signature…', 'Tempo…']);
    expect(menu.labels).toHaveLength(19);
    expect(menu.ticked).toEqual([]);

    // a right click on the open menu itself leaves it open where it is
    await page.locator('.menu-list.context .context-title').click({ button: 'right' });
    expect((await shownMenu(page))!.box).toEqual(menu.box);

    // an entry runs its command with the menu already closed
    await chooseItem(page, 'Repeat Open');
    expect(await shownMenu(page)).toBeNull();
    await rightClickText(page, '9');
    expect((await shownMenu(page))!.ticked).toEqual(['Repeat Open']);
    await chooseItem(page, 'Insert Bar');
    expect(await barCount(page)).toBe(bars + 1);

    // Escape closes the menu, and the next typed fret lands in the score
    await rightClickText(page, '9');
    await page.keyboard.press('Digit4'); // the menu holds the keys while it is open
    expect(await fretAtCursor(page)).toBe(9);
    await page.keyboard.press('Escape');
    expect(await shownMenu(page)).toBeNull();
    await page.keyboard.press('Digit5');
    expect(await fretAtCursor(page)).toBe(5);

    // with a selection: the selection items first, and cursor and selection stay
    await setView(page, { selection: true, mixHeight: 60 });
    await (await hook(page)).evaluate((t) => t.editor.extendTo({ ...t.editor.cursor }));
    const before = await cursor(page);
    const host = (await boxOf(page, '.score-host'))!;
    await page.mouse.click(host.x + 40, host.y + 40, { button: 'right' });
    const selectionMenu = (await shownMenu(page))!;
    expect(selectionMenu.title).toBe('Selection');
    expect(selectionMenu.labels.slice(0, 5)).toEqual(['Cut', 'Copy', 'Paste', 'Delete Selection', 'Time Signature…']);
    expect(await cursor(page)).toEqual(before);

    // near the right and the bottom edges the long list still lies wholly inside the window
    await page.mouse.click(host.x + 1, host.y + 1); // closes the open menu
    await (await hook(page)).evaluate((t) => t.editor.extendTo({ ...t.editor.cursor }));
    const corner = { x: host.x + host.w - 4, y: (await boxOf(page, '.score-host'))!.y + (await boxOf(page, '.score-host'))!.h - 4 };
    await page.mouse.click(corner.x, corner.y, { button: 'right' });
    const viewport = page.viewportSize()!;
    const edge = (await shownMenu(page))!;
    expect(edge.title).toBe('Selection');
    expect(edge.box.left).toBeGreaterThanOrEqual(0);
    expect(edge.box.top).toBeGreaterThanOrEqual(0);
    expect(edge.box.right).toBeLessThanOrEqual(viewport.width);
    expect(edge.box.bottom).toBeLessThanOrEqual(viewport.height);
    expect(edge.box.right).toBeLessThan(corner.x); // shifted left of the pointer
    expect(edge.box.top).toBeLessThan(viewport.height - 520); // higher than a 520-pixel menu would need

    // Escape closes the menu and keeps the selection; the next Escape clears it
    await page.keyboard.press('Escape');
    expect(await shownMenu(page)).toBeNull();
    expect(await (await hook(page)).evaluate((t) => t.editor.selection !== null)).toBe(true);
    await page.keyboard.press('Escape');
    expect(await (await hook(page)).evaluate((t) => t.editor.selection !== null)).toBe(false);

    expect(errors).toEqual([]);
  });

  it('starts at the top of a small window and stays inside it', async () => {
    // a window of its own size from the start: the engine throws when a drawn score is resized
    const context = await harness.browser.newContext({ viewport: { width: 420, height: 480 } });
    const page = await context.newPage();
    const errors: string[] = [];
    page.on('pageerror', (e) => errors.push(e.message));
    await openEditor(page, harness.url(editorQuery));
    await setView(page, { mixHeight: 60 });
    const host = (await boxOf(page, '.score-host'))!;
    await page.mouse.click(host.x + host.w - 4, host.y + Math.min(host.h - 4, 300), { button: 'right' });
    const menu = (await shownMenu(page))!;
    expect(menu.box.top).toBe(8);
    expect(menu.box.left).toBeGreaterThanOrEqual(0);
    expect(menu.box.right).toBeLessThanOrEqual(420);
    expect(menu.box.bottom).toBeLessThanOrEqual(480);
    expect(errors).toEqual([]);
    await context.close();
  });

  it('clears a dialog id that has nothing to draw, so the keys work again', async () => {
    const { page, errors } = await harness.newPage();
    await openEditor(page, harness.url(editorQuery));
    await (await hook(page)).evaluate((t) => t.uiStore.getState().setPlayer({ playEdited: false }));
    await (await hook(page)).evaluate((t) => t.uiStore.getState().openDialog('noSuchDialog'));
    await page.waitForFunction(() =>
      (window as unknown as { __quillmere_test: TestHook }).__quillmere_test.uiStore.getState().dialog === null,
    );
    expect(await (await hook(page)).evaluate((t) => t.uiStore.getState().message)).toBe('noSuchDialog is not available yet.');
    await page.keyboard.press('Digit3');
    expect(await fretAtCursor(page)).toBe(3);
    expect(errors).toEqual([]);
  });
});
