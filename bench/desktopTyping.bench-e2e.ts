// Memory and lag while typing fast in the desktop program itself (WebKitGTK under Xvfb, driven by
// WebKitWebDriver): the same keys as the Chromium typing benchmark, at 30 ms a key, on canon.gp5,
// serenade.gpx and a one-bar score, then every step undone and redone. Prints the web process's
// resident memory before, at its peak and after a minute of idle, how far the page was behind the
// keys, how soon it answered at the end, and whether every fret landed where it was typed.
// Knobs: QUILLMERE_TYPING_FRETS, QUILLMERE_TYPING_IDLE_MS.
import { mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join } from 'node:path';
import { afterAll, beforeAll, describe, it } from 'vitest';
import { exportGp7 } from '../web/document/io/formats';
import { corpusDir, hasCorpus, scoreOf } from '../web/document/testkit';
import { MIDI_LOADED_MARK } from '../web/views/score/marks';
import { children, Desktop, missingTools, ORIGIN, waitFor, type Browser, type Program } from '../tests/e2e/program';
import { answerInPage, drainInPage, typeInPage } from './typingPage';

const FRETS = Number(process.env.QUILLMERE_TYPING_FRETS ?? 2000);
const KEY_MS = 30;
const IDLE_MS = Number(process.env.QUILLMERE_TYPING_IDLE_MS ?? 60_000);

const missing = missingTools() ?? (hasCorpus ? null : `no corpus at ${corpusDir} (set QUILLMERE_CORPUS)`);
if (missing) console.warn(`skipping the desktop typing benchmark: ${missing}`);

/** Resident memory of the program's web processes, in MB. */
function webProcessMb(program: Program): number {
  let kb = 0;
  for (const p of children(program.pid).filter((c) => c.name.startsWith('WebKitWebProc'))) {
    try {
      kb += Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${p.pid}/status`, 'utf8'))?.[1] ?? 0);
    } catch {
      // ended between the listing and the read
    }
  }
  return kb / 1024;
}

/** Opens the file through the page's file services and waits until it is drawn and its MIDI made. */
async function openFile(browser: Browser, path: string): Promise<void> {
  const before = await browser.execute((m: string) => performance.getEntriesByName(m).length, MIDI_LOADED_MARK);
  await browser.execute((p: string) => (window as any).__quillmere_test.files.openFilePath(p), path);
  await waitFor(
    `${basename(path)} to be drawn`,
    () =>
      browser.execute(
        (name: string, m: string, n: number) =>
          (document.querySelector('.seg.file')?.textContent ?? '').includes(name) && performance.getEntriesByName(m).length > n
            ? true
            : undefined,
        basename(path),
        MIDI_LOADED_MARK,
        before,
      ),
    120_000,
  );
}

/** The web process's memory once it has stopped growing after the open (at most 30 s more). */
async function settledMb(program: Program): Promise<number> {
  const end = Date.now() + 30_000;
  let last = webProcessMb(program);
  for (;;) {
    await new Promise((r) => setTimeout(r, 2000));
    const now = webProcessMb(program);
    if (Math.abs(now - last) < 5 || Date.now() > end) return now;
    last = now;
  }
}

/**
 * Runs one of the in-page functions and waits for its promise with short requests: one request held
 * for the whole run would outlast the driver client's own time limit.
 */
async function inPage<A, T>(browser: Browser, fn: (arg: A) => Promise<T>, arg: A): Promise<T> {
  await browser.execute(
    `window.__benchDone = undefined; (${fn.toString()})(arguments[0]).then((r) => { window.__benchDone = { r }; });`,
    arg,
  );
  // asked once a second, so that the asking hardly adds to the page's work
  for (;;) {
    let done: { r: T } | undefined;
    try {
      done = await browser.execute(() => (window as any).__benchDone as { r: T } | undefined);
    } catch (e) {
      // a page far behind the keys may not answer within the client's limit: ask again
      if (!/HEADERS_TIMEOUT|timeout/i.test(String(e))) throw e;
    }
    if (done) return done.r;
    await new Promise((r) => setTimeout(r, 1000));
  }
}

const load = () => readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');

describe.skipIf(missing !== null)('typing fast in the desktop program', () => {
  const desktop = new Desktop();
  const lines: string[] = [];
  beforeAll(() => desktop.start());
  afterAll(async () => {
    await desktop.stop();
    console.log(`\n${lines.join('\n')}\n`);
  });

  const folder = mkdtempSync(join(tmpdir(), 'quillmere-typing-'));
  const oneBar = join(folder, 'one-bar.gp');
  writeFileSync(oneBar, exportGp7(scoreOf([['_']])));
  for (const path of [join(corpusDir, 'guitarpro5/canon.gp5'), join(corpusDir, 'guitarpro6/serenade.gpx'), oneBar]) {
    it(`frets, undo and redo: ${basename(path)}`, async () => {
      const program = await desktop.launch();
      const { browser } = program;
      try {
        await browser.url(`${ORIGIN}/index.html?e2e`);
        await waitFor('the page', () => browser.execute(() => typeof (window as any).__quillmere_test?.files === 'object' || undefined), 60_000);
        await openFile(browser, path);
        const startLoad = load();
        const before = await settledMb(program);
        let peak = before;
        const sampler = setInterval(() => (peak = Math.max(peak, webProcessMb(program))), 250);
        const typed = await inPage(browser, typeInPage, [FRETS, KEY_MS] as const);
        const typingPeak = Math.max(peak, webProcessMb(program));
        const answer = await inPage(browser, answerInPage, undefined);
        const undos = await inPage(browser, drainInPage, ['undo', KEY_MS] as const);
        const redos = await inPage(browser, drainInPage, ['redo', KEY_MS] as const);
        clearInterval(sampler);
        peak = Math.max(peak, webProcessMb(program));
        await new Promise((r) => setTimeout(r, IDLE_MS));
        const idle = webProcessMb(program);
        const finalAnswer = await inPage(browser, answerInPage, undefined);
        lines.push(
          `desktop ${basename(path)}: ${FRETS} frets at ${KEY_MS} ms a key; web process ${before.toFixed(0)} MB before, ` +
            `${peak.toFixed(0)} MB at peak (+${(peak - before).toFixed(0)}; +${(typingPeak - before).toFixed(0)} while typing), ` +
            `${idle.toFixed(0)} MB after ${IDLE_MS / 1000} s idle; ${typed.behindMs.toFixed(0)} ms behind the keys at the end, ` +
            `answered in ${answer.toFixed(0)} ms (${finalAnswer.toFixed(0)} ms after the idle); ${typed.misplaced} frets misplaced; ` +
            `${undos} undos, ${redos} redos (load ${startLoad} -> ${load()})`,
        );
      } finally {
        await browser.deleteSession().catch(() => {});
        await program.ended(30_000).catch(() => {});
      }
    }, 3_600_000);
  }
});
