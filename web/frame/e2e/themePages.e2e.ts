import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { themes } from '../themes';
import { browserUnavailable, startHarness, type PageHarness } from './pageHarness';

const unavailable = browserUnavailable();
if (unavailable) console.warn(`browser suite skipped: ${unavailable}`);

const rootStyle = (page: Page) =>
  page.evaluate(() => {
    const root = document.documentElement;
    const cell = document.querySelector('.global-row .g-cell:nth-child(2)') as HTMLElement | null;
    return {
      theme: root.dataset.theme,
      panel: root.style.getPropertyValue('--panel'),
      text: root.style.getPropertyValue('--text'),
      firstRowCell: cell ? getComputedStyle(cell).backgroundColor : null,
    };
  });

/** The share of pixels that differ between two PNG screenshots, decoded by the page itself. */
async function pixelDifference(page: Page, a: Buffer, b: Buffer): Promise<number> {
  return page.evaluate(
    async ([one, two]) => {
      const pixels = async (base64: string) => {
        const blob = await (await fetch(`data:image/png;base64,${base64}`)).blob();
        const bitmap = await createImageBitmap(blob);
        const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
        const g = canvas.getContext('2d')!;
        g.drawImage(bitmap, 0, 0);
        return g.getImageData(0, 0, bitmap.width, bitmap.height).data;
      };
      const [p, q] = [await pixels(one), await pixels(two)];
      let differing = 0;
      for (let i = 0; i < p.length; i += 4)
        if (p[i] !== q[i] || p[i + 1] !== q[i + 1] || p[i + 2] !== q[i + 2]) differing++;
      return differing / (p.length / 4);
    },
    [a.toString('base64'), b.toString('base64')] as const,
  );
}

/**
 * A stand-in for the desktop program's bridge, in every frame: it notes each call in the top
 * window and answers with nothing, so pages take themselves to run inside the program.
 */
function fakeDesktopBridge(): void {
  const top = window.top as unknown as { bridgeCalls?: { frame: boolean; message: { cmd?: string; plugin?: string; op?: string } }[] };
  const frame = window !== window.top;
  (window as unknown as { webkit: object }).webkit = {
    messageHandlers: {
      quillmere: {
        postMessage: async (text: string) => {
          (top.bridgeCalls ??= []).push({ frame, message: JSON.parse(text) });
          return 'null';
        },
      },
    },
  };
}

