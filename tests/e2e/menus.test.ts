// The menu bar in the desktop program: it stands above the score, and File > Open… reaches the
// system's file dialog through the same command as Ctrl+O.
import { describe, expect, it } from 'vitest';
import { closeWindow, missingTools, ORIGIN, suiteProgram, topLevelWindow, waitFor } from './program';

const missing = missingTools();
if (missing) console.warn(`skipping the menu bar suite: ${missing}`);

describe.skipIf(missing !== null)('the menu bar in the desktop program', () => {
  const suite = suiteProgram();
  const { desktop } = suite;

  it('shows the menus, and File > Open… opens the file dialog', async () => {
    const { browser } = suite.program;
    await browser.url(`${ORIGIN}/index.html?e2e&demo`);
    await waitFor('the menu bar', () => browser.execute(() => document.querySelectorAll('.menubar .menu-title').length === 12), 30_000);
    const titles = await browser.execute(() => [...document.querySelectorAll('.menu-title')].map((e) => e.textContent));
    expect(titles).toEqual(['File', 'Edit', 'Track', 'Bar', 'Note', 'Effects', 'Markers', 'Sound', 'View', 'Tools', 'Options', 'Help']);

    expect(topLevelWindow(desktop.display, 'Open File')).toBeUndefined();
    await (await browser.$('button.menu-title=File')).click();
    const item = await browser.$('//button[contains(@class,"menu-item")][span[@class="label" and text()="Open…"]]');
    expect(await item.$('.kbd').getText()).toBe('Ctrl+O');
    await item.click();
    const dialog = await waitFor('the file dialog', () => topLevelWindow(desktop.display, 'Open File'), 30_000);
    expect(await browser.execute(() => document.querySelectorAll('.menu-list').length)).toBe(0);
    closeWindow(desktop.display, dialog.id);
    await waitFor('the dialog to close', () => topLevelWindow(desktop.display, 'Open File') === undefined || undefined);
    // cancelled: the document and the page are as they were
    expect(await browser.execute(() => (window as any).__quillmere_test.uiStore.getState().fileName)).toBe('Untitled');
  });
});
