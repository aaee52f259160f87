import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { styleVariables, themeById } from '../applyTheme';
import { themes } from '../themes';
import { browserUnavailable, startHarness, type PageHarness } from './pageHarness';

const unavailable = browserUnavailable();
if (unavailable) console.warn(`browser suite skipped: ${unavailable}`);

/** The style variables and the theme attribute on the page's root element. */
const appliedTheme = (page: Page) =>
  page.evaluate(() => {
    const root = document.documentElement;
    const vars: Record<string, string> = {};
    for (let i = 0; i < root.style.length; i++) {
      const name = root.style[i];
      if (name.startsWith('--')) vars[name] = root.style.getPropertyValue(name).trim();
    }
    return { id: root.dataset.theme, vars };
  });

const expectedVars = (id: string) => Object.fromEntries(styleVariables(themeById(id)));

describe.skipIf(unavailable !== null)('the page in a browser', () => {
  let harness: PageHarness;
  beforeAll(async () => {
    harness = await startHarness();
  });
  afterAll(async () => harness?.close());

  async function openWithStoredTheme(theme: string, query = '') {
    const { page, errors } = await harness.newPage();
    await page.addInitScript((t) => localStorage.setItem('quillmere.view', JSON.stringify({ theme: t })), theme);
    await page.goto(harness.url(query));
    await page.waitForSelector('#root .app');
    return { page, errors };
  }

  it('opens the editor in browser mode with the stored theme on the root element', async () => {
    const { page, errors } = await openWithStoredTheme('ink');
    expect(await appliedTheme(page)).toEqual({ id: 'ink', vars: expectedVars('ink') });
    expect(errors).toEqual([]);
  });

  it('lets the address theme win over the stored one', async () => {
    const { page } = await openWithStoredTheme('ink', '?theme=neon');
    expect(await appliedTheme(page)).toEqual({ id: 'neon', vars: expectedVars('neon') });
  });

  it('shows every theme, with a screenshot of each', async () => {
    const { page } = await harness.newPage();
    for (const { id } of themes) {
      await page.goto(harness.url(`?theme=${id}&demo=1`));
      await page.waitForSelector('#root .app');
      expect((await appliedTheme(page)).id).toBe(id);
      await harness.screenshot(page, `theme-${id}`);
    }
  }, 60_000);
});
