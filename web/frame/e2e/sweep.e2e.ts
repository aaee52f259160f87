// The merged program as a user meets it: panels and their controls next to the score must never
// leave the keyboard dead.
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { editorQuery, openEditor } from '../../views/e2e/scorePage';
import { browserUnavailable, startHarness, type PageHarness } from './pageHarness';

const unavailable = browserUnavailable();
if (unavailable) console.warn(`browser suite skipped: ${unavailable}`);

/** The fret under the cursor, as the document holds it. */
const fretAtCursor = (page: Page) =>
  page.evaluate(() => {
    type Editor = {
      cursor: { track: number; bar: number; beat: number; string: number };
      score: { tracks: { staves: { bars: { voices: { beats: { notes: { string: number; fret: number }[] }[] }[] }[] }[] }[] };
    };
    const { editor } = (window as unknown as { __quillmere_test: { editor: Editor } }).__quillmere_test;
    const { track, bar, beat, string } = editor.cursor;
    return editor.score.tracks[track].staves[0].bars[bar].voices[0].beats[beat]?.notes.find((n) => n.string === string)?.fret ?? null;
  });

describe.skipIf(unavailable !== null)('the keys next to the panels', () => {
  let harness: PageHarness;
  beforeAll(async () => {
    harness = await startHarness();
  });
  afterAll(async () => harness?.close());

  it.each([
    ['the volume slider', (page: Page) => page.locator('input.c-vol').first().click()],
    ['the instrument list', (page: Page) => page.locator('select.c-ins').first().focus()],
  ])('Escape after %s gives the keys back to the score', async (_name, touch) => {
    const { page, errors } = await harness.newPage();
    await openEditor(page, harness.url(editorQuery));
    await touch(page);
    await page.keyboard.press('Escape');
    await page.keyboard.press('Digit7');
    await expect.poll(() => fretAtCursor(page), { timeout: 10_000 }).toBe(7);
    expect(await page.evaluate(() => document.activeElement === document.body)).toBe(true);
    expect(errors).toEqual([]);
  });
});
