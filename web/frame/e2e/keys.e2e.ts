import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { browserUnavailable, startHarness, type PageHarness } from './pageHarness';

const unavailable = browserUnavailable();
if (unavailable) console.warn(`browser suite skipped: ${unavailable}`);

/** The document as the editor store holds it: cursor, the fret under it, the cursor bar's beats, undo steps. */
const documentState = (page: Page) =>
  page.evaluate(() => {
    type Store = {
      cursor: { track: number; bar: number; beat: number; string: number };
      score: { tracks: { staves: { bars: { voices: { beats: { notes: { string: number; fret: number }[] }[] }[] }[] }[] }[] };
      history: { undoStack: unknown[] };
    };
    const { editor } = (window as unknown as { __quillmere_test: { editor: Store } }).__quillmere_test;
    const { track, bar, beat, string } = editor.cursor;
    const beats = editor.score.tracks[track].staves[0].bars[bar].voices[0].beats;
    return {
      cursor: [bar, beat, string],
      fret: beats[beat].notes.find((n) => n.string === string)?.fret ?? null,
      beats: beats.length,
      steps: editor.history.undoStack.length,
    };
  });

describe.skipIf(unavailable !== null)('keys in a browser', () => {
  let harness: PageHarness;
  beforeAll(async () => {
    harness = await startHarness();
  });
  afterAll(async () => harness?.close());

  it('types a two-digit fret, grows the bar, undoes and redoes, all from the keyboard', async () => {
    const { page, errors } = await harness.newPage();
    await page.goto(harness.url('?e2e'));
    await page.waitForSelector('#root .app');
    await page.waitForFunction(() => 'editor' in ((window as { __quillmere_test?: object }).__quillmere_test ?? {}));

    // the start screen comes first and keeps digits away from the score until Escape hides it
    await page.keyboard.press('Digit5');
    expect(await documentState(page)).toMatchObject({ fret: null, steps: 0 });
    await page.keyboard.press('Escape');

    await page.keyboard.press('Digit1');
    await page.keyboard.press('Digit2');
    expect(await documentState(page)).toEqual({ cursor: [0, 0, 6], fret: 12, beats: 1, steps: 1 });

    await page.keyboard.press('ArrowRight');
    expect(await documentState(page)).toEqual({ cursor: [0, 1, 6], fret: null, beats: 2, steps: 2 });

    await page.keyboard.press('Control+KeyZ');
    expect(await documentState(page)).toEqual({ cursor: [0, 0, 6], fret: 12, beats: 1, steps: 1 });
    await page.keyboard.press('Control+KeyZ');
    expect(await documentState(page)).toEqual({ cursor: [0, 0, 6], fret: null, beats: 1, steps: 0 });

    await page.keyboard.press('Control+KeyY');
    expect(await documentState(page)).toEqual({ cursor: [0, 0, 6], fret: 12, beats: 1, steps: 1 });
    expect(errors).toEqual([]);
  });
});
