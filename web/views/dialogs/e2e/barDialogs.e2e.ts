// The bar dialogs in a real browser: each opens from its command, refuses bad numbers, and its OK
// changes the score as the saved GP7 file shows. The fixture has eight 4/4 bars on a guitar and a
// bass; bar n holds one whole note at fret n - 1 on the low string of each.
import { mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import * as alphaTab from '@coderline/alphatab';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { engineSettings } from '../../../document/engine';
import { relinkScore } from '../../../document/model';
import { addTrackAt } from '../../../document/ops/tracks';
import { at, perform, scoreOf, setBeats } from '../../../document/testkit';
import { browserUnavailable, startHarness, type PageHarness } from '../../../frame/e2e/pageHarness';

const unavailable = browserUnavailable();
if (unavailable) console.warn(`browser suite skipped: ${unavailable}`);

function fixtureBytes(): number[] {
  const score = scoreOf(Array.from({ length: 8 }, (_, i) => [`1 ${i}s1`]));
  score.tracks[0].name = 'Guitar';
  perform(score, at(0, 0), addTrackAt({ name: 'Bass', tuning: [43, 38, 33, 28] }, 1));
  for (let i = 0; i < 8; i++) setBeats(score, 1, i, [`1 ${i}s1`]);
  relinkScore(score);
  return [...new alphaTab.exporter.Gp7Exporter().export(score, engineSettings)];
}

/** What the saved file holds, bar by bar: signature, key, endings, and each track's frets. */
function barsInFile(path: string) {
  const score = alphaTab.importer.ScoreLoader.loadScoreFromBytes(new Uint8Array(readFileSync(path)), new alphaTab.Settings());
  return score.masterBars.map((m, i) => ({
    time: `${m.timeSignatureNumerator}/${m.timeSignatureDenominator}`,
    keys: score.tracks.map((t) => `${t.staves[0].bars[i].keySignature}${t.staves[0].bars[i].keySignatureType === 1 ? 'm' : ''}`),
    endings: m.alternateEndings,
    frets: score.tracks.map((t) =>
      t.staves[0].bars[i].voices[0].beats.flatMap((b) => (b.notes.length === 0 ? ['_'] : b.notes.map((n) => String(n.fret)))).join(' '),
    ),
  }));
}

type TestWindow = { __quillmere_test: any };
const hook = (page: Page, body: string) => page.evaluate(`(() => { const t = window.__quillmere_test; ${body} })()`);

describe.skipIf(unavailable !== null)('the bar dialogs in a browser', () => {
  let harness: PageHarness;
  let page: Page;
  let errors: string[];
  let alerts: string[];
  const folder = mkdtempSync(join(tmpdir(), 'quillmere-bars-'));
  let saves = 0;
  const fixture = fixtureBytes();

  /** Saves as the user does and reads the file back. */
  async function saved() {
    const download = page.waitForEvent('download', { timeout: 60_000 });
    await page.keyboard.press('Control+KeyS');
    const file = join(folder, `bars-${++saves}.gp`);
    await (await download).saveAs(file);
    return barsInFile(file);
  }

  const state = () =>
    page.evaluate(() => {
      const t = (window as unknown as TestWindow).__quillmere_test;
      const s = t.uiStore.getState();
      return {
        dialog: s.dialog as string | null,
        message: s.message as string,
        cursor: { ...t.editor.cursor },
        bars: t.editor.score.masterBars.length as number,
        clip: t.editor.clip && { from: t.editor.clip.from, to: t.editor.clip.to, track: t.editor.clip.track },
        focused: document.activeElement?.closest('.field')?.querySelector('span')?.textContent ??
          (document.activeElement as HTMLElement | null)?.textContent ?? null,
      };
    });

  const command = (id: string) => hook(page, `t.runCommand(${JSON.stringify(id)})`);
  const gotoBar = (bar: number, track = 0) =>
    hook(page, `t.editor.gotoTrack(${track}); t.editor.gotoBar(${bar});`);
  const title = () => page.locator('.modal h2').innerText();
  const wait = { timeout: 15_000 };
  const ok = () => page.getByRole('button', { name: 'OK' }).click();

  /** Fills the number box and presses Enter: true when the dialog took it and closed. */
  async function enter(label: string, value: string): Promise<boolean> {
    const box = page.getByLabel(label);
    await box.fill(value);
    await box.press('Enter');
    return (await state()).dialog === null;
  }

  beforeAll(async () => {
    harness = await startHarness();
    ({ page, errors } = await harness.newPage());
    alerts = [];
    page.on('dialog', (d) => {
      alerts.push(d.message());
      void d.dismiss();
    });
    await page.goto(harness.url('?e2e&demo'));
    await page.waitForSelector('#root .app');
    await page.evaluate(() => (window as unknown as TestWindow).__quillmere_test.uiStore.getState().setPlayer({ playEdited: false }));
  });
  afterAll(async () => harness?.close());

  beforeEach(async () => {
    await page.evaluate(
      (data) => {
        const t = (window as unknown as TestWindow).__quillmere_test;
        t.uiStore.getState().openDialog(null); // a test that failed inside a dialog leaves it open
        t.files.openLoaded({ name: 'bars.gp', path: null, data: new Uint8Array(data) });
      },
      fixture,
    );
    await expect.poll(async () => (await state()).bars, { timeout: 30_000 }).toBe(8);
  });

  it('copy with Ctrl+C and no selection, refusing bar numbers outside the score; Escape leaves the keys working', async () => {
    await gotoBar(3);
    await page.keyboard.press('Control+KeyC');
    await page.waitForSelector('.modal-back .modal');
    expect(await title()).toBe('Copy Bars');
    expect(await state()).toMatchObject({ dialog: 'copyBars', focused: 'From bar' });
    expect(await page.getByLabel('From bar').inputValue()).toBe('4');
    expect(await page.getByLabel('To bar').inputValue()).toBe('4');
    expect(await page.getByLabel('Tracks').inputValue()).toBe('all');

    await page.keyboard.press('Escape');
    expect(await state()).toMatchObject({ dialog: null, clip: null });
    await page.keyboard.press('Digit9');
    await expect.poll(() => hook(page, 'return t.editor.score.tracks[0].staves[0].bars[3].voices[0].beats[0].notes.map((n) => n.fret)'), wait).toContain(9);
    await page.keyboard.press('Control+KeyZ');

    await page.keyboard.press('Control+KeyC');
    await page.waitForSelector('.modal-back .modal');
    await page.getByLabel('To bar').fill('');
    expect(await page.getByLabel('To bar').inputValue()).toBe('0');
    for (const refused of ['0', '9', '2.5']) expect(await enter('To bar', refused), refused).toBe(false);
    await page.getByLabel('To bar').fill('4');
    await ok();
    expect(await state()).toMatchObject({ dialog: null, clip: { from: 3, to: 3, track: null }, message: 'Copied bars 4–4 (all tracks)' });

    // the two boxes in either order, and one track
    await page.keyboard.press('Control+KeyC');
    await page.getByLabel('From bar').fill('5');
    await page.getByLabel('To bar').fill('3');
    await page.getByLabel('Tracks').selectOption('one');
    await ok();
    expect(await state()).toMatchObject({ clip: { from: 2, to: 4, track: 0 }, message: 'Copied bars 3–5 (active track)' });
    expect(errors).toEqual([]);
  });

  it('cut bars with Ctrl+X and paste them inserted twice with Ctrl+V', async () => {
    await gotoBar(0);
    await page.keyboard.press('Control+KeyX');
    await page.waitForSelector('.modal-back .modal');
    expect(await title()).toBe('Cut Bars');
    expect(await page.locator('.modal .hint').innerText()).toBe('Cut removes the bars on all tracks.');
    expect(await page.getByLabel('Tracks').count()).toBe(0);
    await page.getByLabel('From bar').fill('5');
    expect(await enter('To bar', '3')).toBe(true);
    expect(await state()).toMatchObject({ bars: 5, cursor: { bar: 2, beat: 0 }, clip: { from: 2, to: 4, track: null } });
    expect((await saved()).map((b) => b.frets)).toEqual([['0', '0'], ['1', '1'], ['5', '5'], ['6', '6'], ['7', '7']]);

    await page.keyboard.press('Control+KeyV');
    await page.waitForSelector('.modal-back .modal');
    expect(await title()).toBe('Paste Bars');
    expect(await page.locator('.modal .hint').innerText()).toBe('3 bar(s) of all tracks at bar 3.');
    expect((await state()).focused).toBe('Mode');
    expect(await page.getByLabel('Mode').inputValue()).toBe('insert');
    for (const refused of ['0', '1000', '1.5']) expect(await enter('Repetitions', refused), refused).toBe(false);
    expect(await enter('Repetitions', '2')).toBe(true);
    expect(await state()).toMatchObject({ bars: 11, cursor: { bar: 2, beat: 0 } });
    expect((await saved()).map((b) => b.frets[0])).toEqual(['0', '1', '2', '3', '4', '2', '3', '4', '5', '6', '7']);
    expect(errors).toEqual([]);
  });

  it('paste replacing at the end, and refuse a track of another string count with a message box', async () => {
    await gotoBar(1);
    await command('bar.copy');
    await page.getByLabel('To bar').fill('3');
    await ok(); // bars 2 and 3 of both tracks
    await gotoBar(7);
    await command('bar.paste');
    await page.getByLabel('Mode').selectOption('replace');
    await ok();
    expect((await saved()).map((b) => b.frets[1])).toEqual(['0', '1', '2', '3', '4', '5', '6', '1', '2']);

    await gotoBar(0, 1);
    await command('bar.copy');
    await page.getByLabel('Tracks').selectOption('one');
    await ok();
    await gotoBar(0, 0);
    const before = await state();
    await command('bar.paste');
    expect(await page.locator('.modal .hint').innerText()).toBe('1 bar(s) of one track at bar 1.');
    await ok();
    await expect.poll(() => alerts, wait).toEqual(['The source and destination tracks must have the same number of strings.']);
    expect(await state()).toMatchObject({ dialog: null, bars: before.bars });
    alerts.length = 0;
    expect(errors).toEqual([]);
  });

  it('clear the active track only, keeping the other track and the number of bars', async () => {
    await gotoBar(1);
    await command('bar.clear');
    expect(await title()).toBe('Clear Bars');
    expect(await page.getByLabel('Tracks').inputValue()).toBe('one');
    await page.getByLabel('To bar').fill('3');
    await ok();
    const file = await saved();
    expect(file.map((b) => b.frets)).toEqual([
      ['0', '0'], ['_', '1'], ['_', '2'], ['3', '3'], ['4', '4'], ['5', '5'], ['6', '6'], ['7', '7'],
    ]);
    expect(await state()).toMatchObject({ cursor: { bar: 1, beat: 0 } });
  });

  it('set the time signature up to the next change, refusing numerators outside 1 to 32, and keep a denominator the list lacks', async () => {
    await gotoBar(2);
    await command('bar.timeSig');
    expect(await title()).toBe('Time Signature (from bar 3)');
    expect((await state()).focused).toBe('Numerator');
    await page.getByLabel('Numerator').fill('');
    expect(await page.getByLabel('Numerator').inputValue()).toBe('0');
    for (const refused of ['0', '33', '3.5']) expect(await enter('Numerator', refused), refused).toBe(false);
    await page.getByLabel('Denominator').selectOption('4');
    expect(await enter('Numerator', '3')).toBe(true);
    expect((await saved()).map((b) => b.time)).toEqual(['4/4', '4/4', '3/4', '3/4', '3/4', '3/4', '3/4', '3/4']);

    // a change at bar 1 stops where the 3/4 bars begin
    await gotoBar(0);
    await command('bar.timeSig');
    await page.getByLabel('Denominator').selectOption('8');
    expect(await enter('Numerator', '6')).toBe(true);
    expect((await saved()).map((b) => b.time)).toEqual(['6/8', '6/8', '3/4', '3/4', '3/4', '3/4', '3/4', '3/4']);

    await hook(page, 't.editor.score.masterBars[7].timeSignatureDenominator = 64;');
    await gotoBar(7);
    await command('bar.timeSig');
    const denominator = page.getByLabel('Denominator');
    expect(await denominator.locator('option').allInnerTexts()).toEqual(['1', '2', '4', '8', '16', '32', '64']);
    expect(await denominator.inputValue()).toBe('64');
    expect(await enter('Numerator', '5')).toBe(true);
    expect((await saved()).map((b) => b.time).at(-1)).toBe('5/64');
  });

  it('set the key from a bar of the second track on every track, up to the next change of key', async () => {
    await hook(page, 'for (const t2 of t.editor.score.tracks) for (let i = 5; i < 8; i++) t2.staves[0].bars[i].keySignature = 3;');
    await gotoBar(0, 1);
    await command('bar.keySig');
    expect(await title()).toBe('Key Signature');
    expect((await state()).focused).toBe('Key');
    const key = page.locator('.modal').getByLabel('Key');
    expect(await key.inputValue()).toBe('0');
    expect(await key.locator('option').allInnerTexts()).toEqual([
      'C♭ (7♭)', 'G♭ (6♭)', 'D♭ (5♭)', 'A♭ (4♭)', 'E♭ (3♭)', 'B♭ (2♭)', 'F (1♭)', 'C (no accidentals)',
      'G (1♯)', 'D (2♯)', 'A (3♯)', 'E (4♯)', 'B (5♯)', 'F♯ (6♯)', 'C♯ (7♯)',
    ]);
    await key.selectOption({ label: 'D (2♯)' });
    await page.getByLabel('Mode').selectOption({ label: 'Minor' });
    await ok();
    expect((await saved()).map((b) => b.keys.join(' '))).toEqual([
      '2m 2m', '2m 2m', '2m 2m', '2m 2m', '2m 2m', '3 3', '3 3', '3 3',
    ]);
  });

  it('set and remove alternate endings, the OK button taking the focus', async () => {
    await gotoBar(4);
    await command('bar.altEndings');
    expect(await title()).toBe('Alternate Endings');
    expect((await state()).focused).toBe('OK');
    await page.locator('.modal').getByLabel('1', { exact: true }).check();
    await page.locator('.modal').getByLabel('3', { exact: true }).check();
    await ok();
    expect((await saved()).map((b) => b.endings)).toEqual([0, 0, 0, 0, 5, 0, 0, 0]);

    await command('bar.altEndings');
    await expect.poll(() => page.locator('.modal input[type=checkbox]:checked').count(), wait).toBe(2);
    await page.locator('.modal').getByLabel('1', { exact: true }).uncheck();
    await page.locator('.modal').getByLabel('3', { exact: true }).uncheck();
    await ok();
    expect((await saved()).map((b) => b.endings)).toEqual([0, 0, 0, 0, 0, 0, 0, 0]);
  });

  it('check bar lengths and put the cursor on a clicked finding, on a string the track has', async () => {
    await hook(page, "t.uiStore.getState().openDialog('barCheck');");
    expect(await title()).toBe('Check Bar Duration');
    expect(await page.locator('.modal-body').innerText()).toBe('All bars match their time signature.');
    expect(await page.locator('.modal').getByRole('button', { name: 'Close' }).count()).toBe(1);
    await page.locator('.modal').getByRole('button', { name: 'Close' }).click();
    expect((await state()).dialog).toBe(null);
    // Escape gets back to the score also when the focus is not inside the box
    await hook(page, "t.uiStore.getState().openDialog('barCheck');");
    expect(await title()).toBe('Check Bar Duration');
    await page.keyboard.press('Escape');
    expect((await state()).dialog).toBe(null);

    // the bass's bar 7 becomes a half note: too short
    await hook(page, 't.editor.run((score, cursor) => { score.tracks[1].staves[0].bars[6].voices[0].beats[0].duration = 2; return cursor; });');
    await hook(page, "t.editor.setCursor({ track: 0, bar: 0, beat: 0, string: 6 }); t.uiStore.getState().openDialog('barCheck');");
    const findings = () => page.locator('.modal .list-item').allInnerTexts();
    await expect.poll(findings, wait).toEqual(['Track 2 (Bass), bar 7: too short']);
    // the list follows an edit made while it is open: the guitar's whole note in bar 2 gets a dot
    await hook(page, 't.editor.run((score, cursor) => { score.tracks[0].staves[0].bars[1].voices[0].beats[0].dots = 1; return cursor; });');
    await expect.poll(findings, wait).toEqual(['Track 1 (Guitar), bar 2: too long', 'Track 2 (Bass), bar 7: too short']);
    await page.locator('.modal .list-item', { hasText: 'Bass' }).click();
    expect(await state()).toMatchObject({ dialog: null, cursor: { track: 1, bar: 6, beat: 0, string: 4 } });
    expect(errors).toEqual([]);
  });
});
