import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { formatChord, defaultKeymap } from '../keymap';
import { tooltipDelay } from '../tooltip';
import { browserUnavailable, startHarness, type PageHarness } from './pageHarness';

const unavailable = browserUnavailable();
if (unavailable) console.warn(`browser suite skipped: ${unavailable}`);

// The tool bar writes its controls' tips and chords; here two stand-in controls carry them.
const playChord = formatChord(defaultKeymap['sound.playStop'][0], false);

/** Puts a tool bar with two tipped buttons first in the workspace, and a tipped button at the window's bottom. */
async function addControls(page: Page, chord: string): Promise<void> {
  await page.evaluate((kbd) => {
    const bar = document.createElement('div');
    bar.className = 'toolbar';
    bar.innerHTML =
      `<div class="group"><button class="tb" id="play" data-tip="Play" data-kbd="${kbd}"><span class="icon">▶</span> Play</button>` +
      '<button class="tb" id="loop" data-tip="Loop" data-kbd="">Loop</button></div>';
    document.querySelector('.workspace')!.prepend(bar);
    const low = document.createElement('button');
    low.id = 'low';
    low.dataset.tip = 'Low';
    low.textContent = 'Low';
    low.style.cssText = 'position:fixed;left:600px;bottom:4px;z-index:5000';
    document.body.append(low);
    // when each tip appeared, and when the pointer came onto a control
    const w = window as unknown as { tipShownAt: number[]; hoverAt: number };
    w.tipShownAt = [];
    let was: Element | null = null;
    new MutationObserver(() => {
      const now = document.querySelector('.tooltip');
      if (now && now !== was) w.tipShownAt.push(performance.now());
      was = now;
    }).observe(document.body, { childList: true, subtree: true });
    window.addEventListener('pointerover', (e) => (w.hoverAt = e.timeStamp), true);
  }, chord);
}

const tip = (page: Page) =>
  page.evaluate(() => {
    const el = document.querySelector('.tooltip') as HTMLElement | null;
    if (!el) return null;
    const r = el.getBoundingClientRect();
    return {
      side: [...el.classList].find((c) => c !== 'tooltip'),
      text: el.firstChild?.textContent,
      kbd: el.querySelector('kbd')?.textContent ?? null,
      box: { left: r.left, top: r.top, right: r.right, bottom: r.bottom, cx: r.left + r.width / 2, cy: r.top + r.height / 2 },
    };
  });

const boxOf = (page: Page, selector: string) =>
  page.evaluate((sel) => {
    const r = document.querySelector(sel)!.getBoundingClientRect();
    return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, cx: r.left + r.width / 2, cy: r.top + r.height / 2 };
  }, selector);

/** From the pointer's last arrival on an element to the newest tip's appearance, in milliseconds. */
const restedFor = (page: Page) =>
  page.evaluate(() => {
    const w = window as unknown as { tipShownAt: number[]; hoverAt: number };
    return w.tipShownAt[w.tipShownAt.length - 1] - w.hoverAt;
  });

async function hoverAndWait(page: Page, selector: string) {
  const b = await boxOf(page, selector);
  await page.mouse.move(b.cx, b.cy);
  await page.waitForSelector('.tooltip');
  return b;
}

describe.skipIf(unavailable !== null)('tooltips in a browser', () => {
  let harness: PageHarness;
  beforeAll(async () => {
    harness = await startHarness();
  });
  afterAll(async () => harness?.close());

  it('show the control’s name and chord after the delay, stand by the control, and never take a click', async () => {
    const { page, errors } = await harness.newPage();
    await page.goto(harness.url('?demo=1'));
    await page.waitForSelector('#root .app .workspace');
    await addControls(page, playChord);

    const play = await hoverAndWait(page, '#play');
    expect(await restedFor(page)).toBeGreaterThanOrEqual(tooltipDelay - 1);
    const shown = (await tip(page))!;
    expect(shown).toMatchObject({ side: 'below', text: 'Play', kbd: playChord });
    expect(shown.box.top).toBeCloseTo(play.bottom + 8, 0);
    expect(shown.box.cx).toBeCloseTo(play.cx, 0);

    // moving onto the button's icon keeps the tip; the tip lets the pointer through to what lies under it
    const icon = await boxOf(page, '#play .icon');
    await page.mouse.move(icon.cx, icon.cy);
    expect(await tip(page)).not.toBeNull();
    const under = await page.evaluate(([x, y]) => document.elementFromPoint(x, y)?.closest('.tooltip') ?? null, [shown.box.cx, shown.box.cy]);
    expect(under).toBeNull();

    // a press hides it; the next control's tip comes only after its own delay, without a chord box
    await page.mouse.down();
    expect(await tip(page)).toBeNull();
    await page.mouse.up();
    const loop = await boxOf(page, '#loop');
    await page.mouse.move(loop.cx, loop.cy);
    await page.waitForSelector('.tooltip');
    expect(await restedFor(page)).toBeGreaterThanOrEqual(tooltipDelay - 1);
    expect(await tip(page)).toMatchObject({ text: 'Loop', kbd: null });

    // a key press hides it
    await page.keyboard.press('Shift');
    expect(await tip(page)).toBeNull();

    // a control close to the window's bottom edge gets its tip above it
    const low = await hoverAndWait(page, '#low');
    const above = (await tip(page))!;
    expect(above.side).toBe('above');
    expect(above.box.bottom).toBeCloseTo(low.top - 8, 0);
    expect(errors).toEqual([]);
  });

  it('stand to the right of a tool bar on the left', async () => {
    const { page, errors } = await harness.newPage();
    await page.goto(harness.url('?demo=1&theme=ink'));
    await page.waitForSelector('#root .app .workspace');
    await addControls(page, playChord);
    const play = await hoverAndWait(page, '#play');
    const shown = (await tip(page))!;
    expect(shown.side).toBe('right');
    expect(shown.box.left).toBeCloseTo(play.right + 8, 0);
    expect(shown.box.cy).toBeCloseTo(play.cy, 0);
    expect(errors).toEqual([]);
  });
});
