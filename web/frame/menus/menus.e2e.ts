// The menu bar in a real browser: every menu with its rows and chords, one entry of each run by a
// click, the zoom keys redrawing the score, and the ways a menu closes.
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { boxOf, countRenders, editorQuery, openEditor, rendersFinished, setView } from '../../views/e2e/scorePage';
import { commandsById } from '../commands/registry';
import { browserUnavailable, startHarness, type PageHarness } from '../e2e/pageHarness';
import { shortcutLabel } from '../keymap';
import { menus } from './menus';

const unavailable = browserUnavailable();
if (unavailable) console.warn(`browser suite skipped: ${unavailable}`);

const test = (page: Page, expression: string) => page.evaluate(`(() => { const t = window.__quillmere_test; return ${expression}; })()`);
const status = (page: Page) => page.locator('.statusbar').innerText();
const openList = (page: Page) => page.locator('.menu.open .menu-list');

/** The open list's rows: "-" for a separator, else check, label and chord, and "(off)" when disabled. */
const rows = (page: Page) =>
  page.$$eval('.menu.open .menu-list > *', (els) =>
    els.map((el) => {
      if (el.tagName === 'HR') return '-';
      const part = (c: string) => el.querySelector(`.${c}`)?.textContent ?? '';
      return `${part('check')}|${part('label')}|${part('kbd')}${(el as HTMLButtonElement).disabled ? ' (off)' : ''}`;
    }),
  );

async function openMenu(page: Page, title: string): Promise<void> {
  const wasOpen = await page.locator('.menu.open .menu-title', { hasText: new RegExp(`^${title}$`) }).count();
  await page.locator('.menu-title', { hasText: new RegExp(`^${title}$`) }).click();
  // wait for the list to show or to go, whichever the press did
  if (wasOpen) await page.waitForSelector('.menu.open .menu-list', { state: 'detached' });
  else await page.waitForSelector(`.menu.open .menu-list`);
}

/** Opens the menu and clicks the row with this label; the menu is closed afterwards. */
async function choose(page: Page, title: string, label: string): Promise<void> {
  await openMenu(page, title);
  await page.locator('.menu.open .menu-item', { has: page.locator('.label', { hasText: new RegExp(`^${label}$`) }) }).click();
  expect(await openList(page).count()).toBe(0);
}

/** The row of this label in the menu, as `rows` gives it; the menu is closed again. */
async function row(page: Page, title: string, label: string): Promise<string | undefined> {
  await openMenu(page, title);
  const found = (await rows(page)).find((r) => r.split('|')[1] === label);
  await page.keyboard.press('Escape');
  return found;
}

const frets = (page: Page) =>
  test(page, `t.editor.score.tracks[0].staves[0].bars.flatMap((b) => b.voices[0].beats.flatMap((x) => x.notes.map((n) => n.fret)))`);

