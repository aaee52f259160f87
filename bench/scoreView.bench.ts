// The score view in headless Chromium on a whole song: the time from a fret typed on the last bar
// to the engine's finished render (incremental), against a full render of the same score.
// Times are taken inside the page, from the key event to the engine's renderFinished.

import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { bench, describe } from 'vitest';
import { corpusDir } from '../web/document/testkit';
import { browserUnavailable, startHarness, type PageHarness } from '../web/frame/e2e/pageHarness';
import { barCount, editorQuery, gotoBar, openEditor, openScore, renders, countRenders } from '../web/views/e2e/scorePage';

const song = join(corpusDir, 'conversion/full-song.gp5');
const skipped = browserUnavailable() ?? (existsSync(song) ? null : `no ${song} (set QUILLMERE_CORPUS)`);
if (skipped) console.warn(`score view benchmark skipped: ${skipped}`);

type Sample = { incremental: number[]; full: number[] };
const samples: Sample = { incremental: [], full: [] };

/** Runs `start` in the page and resolves with the milliseconds until the engine reports the render. */
const timeRender = (page: Page, start: 'key' | 'theme', step: number) =>
  page.evaluate(
    ([how, n]) =>
      new Promise<number>((done, fail) => {
        const at = document.querySelector('.score-at')!;
        const t0 = performance.now();
        at.addEventListener('alphaTab.renderFinished', () => done(performance.now() - t0), { once: true });
        setTimeout(() => fail(new Error(`no render finished after the ${how} change`)), 30_000);
        if (how === 'key') {
          const digit = String(1 + (n % 9));
          window.dispatchEvent(new KeyboardEvent('keydown', { key: digit, code: `Digit${digit}`, bubbles: true }));
        } else {
          type Ui = { getState(): { view: { theme: string }; setView(v: object): void } };
          const ui = (window as unknown as { __quillmere_test: { uiStore: Ui } }).__quillmere_test.uiStore.getState();
          ui.setView({ theme: ui.view.theme === 'ink' ? 'quillmere' : 'ink' });
        }
      }),
    [start, step] as const,
  );

const RUNS = 20;
const WARMUP = 2;
const mean = (xs: number[]) => xs.reduce((a, b) => a + b, 0) / Math.max(1, xs.length);

// Benchmarks run no suite hooks: the page is opened by the first task's setup and closed after the last.
let session: Promise<{ harness: PageHarness; page: Page }> | null = null;
const open = () =>
  (session ??= (async () => {
    const harness = await startHarness();
    const { page } = await harness.newPage();
    await openEditor(page, harness.url(editorQuery));
    await openScore(page, 'full-song.gp5', new Uint8Array(readFileSync(song)));
    await gotoBar(page, (await barCount(page)) - 1);
    await countRenders(page);
    return { harness, page };
  })());

async function report(): Promise<void> {
  const { harness, page } = await open();
  const counts = await renders(page);
  const inc = mean(samples.incremental.slice(WARMUP));
  const full = mean(samples.full.slice(WARMUP));
  console.log(
    `score view, full-song.gp5: keystroke to incremental render on the last bar ${inc.toFixed(1)} ms ` +
      `(${RUNS} runs), full render ${full.toFixed(1)} ms (${RUNS} runs), ratio ${(inc / full).toFixed(3)}; ` +
      `settings pushed ${counts.settings} times for ${samples.full.length} theme switches`,
  );
  await harness.close();
}

describe.skipIf(skipped !== null)('score view on full-song.gp5', () => {
  let step = 0;
  const options = { time: 0, iterations: RUNS, warmupIterations: WARMUP, warmupTime: 0, setup: async () => void (await open()) };

  bench(
    'keystroke on the last bar to finished incremental render',
    async () => {
      samples.incremental.push(await timeRender((await open()).page, 'key', step++));
    },
    options,
  );

  bench(
    'full render (theme switch)',
    async () => {
      samples.full.push(await timeRender((await open()).page, 'theme', step++));
    },
    options,
  );

  // the runner calls no suite hooks in benchmarks: the summary is a last task of one run
  bench('summary of the two, in page time', report, { time: 0, iterations: 1, warmupIterations: 0, warmupTime: 0 });
});
