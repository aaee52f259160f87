// Driving the score view in a browser page: opening scores through the page's test hook, counting
// the engine's renders from the events it dispatches on its container, reading the overlays.

import type { Page } from 'playwright-core';

export interface Box {
  x: number;
  y: number;
  w: number;
  h: number;
}

export interface RenderCounts {
  started: number;
  finished: number;
  /** Settings pushed to the engine: a full layout. */
  settings: number;
  midi: number;
}

type TestWindow = {
  __quillmere_test: {
    editor: { cursor: { track: number; bar: number; beat: number; string: number }; score: { masterBars: unknown[] } };
    uiStore: { getState(): { setView(v: object): void } };
    files: { openLoaded(file: { name: string; path: null; data: Uint8Array }): void };
  };
  __renders: RenderCounts;
};

/** The editor page with the test hook, its start screen skipped. */
export const editorQuery = '?e2e&demo';

/** Starts counting the engine's renders anew. */
export async function countRenders(page: Page): Promise<void> {
  await page.evaluate(() => {
    const w = window as unknown as TestWindow;
    const counts = { started: 0, finished: 0, settings: 0, midi: 0 };
    const at = document.querySelector('.score-at')!;
    if (!(at as unknown as { counted?: boolean }).counted) {
      (at as unknown as { counted?: boolean }).counted = true;
      at.addEventListener('alphaTab.renderStarted', () => w.__renders.started++);
      at.addEventListener('alphaTab.renderFinished', () => w.__renders.finished++);
      at.addEventListener('alphaTab.settingsUpdated', () => w.__renders.settings++);
      at.addEventListener('alphaTab.midiLoad', () => w.__renders.midi++);
    }
    w.__renders = counts;
  });
}

export const renders = (page: Page): Promise<RenderCounts> =>
  page.evaluate(() => ({ ...(window as unknown as TestWindow).__renders }));

/** Waits until `n` renders have finished since counting began, and the engine's lazy parts drew. */
export async function rendersFinished(page: Page, n = 1): Promise<void> {
  await page.waitForFunction((count) => (window as unknown as TestWindow).__renders.finished >= count, n, {
    timeout: 30_000,
  });
  await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
}

/** Opens the editor page and waits for the first drawing of its new score. */
export async function openEditor(page: Page, url: string): Promise<void> {
  await page.goto(url);
  await page.waitForSelector('.score-host .edit-cursor', { state: 'visible', timeout: 30_000 });
  await countRenders(page);
}

/** Opens score bytes as the document, as the file flow does, and waits for its render. */
export async function openScore(page: Page, name: string, bytes: Uint8Array): Promise<void> {
  await countRenders(page);
  await page.evaluate(
    ([n, data]) =>
      (window as unknown as TestWindow).__quillmere_test.files.openLoaded({ name: n, path: null, data: new Uint8Array(data) }),
    [name, [...bytes]] as const,
  );
  await rendersFinished(page);
  await page.waitForSelector('.score-host .edit-cursor', { state: 'visible' });
  await countRenders(page);
}

export const cursor = (page: Page) =>
  page.evaluate(() => ({ ...(window as unknown as TestWindow).__quillmere_test.editor.cursor }));

export const setView = (page: Page, view: object) =>
  page.evaluate((v) => (window as unknown as TestWindow).__quillmere_test.uiStore.getState().setView(v), view);

export const gotoBar = (page: Page, bar: number) =>
  page.evaluate((b) => {
    const { editor } = (window as unknown as TestWindow).__quillmere_test;
    (editor as unknown as { gotoBar(n: number): void }).gotoBar(b);
  }, bar);

export const barCount = (page: Page) =>
  page.evaluate(() => (window as unknown as TestWindow).__quillmere_test.editor.score.masterBars.length);

/** The element's box in window pixels, or null while it is hidden. */
export const boxOf = (page: Page, selector: string): Promise<Box | null> =>
  page.evaluate((sel) => {
    const el = document.querySelector(sel) as HTMLElement | null;
    if (!el || getComputedStyle(el).display === 'none') return null;
    const r = el.getBoundingClientRect();
    return { x: r.left, y: r.top, w: r.width, h: r.height };
  }, selector);

/** Drawn texts of the notation that read `text` exactly, with their boxes in window pixels. */
export const drawnTexts = (page: Page, text: string): Promise<Box[]> =>
  page.evaluate((t) => {
    return [...document.querySelectorAll('.score-at text')]
      .filter((el) => el.textContent === t)
      .map((el) => {
        const r = el.getBoundingClientRect();
        return { x: r.left, y: r.top, w: r.width, h: r.height };
      });
  }, text);

export const centre = (b: Box) => ({ x: b.x + b.w / 2, y: b.y + b.h / 2 });

export const inside = (p: { x: number; y: number }, b: Box): boolean =>
  p.x >= b.x && p.x <= b.x + b.w && p.y >= b.y && p.y <= b.y + b.h;
