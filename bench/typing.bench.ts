// Memory and lag while typing fast, in headless Chromium: frets typed at 30 ms a key (a digit, then
// the right arrow) on canon.gp5, serenade.gpx and a one-bar score, then every step undone and
// redone. Prints the page process's resident memory before, at its peak and after a minute of
// idle, how far the page was behind the keys, how soon it answered at the end, and whether every
// fret landed where it was typed.

import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Browser, Page } from 'playwright-core';
import { bench, describe } from 'vitest';
import { exportGp7 } from '../web/document/io/formats';
import { corpusDir, hasCorpus, scoreOf } from '../web/document/testkit';
import { browserUnavailable, startHarness } from '../web/frame/e2e/pageHarness';
import { editorQuery, openEditor, openScore } from '../web/views/e2e/scorePage';
import { answerInPage, drainInPage, typeInPage } from './typingPage';

const FRETS = Number(process.env.QUILLMERE_TYPING_FRETS ?? 2000);
const KEY_MS = 30;
const IDLE_MS = Number(process.env.QUILLMERE_TYPING_IDLE_MS ?? 60_000);

const skipped = browserUnavailable() ?? (hasCorpus ? null : `no corpus at ${corpusDir} (set QUILLMERE_CORPUS)`);
if (skipped) console.warn(`typing benchmark skipped: ${skipped}`);

const scores = (): [string, Uint8Array][] => [
  ['canon.gp5', new Uint8Array(readFileSync(join(corpusDir, 'guitarpro5/canon.gp5')))],
  ['serenade.gpx', new Uint8Array(readFileSync(join(corpusDir, 'guitarpro6/serenade.gpx')))],
  ['one-bar.gp', exportGp7(scoreOf([['_']]))],
];

/** Resident memory of the browser's page processes, in MB (Linux). */
async function pageMemoryMb(browser: Browser): Promise<number> {
  const cdp = await browser.newBrowserCDPSession();
  const { processInfo } = (await cdp.send('SystemInfo.getProcessInfo')) as {
    processInfo: { type: string; id: number }[];
  };
  await cdp.detach();
  let kb = 0;
  for (const p of processInfo.filter((i) => i.type === 'renderer')) {
    try {
      const status = readFileSync(`/proc/${p.id}/status`, 'utf8');
      kb += Number(/VmRSS:\s+(\d+)/.exec(status)?.[1] ?? 0);
    } catch {
      // the process ended between the listing and the read
    }
  }
  return kb / 1024;
}

/** Types the frets in the page on a 30 ms schedule and checks where each landed. */
const typeFrets = (page: Page, frets: number) => page.evaluate(typeInPage, [frets, KEY_MS] as const);

/** Presses a chord every 30 ms until the history has nothing more to give. */
const drainHistory = (page: Page, which: 'undo' | 'redo') => page.evaluate(drainInPage, [which, KEY_MS] as const);

/** Milliseconds until the page runs a frame after the keys stopped. */
const answerMs = (page: Page) => page.evaluate(answerInPage);

async function run(): Promise<void> {
  const harness = await startHarness();
  const lines: string[] = [];
  try {
    for (const [name, bytes] of scores()) {
      const { page } = await harness.newPage();
      await openEditor(page, harness.url(editorQuery));
      await openScore(page, name, bytes);
      const before = await pageMemoryMb(harness.browser);
      let peak = before;
      const sampler = setInterval(() => {
        void pageMemoryMb(harness.browser).then((mb) => (peak = Math.max(peak, mb)));
      }, 250);
      const typed = await typeFrets(page, FRETS);
      const typingPeak = Math.max(peak, await pageMemoryMb(harness.browser));
      const answer = await answerMs(page);
      const undos = await drainHistory(page, 'undo');
      const redos = await drainHistory(page, 'redo');
      clearInterval(sampler);
      peak = Math.max(peak, await pageMemoryMb(harness.browser));
      await new Promise((r) => setTimeout(r, IDLE_MS));
      const idle = await pageMemoryMb(harness.browser);
      lines.push(
        `${name}: ${FRETS} frets at ${KEY_MS} ms a key; page memory ${before.toFixed(0)} MB before, ` +
          `${peak.toFixed(0)} MB at peak (+${(peak - before).toFixed(0)}; +${(typingPeak - before).toFixed(0)} while typing), ` +
          `${idle.toFixed(0)} MB after ` +
          `${IDLE_MS / 1000} s idle; ${typed.behindMs.toFixed(0)} ms behind the keys at the end, answered in ` +
          `${answer.toFixed(0)} ms; ${typed.misplaced} frets misplaced; ${undos} undos, ${redos} redos`,
      );
      await page.context().close();
    }
  } finally {
    await harness.close();
  }
  for (const line of lines) console.log(line);
}

describe.skipIf(skipped !== null)('typing fast', () => {
  bench('frets, undo and redo on three scores', run, { time: 0, iterations: 1, warmupIterations: 0, warmupTime: 0 });
});
