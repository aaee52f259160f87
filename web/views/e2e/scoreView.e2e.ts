import { existsSync, mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { corpusDir } from '../../document/testkit';
import { artifactDir, browserUnavailable, startHarness, type PageHarness } from '../../frame/e2e/pageHarness';
import {
  boxOf,
  centre,
  countRenders,
  cursor,
  drawnTexts,
  editorQuery,
  inside,
  openEditor,
  openScore,
  renders,
  rendersFinished,
  setView,
} from './scorePage';

const unavailable = browserUnavailable();
if (unavailable) console.warn(`browser suite skipped: ${unavailable}`);
const corpusSong = join(corpusDir, 'conversion/full-song.gp5');
if (!existsSync(corpusSong)) console.warn(`corpus score case skipped: no ${corpusSong} (set QUILLMERE_CORPUS)`);

const settle = (page: Page) => page.waitForTimeout(300);

/** Every text of the page's drawing after the host was scrolled to its far end. */
async function textsAfterScrollingToEnd(page: Page): Promise<string> {
  await page.evaluate(() => {
    const host = document.querySelector('.score-host')!;
    host.scrollTop = host.scrollHeight;
    host.scrollLeft = host.scrollWidth;
  });
  await page.waitForTimeout(500);
  return page.evaluate(() => document.documentElement.outerHTML);
}

/** Counts the credit lines the engine draws, seen before the view takes them away. */
function creditWatch(): void {
  const w = window as unknown as { creditsDrawn: number };
  w.creditsDrawn = 0;
  new MutationObserver((records) => {
    for (const r of records)
      for (const n of r.addedNodes)
        if (n instanceof Element && [n, ...n.querySelectorAll('text')].some((t) => t.textContent === 'rendered by alphaTab'))
          w.creditsDrawn++;
  }).observe(document, { childList: true, subtree: true });
}

const scores = [
  { name: 'a new score', file: null },
  { name: 'a corpus score', file: existsSync(corpusSong) ? corpusSong : undefined },
];

describe.skipIf(unavailable !== null)('the score view in a browser', () => {
  let harness: PageHarness;
  beforeAll(async () => {
    harness = await startHarness();
  });
  afterAll(async () => harness?.close());

  for (const { name, file } of scores) {
    it.skipIf(file === undefined)(`draws ${name} and lays the edit cursor over the drawing`, async () => {
      const { page, errors } = await harness.newPage();
      await page.addInitScript(creditWatch);
      await openEditor(page, harness.url(editorQuery));
      // typed notes sound by default; that belongs to playback, not to this drawing
      await page.evaluate(() =>
        (window as unknown as { __quillmere_test: { uiStore: { getState(): { setPlayer(p: object): void } } } }).__quillmere_test.uiStore
          .getState()
          .setPlayer({ playEdited: false }),
      );
      if (file) await openScore(page, 'full-song.gp5', new Uint8Array(readFileSync(file)));
      const tag = file ? 'corpus' : 'new';

      // drawn, without the engine's credit line anywhere, also in parts drawn while scrolling
      expect(await page.locator('.score-at svg').count()).toBeGreaterThan(0);
      expect(await textsAfterScrollingToEnd(page)).not.toContain('rendered by alphaTab');
      expect(await page.evaluate(() => (window as unknown as { creditsDrawn: number }).creditsDrawn)).toBeGreaterThan(0);
      await page.evaluate(() => document.querySelector('.score-host')!.scrollTo(0, 0));

      // the page layout's sheet keeps its width on a wider desk
      expect((await boxOf(page, '.score-wrap'))!.w).toBe(1180);

      // a cursor move places the box on the next beat and renders nothing
      await countRenders(page);
      const before = (await boxOf(page, '.edit-cursor'))!;
      const at = await cursor(page);
      await page.keyboard.press('ArrowRight');
      await settle(page);
      const moved = await cursor(page);
      expect(moved.bar * 1000 + moved.beat).toBeGreaterThan(at.bar * 1000 + at.beat);
      expect(await boxOf(page, '.edit-cursor')).not.toEqual(before);
      expect(await renders(page)).toMatchObject({ started: 0, finished: 0, settings: 0 });
      await page.keyboard.press('ArrowLeft');
      await settle(page);
      expect(await boxOf(page, '.edit-cursor')).toEqual(before);

      // a typed fret is drawn inside the cursor box on the tablature
      const sevensIn = async (box: { x: number; y: number; w: number; h: number }) =>
        (await drawnTexts(page, '7')).filter((t) => inside(centre(t), box));
      expect(await sevensIn(before)).toEqual([]);
      await countRenders(page);
      await page.keyboard.press('Digit7');
      await rendersFinished(page);
      // the engine puts visible parts of the drawing into the page as they come into view, which
      // can be a few frames after the render finished on a busy machine
      await expect.poll(async () => sevensIn((await boxOf(page, '.edit-cursor'))!), { timeout: 10_000 }).toHaveLength(1);
      expect((await renders(page)).settings).toBe(0);

      // zoom 2: one full render, a 36 by 32 box
      await countRenders(page);
      await setView(page, { zoom: 2 });
      await rendersFinished(page);
      await settle(page);
      expect(await renders(page)).toMatchObject({ started: 1, finished: 1, settings: 1 });
      const zoomed = (await boxOf(page, '.edit-cursor'))!;
      expect([zoomed.w, zoomed.h]).toEqual([36, 32]);
      await expect.poll(() => sevensIn(zoomed), { timeout: 10_000 }).toHaveLength(1);

      // a click on the drawn 7 puts the cursor on its beat and string
      const typedAt = await cursor(page);
      await page.evaluate(
        ([x, y]) => {
          const seven = [...document.querySelectorAll('.score-at text')].find((el) => {
            const r = el.getBoundingClientRect();
            return el.textContent === '7' && Math.abs(r.left + r.width / 2 - x) < 0.5 && Math.abs(r.top + r.height / 2 - y) < 0.5;
          });
          seven!.setAttribute('data-typed', '');
        },
        [centre((await sevensIn(zoomed))[0]).x, centre((await sevensIn(zoomed))[0]).y],
      );
      await page.keyboard.press('ArrowDown');
      await settle(page);
      expect((await cursor(page)).string).toBe(typedAt.string - 1);
      const target = centre((await page.locator('.score-at text[data-typed]').boundingBox().then((b) => ({ x: b!.x, y: b!.y, w: b!.width, h: b!.height }))));
      await page.mouse.click(target.x, target.y);
      expect(await cursor(page)).toEqual(typedAt);
      expect(inside(target, (await boxOf(page, '.edit-cursor'))!)).toBe(true);

      // the player's worker and SoundFont come from the page's own origin
      await page.waitForFunction(
        () => (window as unknown as { __quillmere_test: { uiStore: { getState(): { player: { ready: boolean } } } } })
          .__quillmere_test.uiStore.getState().player.ready,
        null,
        { timeout: 30_000 },
      );

      mkdirSync(artifactDir, { recursive: true });
      await page.locator('.score-host').screenshot({ path: join(artifactDir, `score-view-${tag}.png`) });
      expect(errors).toEqual([]);
    }, 120_000);
  }

  it.skipIf(!existsSync(corpusSong))('patches a redrawn system where it changed, to the drawing the engine made', async () => {
    const { page, errors } = await harness.newPage();
    await openEditor(page, harness.url(editorQuery));
    await openScore(page, 'full-song.gp5', new Uint8Array(readFileSync(corpusSong)));
    // the tablature alone: a fret of the same width leaves the system's spacing as it was
    await countRenders(page);
    await setView(page, { standardNotation: false });
    await rendersFinished(page);
    // every text the engine hands the page, as it hands it
    await page.evaluate(() => {
      type Facade = { beginUpdateRenderResults(r: { id: string; renderResult: unknown }): void };
      const api = (window as unknown as { __quillmere_test: { playerApi(): { uiFacade: Facade } } }).__quillmere_test.playerApi();
      const proto = Object.getPrototypeOf(api.uiFacade) as Facade;
      const update = proto.beginUpdateRenderResults;
      const bodies = new Map<string, unknown>();
      (window as unknown as { bodies: typeof bodies }).bodies = bodies;
      proto.beginUpdateRenderResults = function (r) {
        bodies.set(r.id, r.renderResult);
        update.call(this, r);
      };
    });
    /** Elements drawn by `keys`, once the cursor's system shows the last render. */
    const freshAfter = async (keys: string[]) => {
      await page.evaluate(() => {
        for (const el of document.querySelectorAll('.score-at svg *')) (el as unknown as { old: boolean }).old = true;
      });
      await countRenders(page);
      for (const key of keys) await page.keyboard.press(key);
      await rendersFinished(page);
      const current = () =>
        page.evaluate(() => {
          type Placeholder = HTMLElement & { layoutResultId?: string; renderedResultId?: string };
          const cursorBox = document.querySelector('.edit-cursor')!.getBoundingClientRect();
          const holder = [...document.querySelectorAll('.score-at .at-surface > div')].find((d) => {
            const r = d.getBoundingClientRect();
            return r.top <= cursorBox.top && r.bottom >= cursorBox.bottom;
          }) as Placeholder | undefined;
          return holder !== undefined && holder.renderedResultId === holder.layoutResultId;
        });
      await expect.poll(current, { timeout: 10_000 }).toBe(true);
      return page.evaluate(() => [...document.querySelectorAll('.score-at svg *')].filter((el) => !(el as unknown as { old?: boolean }).old).length);
    };
    /** Each shown drawing equals the engine's last text for it, parsed whole; answers how many were compared. */
    const sameAsParsed = () =>
      page.evaluate(() => {
        type Placeholder = HTMLElement & { layoutResultId?: string; renderedResultId?: string; resultState?: number };
        const bodies = (window as unknown as { bodies: Map<string, unknown> }).bodies;
        const strip = (svg: Element) => {
          for (const n of [...svg.childNodes]) if (n.nodeType !== Node.ELEMENT_NODE) n.remove();
          return svg;
        };
        const unequal: string[] = [];
        let compared = 0;
        for (const node of document.querySelectorAll('.score-at .at-surface > div')) {
          const p = node as Placeholder;
          const body = bodies.get(p.layoutResultId ?? '');
          if (p.renderedResultId !== p.layoutResultId || p.resultState !== 2 || typeof body !== 'string') continue;
          const parsed = document.createElement('div');
          parsed.innerHTML = body;
          const shown = p.firstElementChild!.cloneNode(true) as Element;
          compared++;
          if (!strip(shown).isEqualNode(strip(parsed.firstElementChild!))) unequal.push(p.layoutResultId!);
        }
        return { compared, unequal };
      });

    // frets, a rest, undos and a redo each leave the drawing the engine made; a fret changed on
    // a beat that holds one puts a handful of elements into the page, not its system's hundreds
    // (an undo gives the bars new beats, named in the drawing, so it is not a handful)
    const steps: [string[], boolean][] = [
      [['Digit7'], false],
      [['Digit8'], true],
      [['ArrowRight', 'Digit1', 'Digit2'], false],
      [['ArrowRight', 'Delete'], false],
      [['Control+z'], false],
      [['Control+z'], false],
      [['Control+z'], false],
      [['Control+y'], false],
    ];
    for (const [keys, few] of steps) {
      const fresh = await freshAfter(keys);
      if (few) expect(fresh, keys.join(' ')).toBeLessThan(10);
      const { compared, unequal } = await sameAsParsed();
      expect(compared).toBeGreaterThan(0);
      expect(unequal, keys.join(' ')).toEqual([]);
    }
    expect(errors).toEqual([]);
  }, 120_000);
});