describe.skipIf(unavailable !== null)('the theme preview and showcase pages', () => {
  let harness: PageHarness;
  beforeAll(async () => {
    harness = await startHarness();
  });
  afterAll(async () => harness?.close());

  it('draws a preview of every theme, each unlike the house theme', async () => {
    const { page, errors } = await harness.newPage();
    const shots: Record<string, Buffer> = {};
    for (const { id } of themes) {
      await page.goto(harness.url(`?preview=${id}`));
      await page.waitForSelector('.app.preview .g-cell.cur');
      await page.evaluate(() => document.fonts.ready);
      expect((await rootStyle(page)).theme).toBe(id);
      await harness.screenshot(page, `preview-${id}`);
      shots[id] = await page.screenshot();
    }
    for (const { id } of themes.slice(1))
      expect(await pixelDifference(page, shots[id], shots.quillmere), id).toBeGreaterThan(0.05);
    // the preview ignores the pointer and the start screen and editor never mount
    expect(await page.evaluate(() => getComputedStyle(document.querySelector('.app.preview')!).pointerEvents)).toBe('none');
    expect(await page.locator('.score-at').count()).toBe(0);
    expect(errors).toEqual([]);
  }, 120_000);

  it.each([
    ['a Snow tint on the glass theme', '?preview=glacier&tint=%23e8eef5', { theme: 'glacier', panel: 'rgba(232,238,245,0.62)', text: '#10202f', firstRowCell: 'rgb(127, 227, 255)' }],
    ['a tint in another form', '?preview=glacier&tint=red', { theme: 'glacier', panel: 'rgba(20,40,60,0.45)', text: '#f2f8ff' }],
    ['a tint on another theme', '?preview=ink&tint=%23e8eef5', { theme: 'ink', panel: '#ece1c6' }],
    ['an id that names no theme', '?preview=nope', { theme: 'quillmere' }],
    ['both page modes', '?showcase&preview=pixel', { theme: 'pixel' }],
    ['the address theme, which the preview ignores', '?preview=rack&theme=ink', { theme: 'rack' }],
  ])('shows %s as the Part says', async (_, query, expected) => {
    const { page, errors } = await harness.newPage();
    await page.goto(harness.url(query));
    await page.waitForSelector('.app.preview');
    expect(await rootStyle(page)).toMatchObject(expected);
    expect(errors).toEqual([]);
  });

  // What the theme's attributes make of the frame, seen on the preview, which uses the editor's classes.
  const frameLook = (page: Page) =>
    page.evaluate(() => {
      const box = (sel: string) => document.querySelector(sel)!.getBoundingClientRect();
      const style = (sel: string) => getComputedStyle(document.querySelector(sel)!);
      return {
        toolbarWidth: Math.round(box('.toolbar').width),
        toolbarLeftOfContent: box('.toolbar').right <= box('.content').left,
        toolbarUnderContent: box('.toolbar').top >= box('.content').bottom,
        menubarBackground: style('.menubar').backgroundColor,
        menubarImage: style('.menubar').backgroundImage,
        toolbarRadius: style('.toolbar').borderTopLeftRadius,
        buttonRadius: style('.tb').borderTopLeftRadius,
        titleCase: style('.menu-title').textTransform,
      };
    });

  it.each([
    ['rack', { toolbarWidth: 214, toolbarLeftOfContent: true }],
    ['ink', { toolbarWidth: 214, toolbarLeftOfContent: true, buttonRadius: '0px' }],
    ['bubble', { toolbarUnderContent: true, toolbarRadius: '28px', buttonRadius: '999px' }],
    ['vinyl', { toolbarUnderContent: true, toolbarRadius: '24px', buttonRadius: '999px' }],
    ['neon', { toolbarUnderContent: false, toolbarLeftOfContent: false, menubarBackground: 'rgba(0, 0, 0, 0)', menubarImage: 'none', toolbarRadius: '12px', titleCase: 'uppercase' }],
    ['glacier', { menubarBackground: 'rgba(0, 0, 0, 0)', toolbarRadius: '22px', buttonRadius: '999px' }],
    ['quillmere', { toolbarUnderContent: false, toolbarLeftOfContent: false, toolbarRadius: '0px', titleCase: 'none' }],
  ])('shapes the frame for %s', async (id, expected) => {
    const { page, errors } = await harness.newPage();
    await page.goto(harness.url(`?preview=${id}`));
    await page.waitForSelector('.app.preview');
    expect(await frameLook(page)).toMatchObject(expected);
    expect(errors).toEqual([]);
  });

  it('keeps tool bar buttons still under reduced motion, and the bubble cursor from bobbing', async () => {
    const { page } = await harness.newPage();
    await page.emulateMedia({ reducedMotion: 'reduce' });
    await page.goto(harness.url('?theme=bubble&demo=1'));
    await page.waitForSelector('.app .edit-cursor');
    await page.evaluate(() => {
      const b = document.createElement('button');
      b.className = 'tb';
      b.id = 'still';
      b.textContent = 'Still';
      document.querySelector('.workspace')!.prepend(b);
    });
    await page.hover('#still');
    await page.mouse.down();
    const still = await page.evaluate(() => ({
      transform: getComputedStyle(document.querySelector('#still')!).transform,
      cursorAnimation: getComputedStyle(document.querySelector('.edit-cursor')!).animationName,
    }));
    await page.mouse.up();
    expect(still).toEqual({ transform: 'none', cursorAnimation: 'none' });
  });

  it('shows every theme as a live editor in a scaled frame, in the house theme whatever is stored', async () => {
    const { page, errors } = await harness.newPage();
    await page.addInitScript(() => localStorage.setItem('quillmere.view', JSON.stringify({ theme: 'ink' })));
    await page.goto(harness.url('?showcase'));
    await page.waitForSelector('.showcase-grid .frame iframe');
    expect(await page.title()).toBe('Quillmere themes');
    expect(await page.locator('.showcase h1').textContent()).toBe('Quillmere - 10 themes');
    expect(await page.locator('.showcase-grid figure').count()).toBe(themes.length);
    expect((await rootStyle(page)).theme).toBe('quillmere');
    expect(await page.locator('iframe').evaluateAll((frames) => frames.map((f) => f.getAttribute('src')))).toEqual(
      themes.map((t) => `?theme=${t.id}&demo=1`),
    );

    // each frame is scaled to its width over 1440; the first frames draw their own themes
    const scale = await page.evaluate(() => {
      const frame = document.querySelector('.frame') as HTMLElement;
      return { s: Number(frame.style.getPropertyValue('--s')), width: frame.clientWidth };
    });
    expect(scale.s).toBeCloseTo(scale.width / 1440, 3);
    for (const i of [0, 1]) {
      const frame = page.frames().find((f) => f.url().includes(`?theme=${themes[i].id}&`));
      await expect.poll(() => frame?.evaluate(() => document.documentElement.dataset.theme), { timeout: 30_000 }).toBe(themes[i].id);
      await frame!.waitForSelector('.app .score-host', { timeout: 30_000 });
    }
    // the page scrolls, unlike the editor's fixed frame
    expect(await page.evaluate(() => getComputedStyle(document.body).overflow)).toBe('auto');
    await harness.screenshot(page, 'showcase');
    expect(errors).toEqual([]);
  }, 120_000);

  it('keeps the desktop connection to the top window: the showcase frames never start it', async () => {
    const { page, errors } = await harness.newPage();
    await page.addInitScript(fakeDesktopBridge);
    const calls = () =>
      page.evaluate(() => (window as unknown as { bridgeCalls?: { frame: boolean; message: object }[] }).bridgeCalls ?? []);
    const connecting = (m: { cmd?: string; plugin?: string; op?: string }) =>
      m.cmd === 'startup_file' || (m.plugin === 'event' && m.op === 'listen') || m.plugin === 'window';

    // an editor in the top window does connect, through the stand-in
    await page.goto(harness.url('?demo=1'));
    await expect.poll(async () => (await calls()).some((c) => connecting(c.message as never)), { timeout: 30_000 }).toBe(true);

    await page.goto(harness.url('?showcase'));
    for (const id of [themes[0].id, themes[1].id]) {
      await expect.poll(() => page.frames().find((f) => f.url().includes(`?theme=${id}&`)) !== undefined, { timeout: 30_000 }).toBe(true);
      const frame = page.frames().find((f) => f.url().includes(`?theme=${id}&`))!;
      await frame.waitForSelector('.app .score-host', { timeout: 30_000 });
    }
    // the frames run as editors and talk to the program (their log lines), but never connect
    await expect.poll(async () => (await calls()).some((c) => c.frame), { timeout: 30_000 }).toBe(true);
    expect((await calls()).filter((c) => connecting(c.message as never))).toEqual([]);
    expect(errors).toEqual([]);
  }, 120_000);
});
