// The note effect dialogs, preferences, shortcuts and about box in a real browser: bends and
// harmonics set through their dialogs are in the saved GP7 file, preferences survive a reload,
// the shortcuts list follows the stored key map, and the licence buttons open the served texts.
import { mkdtempSync, readFileSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import * as alphaTab from '@coderline/alphatab';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { engineSettings } from '../../../document/engine';
import { openScoreBytes } from '../../../document/io/formats';
import { relinkScore } from '../../../document/model';
import { scoreOf } from '../../../document/testkit';
import { browserUnavailable, distDir, startHarness, type PageHarness } from '../../../frame/e2e/pageHarness';
import { themes } from '../../../frame/themes';
import { bendStart, harmonicStart } from '../noteEffects';

const unavailable = browserUnavailable();
if (unavailable) console.warn(`browser suite skipped: ${unavailable}`);

// bar n holds one whole note at fret 5 on string 2
function fixtureBytes(bars: number): number[] {
  const score = scoreOf(Array.from({ length: bars }, () => ['1 5s2']));
  relinkScore(score);
  return [...new alphaTab.exporter.Gp7Exporter().export(score, engineSettings)];
}

type TestWindow = { __quillmere_test: any };
const hook = (page: Page, body: string) => page.evaluate(`(() => { const t = window.__quillmere_test; ${body} })()`);
const wait = { timeout: 30_000 };

describe.skipIf(unavailable !== null)('effect, preference, shortcut and about dialogs in a browser', () => {
  let harness: PageHarness;
  let page: Page;
  let errors: string[];
  const folder = mkdtempSync(join(tmpdir(), 'quillmere-fxdialogs-'));

  const ui = (expr: string) => hook(page, `const s = t.uiStore.getState(); return ${expr};`);
  const open = async (data: number[]) => {
    await page.evaluate(
      (bytes) => {
        const t = (window as unknown as TestWindow).__quillmere_test;
        t.uiStore.getState().openDialog(null);
        t.files.openLoaded({ name: 'fx.gp', path: null, data: new Uint8Array(bytes) });
      },
      data,
    );
    await expect.poll(() => hook(page, 'return t.editor.score.masterBars.length'), wait).toBe(data === fixture ? 12 : 1);
  };
  const fixture = fixtureBytes(12);

  async function load(query = '?e2e&demo') {
    await page.goto(harness.url(query));
    await page.waitForSelector('#root .app', wait);
    await page.evaluate(() => (window as unknown as TestWindow).__quillmere_test.uiStore.getState().setPlayer({ playEdited: false }));
  }

  beforeAll(async () => {
    harness = await startHarness();
    ({ page, errors } = await harness.newPage());
    await load();
  });
  afterAll(async () => harness?.close());
  // a test that failed inside a dialog leaves it open
  beforeEach(() => hook(page, 't.uiStore.getState().openDialog(null)'));

  /** Puts the cursor on bar `bar`'s note and opens a dialog with its chord. */
  async function onNote(bar: number, chord: string) {
    await hook(page, `t.editor.gotoTrack(0); t.editor.gotoBar(${bar}); t.editor.setCursor({ ...t.editor.cursor, beat: 0, string: 2 });`);
    await page.keyboard.press(chord);
    await page.waitForSelector('.modal-back .modal', wait);
  }
  /** The control of the dialog row whose label reads `label`. */
  const field = (label: string) =>
    page.locator('.modal label.field').filter({ has: page.locator(`xpath=./span[normalize-space(.)="${label}"]`) }).locator('select, input');
  const select = (label: string, value: string) => field(label).selectOption(value);
  const tab = (name: string) => page.locator('.modal .tabs').getByRole('button', { name }).click();
  const ok = () => page.getByRole('button', { name: 'OK' }).click();

  it('sets every bend shape and harmonic kind through the dialogs, and the saved GP7 reads back the same', async () => {
    await open(fixture);
    // [bar, type, amount, second]
    const bends: [number, string, number, number?][] = [
      [0, 'bend', 4], [1, 'bendRelease', 2], [2, 'bendReleaseBend', 4], [3, 'prebend', 3],
      [4, 'prebendRelease', 6], [5, 'prebendBend', 6, 12],
    ];
    for (const [bar, type, amount, second] of bends) {
      await onNote(bar, 'Shift+KeyB');
      expect(await page.locator('.modal h2').innerText()).toBe('Bend');
      await select('Type', type);
      await select(type.startsWith('prebend') ? 'Pre-bend (tones)' : 'Bend (tones)', String(amount));
      if (second !== undefined) await select('Then bend to (tones)', String(second));
      expect(await page.getByRole('img', { name: 'Bend curve' }).count()).toBe(1);
      await ok();
      expect(await ui('s.dialog')).toBe(null);
    }
    // [bar, kind, offset]
    const harmonics: [number, string, number][] = [
      [6, 'natural', 12], [7, 'artificial', 3], [8, 'tap', 19], [9, 'pinch', 12], [10, 'semi', 12], [11, 'none', 12],
    ];
    for (const [bar, kind, offset] of harmonics) {
      await onNote(bar, 'Shift+KeyH');
      expect(await page.locator('.modal h2').innerText()).toBe('Harmonics - fret 5');
      await page.locator(`.radio-list input[name="harmonic"]`).nth(['none', 'natural', 'artificial', 'tap', 'pinch', 'semi'].indexOf(kind)).check();
      if (kind === 'artificial') await select('Node at fret +', String(offset));
      if (kind === 'tap') {
        const entries = await field('Tapped at fret +').locator('option').allInnerTexts();
        expect(entries).toEqual(['12 (17)', '7 (12)', '5 (10)', '19 (24)', '24 (29)', '4 (9)', '9 (14)', '3 (8)']);
        await select('Tapped at fret +', String(offset));
      }
      await ok();
    }

    const download = page.waitForEvent('download', { timeout: 60_000 });
    await page.keyboard.press('Control+KeyS');
    const file = join(folder, 'fx.gp');
    await (await download).saveAs(file);
    const back = openScoreBytes('fx.gp', new Uint8Array(readFileSync(file)));
    const note = (bar: number) => back.tracks[0].staves[0].bars[bar].voices[0].beats[0].notes[0];
    for (const [bar, type, amount, second] of bends)
      expect(bendStart(note(bar)), type).toMatchObject({ type, amount, ...(second ? { second } : {}) });
    for (const [bar, kind, offset] of harmonics.slice(0, -1)) expect(harmonicStart(note(bar)), kind).toEqual({ kind, offset });
    expect(note(11).isHarmonic).toBe(false);
    expect(note(2).bendPoints!.length).toBe(7);
    expect(errors).toEqual([]);
  });

  it('says so and refuses OK when the note goes while the dialog is open; Escape gets back to the score', async () => {
    await open(fixture);
    for (const chord of ['Shift+KeyB', 'Shift+KeyH']) {
      await onNote(0, chord);
      await hook(page, `t.runCommand('note.deleteNote')`);
      await page.getByText('There is no note under the cursor any more.').waitFor(wait);
      expect(await page.getByRole('button', { name: 'OK' }).isDisabled()).toBe(true);
      await page.keyboard.press('Escape');
      expect(await ui('s.dialog')).toBe(null);
      await page.keyboard.press('Control+KeyZ');
    }
    await page.keyboard.press('Digit7');
    await expect.poll(() => hook(page, 'return t.editor.score.tracks[0].staves[0].bars[0].voices[0].beats[0].notes.map((n) => n.fret)'), wait).toContain(7);
    expect(errors).toEqual([]);
  });

  it('changes what each preference tab names, keeping view settings and dropping player switches at a reload', async () => {
    await page.keyboard.press('F7');
    await page.waitForSelector('.modal .tabs', wait);
    expect(await page.locator('.modal .tab.on').innerText()).toBe('Appearance');
    expect(await page.locator('.theme-card b').allInnerTexts()).toEqual(themes.map((t) => t.name));
    await page.locator('.theme-card', { hasText: 'Glacier Glass' }).first().click();
    expect(await ui('s.view.theme')).toBe('glacier');
    await page.locator('.tint[title="Rose"]').click();
    expect(await ui('s.view.glassTint')).toBe('#4a1d3a');
    await expect
      .poll(() => page.locator('.theme-card iframe[title="Glacier Glass"]').getAttribute('src'), wait)
      .toMatch(/\?preview=glacier&tint=%234a1d3a$/);
    // a dragged picker: forty colours in one go reload the glacier preview a few times at most
    const reloads = await page.evaluate(async () => {
      const frame = document.querySelector('.theme-card iframe[title="Glacier Glass"]')!;
      const input = document.querySelector<HTMLInputElement>('.tint.custom input')!;
      let changes = 0;
      const start = performance.now();
      new MutationObserver((m) => (changes += m.length)).observe(frame, { attributes: true, attributeFilter: ['src'] });
      for (let i = 0; i < 40; i++) {
        input.value = `#10${(0x20 + i).toString(16)}40`;
        input.dispatchEvent(new Event('input', { bubbles: true }));
        await new Promise((r) => setTimeout(r, 10));
      }
      const elapsed = performance.now() - start;
      await new Promise((r) => setTimeout(r, 1000));
      return { changes, elapsed, src: frame.getAttribute('src') };
    });
    expect(reloads.src).toMatch(/&tint=%23104740$/);
    // one reload per quarter second of dragging, and the last colour after it
    expect(reloads.changes).toBeLessThanOrEqual(Math.ceil(reloads.elapsed / 250) + 1);
    expect(reloads.changes).toBeLessThan(40);
    expect(await ui('s.view.glassTint')).toBe('#104740');
    await page.locator('.tint.custom input').fill('#123456');
    expect(await ui('s.view.glassTint')).toBe('#123456');
    expect(await page.locator('.tint.sel').count()).toBe(0);
    await page.locator('.tint[title="Ice"]').click();
    expect(await ui('s.view.glassTint')).toBe(null);
    await expect.poll(() => page.locator('.theme-card iframe[title="Glacier Glass"]').getAttribute('src'), wait).toMatch(/\?preview=glacier$/);
    await page.locator('.tint[title="Mint"]').click();

    await tab('Sound');
    expect(await field('Output').locator('option').allInnerTexts()).toEqual(['Built-in synthesizer (SoundFont)']);
    for (const label of ['Metronome', 'Count down before playing', 'Play looped', 'Playback during editing'])
      await page.locator('.modal').getByLabel(label).click();
    await page.locator('.modal').getByLabel('During playback, a click on a bar in the track overview plays from that bar').click();
    expect(await ui('[s.player.metronome, s.player.countIn, s.player.looping, s.player.playEdited, s.view.overviewClickPlays]')).toEqual([
      true, true, true, true, false,
    ]);

    await tab('Display');
    await page.locator('.modal').getByLabel('Standard notation').click();
    await page.locator('.modal').getByLabel('Multitrack view').click();
    await select('Scrolling', 'horizontal');
    await field('Zoom').fill('2');
    expect(await page.locator('.zoom-text').innerText()).toBe('200%');
    await field('Zoom').fill('0.5');
    expect(await page.locator('.zoom-text').innerText()).toBe('50%');
    await field('Zoom').fill('1.3');

    await tab('Editing');
    await hook(page, 't.editor.selectAll?.()');
    await page.locator('.modal').getByLabel('Select notes and beats across bars').click();
    expect(await ui('s.view.selection')).toBe(true);
    expect(await page.locator('.modal .hint').first().innerText()).toContain('Ctrl+A to select the whole track');

    // closed on another tab, it opens on Appearance again
    await page.keyboard.press('Escape');
    await page.keyboard.press('F7');
    expect(await page.locator('.modal .tab.on').innerText()).toBe('Appearance');
    await page.keyboard.press('Escape');

    await load();
    const after = await ui(`({ v: s.view, p: s.player })`);
    expect(after).toMatchObject({
      v: { theme: 'glacier', glassTint: '#0f3b35', overviewClickPlays: false, standardNotation: false, multitrack: true, layout: 'horizontal', zoom: 1.3, selection: true },
      p: { metronome: false, countIn: false, looping: false },
    });
    expect(await page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue('--panel-solid'))).not.toBe('');
    await hook(page, `t.uiStore.getState().setView({ theme: 'quillmere', glassTint: null, standardNotation: true, multitrack: false, layout: 'page', zoom: 1, selection: false, overviewClickPlays: true })`);
    expect(errors).toEqual([]);
  });

  it('loads the theme cards\' previews without the editor, its notation engine or the desktop connection', async () => {
    const fresh = await harness.newPage();
    // a stand-in for the desktop program's bridge in every frame, noting each call in the top window
    await fresh.page.addInitScript(() => {
      const top = window.top as unknown as { bridgeCalls?: boolean[] };
      const inFrame = window !== window.top;
      (window as unknown as { webkit: object }).webkit = {
        messageHandlers: { quillmere: { postMessage: async () => ((top.bridgeCalls ??= []).push(inFrame), 'null') } },
      };
    });
    const frameScripts: string[] = [];
    fresh.page.on('request', (r) => {
      if (r.frame() !== fresh.page.mainFrame() && r.resourceType() === 'script') frameScripts.push(r.url());
    });
    await fresh.page.goto(harness.url('?e2e&demo'));
    await fresh.page.waitForSelector('#root .app', wait);
    await fresh.page.evaluate(() => (window as unknown as TestWindow).__quillmere_test.uiStore.getState().openDialog('preferences'));
    const previews = () => Promise.all(fresh.page.frames().slice(1).map((f) => f.locator('.app.preview').count().catch(() => 0)));
    await expect.poll(async () => (await previews()).filter((n) => n === 1).length, wait).toBe(themes.length);
    // the frames run a small drawing: not the editor's code, which carries the notation engine
    const scriptBytes = [...new Set(frameScripts)].map((u) => statSync(join(distDir, new URL(u).pathname)).size);
    expect(scriptBytes.length).toBeGreaterThan(0);
    expect(scriptBytes.reduce((a, b) => a + b, 0)).toBeLessThan(200_000);
    expect(await fresh.page.evaluate(() => (window as unknown as { bridgeCalls?: boolean[] }).bridgeCalls ?? [])).not.toContain(true);
    expect(fresh.errors).toEqual([]);
    await fresh.page.context().close();
  });

  it('lists every shortcut row of the key map, and a stored rebinding shows and runs after a reload', async () => {
    await page.keyboard.press('F1');
    await page.waitForSelector('.shortcut-groups', wait);
    expect(await page.locator('.shortcut-groups h3').allInnerTexts()).toEqual(['EDITION', 'EFFECTS', 'NAVIGATION', 'SOUND', 'MISC.']);
    expect(await page.locator('.shortcut').count()).toBe(72);
    const row = (label: string) => page.locator('.shortcut', { has: page.getByText(label, { exact: true }) }).locator('.kbd').innerText();
    expect(await row('Redo')).toBe('Ctrl+Y  Ctrl+Shift+Z');
    expect(await row('Keyboard Shortcuts')).toBe('F1  Shift+/');
    await page.keyboard.press('Escape');

    await page.evaluate(() => localStorage.setItem('quillmere.keymap', JSON.stringify({ 'fx.bendDialog': ['Alt+KeyB'] })));
    await load();
    await page.keyboard.press('F1');
    await page.waitForSelector('.shortcut-groups', wait);
    expect(await row('Bend…')).toBe('Alt+B');
    await page.keyboard.press('Escape');
    await open(fixture);
    await onNote(0, 'Alt+KeyB');
    expect(await page.locator('.modal h2').innerText()).toBe('Bend');
    await page.keyboard.press('Escape');
    await page.evaluate(() => localStorage.removeItem('quillmere.keymap'));
    expect(errors).toEqual([]);
  });

  it('shows the about box with the logo for the theme; the licence buttons open the served licence texts', async () => {
    await load();
    await hook(page, `t.uiStore.getState().openDialog('about')`);
    await page.waitForSelector('.about', wait);
    expect(await page.locator('.about-logo').getAttribute('data-variant')).toBe('light');
    await hook(page, `t.uiStore.getState().setView({ theme: 'ink' })`);
    await expect.poll(() => page.locator('.about-logo').getAttribute('data-variant'), wait).toBe('dark');
    for (const [button, file, text] of [
      ['License', 'LICENSE.txt', 'MIT'],
      ['Third-party licenses', 'THIRD-PARTY-LICENSES.txt', 'alphaTab'],
    ]) {
      const opened = page.context().waitForEvent('page');
      await page.getByRole('button', { name: button, exact: true }).click();
      const tab = await opened;
      await tab.waitForLoadState();
      expect(new URL(tab.url()).pathname).toBe(`/${file}`);
      expect(await tab.locator('body').innerText()).toContain(text);
      await tab.close();
    }
    expect(await ui('s.dialog')).toBe('about');
    await page.keyboard.press('Escape');
    await hook(page, `t.uiStore.getState().setView({ theme: 'quillmere' })`);
    expect(errors).toEqual([]);
  });
});