describe.skipIf(unavailable !== null)('the menu bar in a browser', () => {
  let harness: PageHarness;
  let page: Page;
  let errors: string[];

  beforeAll(async () => {
    harness = await startHarness();
  });
  afterAll(async () => harness?.close());

  beforeEach(async () => {
    ({ page, errors } = await harness.newPage());
    await openEditor(page, harness.url(editorQuery));
    // typed notes unheard: sound is not what these tests look at
    await test(page, `t.uiStore.getState().setPlayer({ playEdited: false })`);
  });

  it('opens every menu with its entries and their chords, and follows the pointer to the next title', async () => {
    expect(await page.locator('.menubar .brand').innerText()).toBe('Quillmere');
    expect(await page.locator('.menu-title').allInnerTexts()).toEqual(menus.map((m) => m.title));
    for (const menu of menus) {
      await openMenu(page, menu.title);
      const shown = (await rows(page)).map((r) => (r === '-' ? r : r.replace(/^[^|]*\|/, '').replace(/ \(off\)$/, '')));
      const expected = menu.items.map((id) => (id === '-' ? id : `${commandsById.get(id)!.label}|${shortcutLabel(id)}`));
      expect(shown, menu.title).toEqual(expected);
      // a second press on the title closes it
      await openMenu(page, menu.title);
      expect(await openList(page).count()).toBe(0);
    }
    expect(await row(page, 'Options', 'Preferences…')).toMatch(/^\|Preferences…\|F7/);
    expect(await row(page, 'Help', 'About Quillmere')).toMatch(/^\|About Quillmere\|/);

    await openMenu(page, 'File');
    await page.locator('.menu-title', { hasText: /^Edit$/ }).hover();
    expect(await page.locator('.menu.open .menu-title').innerText()).toBe('Edit');
    await page.keyboard.press('Escape');
    await page.locator('.menu-title', { hasText: /^Bar$/ }).hover();
    expect(await openList(page).count()).toBe(0);
    expect(errors).toEqual([]);
  });

  it('runs one entry of each menu by a click, its effect in the score or on the status line', async () => {
    await page.keyboard.press('Digit5');
    await expect.poll(() => frets(page)).toEqual([5]);

    await choose(page, 'Effects', 'Dead Note');
    expect(await test(page, `t.editor.score.tracks[0].staves[0].bars[0].voices[0].beats[0].notes[0].isDead`)).toBe(true);
    expect(await row(page, 'Effects', 'Dead Note')).toBe('✓|Dead Note|X');

    await choose(page, 'Edit', 'Select All');
    expect(await status(page)).toContain('Turn on selection in Options → Preferences → Editing.');
    await choose(page, 'Track', 'Delete Track');
    expect(await status(page)).toContain('A score needs at least one track.');
    await choose(page, 'Sound', 'Output: System MIDI Synthesizer');
    expect(await status(page)).toContain('Playing through MIDI needs the desktop app.');

    const beats = `t.editor.score.tracks[0].staves[0].bars[t.editor.cursor.bar].voices[0].beats.length`;
    const before = (await test(page, beats)) as number;
    await choose(page, 'Note', 'Insert a Beat');
    expect(await test(page, beats)).toBe(before + 1);

    const bars = (await test(page, `t.editor.score.masterBars.length`)) as number;
    await countRenders(page);
    await choose(page, 'Bar', 'Insert Bar');
    await rendersFinished(page);
    expect(await test(page, `t.editor.score.masterBars.length`)).toBe(bars + 1);

    await choose(page, 'Markers', 'Marker…');
    await countRenders(page);
    await page.getByLabel('Name').fill('Intro');
    await page.getByLabel('Name').press('Enter');
    await rendersFinished(page);
    expect(await page.locator('.score-at').textContent()).toContain('Intro');

    await choose(page, 'Tools', 'Transpose…');
    await page.getByLabel('Semitones (−24…24)').fill('2');
    await page.getByRole('button', { name: 'OK' }).click();
    await expect.poll(() => frets(page)).toEqual([7]);

    await countRenders(page);
    await choose(page, 'View', 'Standard Notation');
    await rendersFinished(page);
    expect(await test(page, `t.uiStore.getState().view.standardNotation`)).toBe(false);
    expect(await row(page, 'View', 'Standard Notation')).toBe('|Standard Notation|');

    await choose(page, 'File', 'Save');
    await expect.poll(() => status(page)).toContain('Saved ');

    // Preferences and the shortcuts are dialogs of their own; while the program lacks one its row
    // is off and its chord says so
    for (const [title, label, chord, dialog] of [['Options', 'Preferences…', 'F7', 'preferences'], ['Help', 'Keyboard Shortcuts', 'F1', 'shortcuts']]) {
      const shown = (await row(page, title, label))!;
      if (shown.endsWith(' (off)')) {
        await page.keyboard.press(chord);
        expect(await status(page)).toContain(`“${label.replace('…', '')}” is not available in this version.`);
        expect(await test(page, `t.uiStore.getState().dialog`)).toBeNull();
      } else {
        await choose(page, title, label);
        expect(await test(page, `t.uiStore.getState().dialog`)).toBe(dialog);
        await page.keyboard.press('Escape');
      }
    }
    expect(errors).toEqual([]);
  });

  it('Ctrl+= and Ctrl+- change the zoom and the score redraws at the new size', async () => {
    const size = async () => (await boxOf(page, '.score-host .edit-cursor'))!.h;
    const at1 = await size();
    await countRenders(page);
    await page.keyboard.press('Control+Equal');
    await rendersFinished(page);
    expect(await test(page, `t.uiStore.getState().view.zoom`)).toBe(1.1);
    await expect.poll(size).toBeGreaterThan(at1 * 1.05);
    await countRenders(page);
    await page.keyboard.press('Control+Minus');
    await page.keyboard.press('Control+Minus');
    await rendersFinished(page);
    expect(await test(page, `t.uiStore.getState().view.zoom`)).toBe(0.9);
    await expect.poll(size).toBeLessThan(at1 * 0.95);
    expect(errors).toEqual([]);
  });

  it('closes on Escape and on a press outside, and the press still moves the cursor', async () => {
    await page.keyboard.press('Digit3');
    await page.keyboard.press('ArrowRight');
    await openMenu(page, 'Bar');
    // the brand and the bar's empty part leave it open
    await page.locator('.menubar .brand').click();
    const bar = (await boxOf(page, '.menubar'))!;
    await page.mouse.click(bar.x + bar.w - 20, bar.y + bar.h / 2);
    expect(await openList(page).count()).toBe(1);
    await page.keyboard.press('Escape');
    expect(await openList(page).count()).toBe(0);

    await openMenu(page, 'Note');
    const note = (await page.$$eval('.score-at text', (els) => {
      const r = els.find((e) => e.textContent === '3')!.getBoundingClientRect();
      return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
    }))!;
    await page.mouse.click(note.x, note.y);
    expect(await openList(page).count()).toBe(0);
    expect(await test(page, `t.editor.cursor.beat`)).toBe(0);
    expect(errors).toEqual([]);
  });

  it('draws an open menu in two themes', async () => {
    for (const theme of ['quillmere', 'bubble']) {
      await setView(page, { theme });
      await page.keyboard.press('Digit5');
      await openMenu(page, 'Effects');
      await page.locator('.menu.open .menu-item').nth(2).hover();
      await harness.screenshot(page, `menu-${theme}`);
      await page.keyboard.press('Escape');
    }
  });
});
