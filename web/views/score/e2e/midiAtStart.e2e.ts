// The player's MIDI at page start: the engine loads it again when its synthesizer becomes ready;
// the score view makes it once.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { browserUnavailable, startHarness, type PageHarness } from '../../../frame/e2e/pageHarness';
import { editorQuery, openEditor } from '../../e2e/scorePage';

const unavailable = browserUnavailable();
if (unavailable) console.warn(`browser suite skipped: ${unavailable}`);

type TestWindow = { __midiLoads: number; __quillmere_test: { uiStore: { getState(): { player: { ready: boolean } } } } };

describe.skipIf(unavailable !== null)('the player at page start', () => {
  let harness: PageHarness;
  let page: Page;
  beforeAll(async () => {
    harness = await startHarness();
    ({ page } = await harness.newPage());
    // counted from the first script on: the engine reports every finished load on its element
    await page.addInitScript(() => {
      const w = window as unknown as TestWindow;
      w.__midiLoads = 0;
      document.addEventListener('alphaTab.midiFileLoaded', () => w.__midiLoads++, true);
    });
  });
  afterAll(async () => harness?.close());

  it("makes the first score's MIDI once, though the synthesizer becomes ready after it", async () => {
    await openEditor(page, harness.url(editorQuery));
    // the engine's own load comes as the synthesizer becomes ready, before it is ready to play
    await page.waitForFunction(() => (window as unknown as TestWindow).__quillmere_test.uiStore.getState().player.ready, null, { timeout: 60_000 });
    expect(await page.evaluate(() => (window as unknown as TestWindow).__midiLoads)).toBe(1);
  });
});
