// The dialog frame in a real browser: keys typed in a dialog stay in it, Escape, Cancel and the
// backdrop close it without applying, Enter applies, and the number field's validation holds OK back.
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { browserUnavailable, startHarness, type PageHarness } from '../../../frame/e2e/pageHarness';

const unavailable = browserUnavailable();
if (unavailable) console.warn(`browser suite skipped: ${unavailable}`);

/** The open dialog and what the first beat and bar hold. */
const state = (page: Page) =>
  page.evaluate(() => {
    const t = (window as any).__quillmere_test;
    const score = t.editor.score;
    const beat = score.tracks[0].staves[0].bars[0].voices[0].beats[0];
    return {
      dialog: t.uiStore.getState().dialog as string | null,
      revision: t.editor.revision as number,
      frets: beat.notes.map((n: any) => n.fret) as number[],
      text: beat.text as string | null,
      tempo: score.masterBars[0].tempoAutomations[0].value as number,
      focused: document.activeElement?.tagName ?? null,
    };
  });

const openDialog = (page: Page, id: string) =>
  page.evaluate((which) => (window as any).__quillmere_test.uiStore.getState().openDialog(which), id);

describe.skipIf(unavailable !== null)('dialogs in a browser', () => {
  let harness: PageHarness;
  let page: Page;
  let errors: string[];
  beforeAll(async () => {
    harness = await startHarness();
    ({ page, errors } = await harness.newPage());
    await page.goto(harness.url('?e2e&demo'));
    await page.waitForSelector('#root .app');
    // typed notes unheard: sound is not what these tests look at
    await page.evaluate(() => (window as any).__quillmere_test.uiStore.getState().setPlayer({ playEdited: false }));
  });
  afterAll(async () => harness?.close());

  it('keep typed keys from the editor, close on Escape without applying, and apply on Enter', async () => {
    // a note to carry the text: an empty beat takes none
    await page.keyboard.press('Digit3');
    await expect.poll(async () => (await state(page)).frets).toEqual([3]);
    const before = await state(page);
    await openDialog(page, 'text');
    await page.waitForSelector('.modal-back .modal');
    expect(await page.locator('.modal h2').innerText()).toBe('Text');
    expect((await state(page)).focused).toBe('INPUT');
    await page.keyboard.type('3 let ring');
    await page.keyboard.press('Control+KeyZ');
    await harness.screenshot(page, 'dialog-text');
    await page.keyboard.press('Escape');
    expect(await state(page)).toEqual({ ...before, focused: expect.anything() });
    expect(await page.locator('.modal-back').count()).toBe(0);

    await openDialog(page, 'text');
    const field = page.getByLabel('Text above the beat');
    expect(await field.inputValue()).toBe('');
    await field.fill('  let ring ');
    await field.press('Enter');
    expect(await state(page)).toMatchObject({ dialog: null, text: 'let ring', frets: [3] });
  });

  it('close on Cancel and on a press on the backdrop, but not on a drag that starts inside the box', async () => {
    await openDialog(page, 'marker');
    await page.getByLabel('Name').fill('Verse');
    await page.getByRole('button', { name: 'Cancel' }).click();
    expect((await state(page)).dialog).toBeNull();

    await openDialog(page, 'marker');
    expect(await page.getByLabel('Name').inputValue()).toBe('');
    const box = (await page.locator('.modal').boundingBox())!;
    await page.mouse.move(box.x + 20, box.y + 20);
    await page.mouse.down();
    await page.mouse.move(5, 5);
    await page.mouse.up();
    expect((await state(page)).dialog).toBe('marker');
    await page.mouse.click(5, 5);
    expect((await state(page)).dialog).toBeNull();
  });

  it('refuse OK while a number lies outside its range or is a fraction; an emptied field shows 0', async () => {
    await openDialog(page, 'tempo');
    const bpm = page.getByLabel('Beats per minute');
    expect(await bpm.inputValue()).toBe('120');
    await bpm.fill('');
    expect(await bpm.inputValue()).toBe('0');
    for (const refused of ['0', '96.5', '401']) {
      await bpm.fill(refused);
      await bpm.press('Enter');
      expect(await state(page)).toMatchObject({ dialog: 'tempo', tempo: 120 });
    }
    await bpm.fill('96');
    await page.getByRole('button', { name: 'OK' }).click();
    expect(await state(page)).toMatchObject({ dialog: null, tempo: 96 });
  });

  it('keep keys pressed on a button of the box from the editor too', async () => {
    await openDialog(page, 'repeatClose');
    await page.locator('.modal-actions .primary').focus();
    const before = await state(page);
    await page.keyboard.press('Digit7');
    await page.keyboard.press('ArrowRight');
    expect(await state(page)).toMatchObject({ dialog: 'repeatClose', revision: before.revision, frets: before.frets });
    await page.keyboard.press('Escape');
    expect((await state(page)).dialog).toBeNull();
    expect(errors).toEqual([]);
  });
});
