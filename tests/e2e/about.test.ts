// The About box in the desktop program: Help > About Quillmere opens it, and its two licence
// buttons hand the bundled licence files beside the executable to the system's handler.
import { join } from 'node:path';
import { existsSync, readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { missingTools, ORIGIN, programPath, suiteProgram, waitFor } from './program';

const missing = missingTools();
if (missing) console.warn(`skipping the about box suite: ${missing}`);

describe.skipIf(missing !== null)('the about box in the desktop program', () => {
  const suite = suiteProgram();
  const { desktop } = suite;

  it('opens the licence files from the resource folder with the system handler, staying open', async () => {
    const { browser } = suite.program;
    await browser.url(`${ORIGIN}/index.html?e2e&demo`);
    await waitFor('the menu bar', () => browser.execute(() => document.querySelectorAll('.menubar .menu-title').length > 0), 30_000);
    await (await browser.$('button.menu-title=Help')).click();
    await (await browser.$('//button[contains(@class,"menu-item")][span[@class="label" and text()="About Quillmere"]]')).click();
    await waitFor('the about box', () => browser.execute(() => document.querySelector('.about') !== null), 30_000);

    const handled = () => (existsSync(desktop.handled) ? readFileSync(desktop.handled, 'utf8').trim().split('\n') : []);
    await (await browser.$('//button[@class="link" and text()="License"]')).click();
    await waitFor('the licence', () => (handled().length >= 1 || undefined), 30_000);
    await (await browser.$('//button[@class="link" and text()="Third-party licenses"]')).click();
    const lines = await waitFor('the third-party licences', () => (handled().length >= 2 ? handled() : undefined), 30_000);
    const folder = join(programPath, '..');
    expect(lines).toEqual([join(folder, 'LICENSE.txt'), join(folder, 'THIRD-PARTY-LICENSES.txt')]);
    expect(await browser.execute(() => (window as any).__quillmere_test.uiStore.getState().dialog)).toBe('about');
  });
});
