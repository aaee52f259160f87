// Score files in the desktop program: a score named on the command line opens, Save writes it in
// place, and unsaved changes leave a recovery snapshot that the next start offers back, that a
// page whose web process died offers again, and that a second copy running beside leaves alone.
import { existsSync, mkdirSync, readFileSync, readdirSync, statSync, writeFileSync } from 'node:fs';
import { spawn, spawnSync } from 'node:child_process';
import { dirname, join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { Key } from 'webdriverio';
import { newScore } from '../../web/document/factories';
import { exportGp7, openScoreBytes } from '../../web/document/io/formats';
import {
  Desktop,
  children,
  isRunning,
  missingTools,
  programPath,
  shellCall,
  waitFor,
  type Browser,
  type Program,
} from './program';

const missing = missingTools();
if (missing) console.warn(`skipping the end-to-end suite: ${missing}`);

const stored = (browser: Browser, key: string) => browser.execute((k: string) => localStorage.getItem(k), key);

/** The program's local data folder, as the page's path service names it. */
const localDataDir = async (browser: Browser) =>
  ((await shellCall(browser, { plugin: 'path', op: 'resolveDirectory', directory: 'appLocalData' })) as { value: string }).value;

/** The first bar's frets on the top string, beat by beat, of a GP7 file. */
function topStringFrets(path: string): (number | null)[] {
  const score = openScoreBytes('check.gp', new Uint8Array(readFileSync(path)));
  return score.tracks[0].staves[0].bars[0].voices[0].beats.map((b) => b.notes.find((n) => n.string === 6)?.fret ?? null);
}

/** Whether one of the program's message boxes is open: a nameless top-level window of its class. */
function messageBoxShown(display: string): boolean {
  const out = spawnSync('xwininfo', ['-root', '-children'], { env: { ...process.env, DISPLAY: display } }).stdout.toString();
  return out.split('\n').some((line) => {
    const m = line.match(/^\s+0x[0-9a-f]+ \(has no name\): \("quillmere" "Quillmere"\)\s+(\d+)x(\d+)/);
    return !!m && Number(m[1]) > 100 && Number(m[2]) > 50;
  });
}

/** The lines that this build's runs logged since `since` (ms since the epoch). */
function loggedSince(since: number): string {
  const folder = join(dirname(programPath), 'quillmere-logs');
  if (!existsSync(folder)) return '';
  return readdirSync(folder)
    .map((f) => join(folder, f))
    .filter((f) => f.endsWith('.log') && statSync(f).mtimeMs >= since - 1000)
    .map((f) => readFileSync(f, 'utf8'))
    .join('');
}

/** A page with a quick recovery period and the test hooks, whose document has an unsaved edit. */
async function unsavedWork(desktop: Desktop, program: Program): Promise<string> {
  const { browser } = program;
  await browser.url('quillmere://localhost/index.html?e2e&recoveryMs=500');
  // false, not undefined: WebDriver hands an undefined answer back as null, which counts as done
  await waitFor('the page', () =>
    browser.execute(() => typeof (window as any).__quillmere_test?.editor === 'object' && typeof (window as any).__quillmere_test?.uiStore === 'object'),
  );
  await browser.execute(() => {
    const t = (window as any).__quillmere_test;
    t.uiStore.getState().setPlayer({ playEdited: false });
    t.editor.typeDigit(7);
  });
  const recoveryFile = join(await localDataDir(browser), 'recovery.gp');
  await waitFor('the recovery snapshot', () => (existsSync(recoveryFile) && stored(browser, 'quillmere.recovery')) || undefined, 30000);
  expect(messageBoxShown(desktop.display)).toBe(false);
  return recoveryFile;
}

describe.skipIf(missing !== null)('score files in the desktop program', () => {
  const desktop = new Desktop();
  let score: string;

  beforeAll(async () => {
    expect(readFileSync(programPath).length, `the program at ${programPath}`).toBeGreaterThan(0);
    await desktop.start();
    mkdirSync(join(desktop.home, 'scores'));
    score = join(desktop.home, 'scores', 'riff.gp');
    writeFileSync(score, exportGp7(newScore()));
  });
  afterAll(() => desktop.stop());

  it('opens a score named by a relative path, and ends with exit code 0 on SIGTERM when nothing is unsaved', async () => {
    // A home of its own, so the other case starts with no recent files.
    const own = new Desktop();
    try {
      await own.start();
      mkdirSync(join(own.home, 'scores'));
      const relative = join(own.home, 'scores', 'riff.gp');
      writeFileSync(relative, exportGp7(newScore()));
      const program = await own.launch(['scores/riff.gp'], { cwd: own.home });
      await waitFor('the score to open', async () => (await stored(program.browser, 'quillmere.recent'))?.includes('riff.gp'), 30000);
      expect(JSON.parse((await stored(program.browser, 'quillmere.recent'))!)[0]).toMatchObject({ path: relative });
      process.kill(program.pid, 'SIGTERM');
      expect(await program.ended(), program.stderr()).toBe(0);
      expect(messageBoxShown(own.display)).toBe(false);
    } finally {
      await own.stop();
    }
  }, 60000);

  it('opens the command line score, saves it in place, and offers unsaved changes after a kill', async () => {
    const first: Program = await desktop.launch([score]);
    const { browser } = first;
    await waitFor('the score to open', async () => (await stored(browser, 'quillmere.recent'))?.includes('riff.gp'), 30000);
    expect(JSON.parse((await stored(browser, 'quillmere.recent'))!)[0]).toMatchObject({ path: score, name: 'riff.gp' });

    await browser.keys('7');
    await browser.keys([Key.Ctrl, 's']);
    await waitFor('the save', () => {
      try {
        return topStringFrets(score)[0] === 7 || undefined;
      } catch {
        return undefined; // still being written
      }
    });

    await browser.keys(Key.ArrowRight);
    await browser.keys('9');
    const recoveryFile = join(await localDataDir(browser), 'recovery.gp');
    await waitFor('the recovery snapshot', () => existsSync(recoveryFile) || undefined, 45000);
    const marker = JSON.parse((await waitFor('the marker', () => stored(browser, 'quillmere.recovery')))!);
    expect(marker).toMatchObject({ fileName: 'riff.gp', filePath: score });
    expect(topStringFrets(recoveryFile)).toEqual([7, 9]);

    expect(messageBoxShown(desktop.display)).toBe(false);
    process.kill(first.pid, 'SIGKILL');
    await waitFor('the program to end', () => !isRunning(first.pid) || undefined);
    const second = await desktop.launch();
    // the recovery question, a native box of the program that the driver cannot see into
    await waitFor('the recovery question', () => messageBoxShown(desktop.display) || undefined, 20000);
    expect(JSON.parse((await stored(second.browser, 'quillmere.recovery'))!)).toEqual(marker);
  }, 240000);

  it('loads the page again when its web process dies, and offers the unsaved work', async () => {
    const own = new Desktop();
    try {
      await own.start();
      const started = Date.now();
      const program = await own.launch();
      await unsavedWork(own, program);
      const web = children(program.pid).find((c) => c.name.startsWith('WebKitWebProces'));
      expect(web, 'the page\'s web process').toBeDefined();
      process.kill(web!.pid, 'SIGKILL');
      await waitFor('the recovery question', () => messageBoxShown(own.display) || undefined, 30000);
      expect(loggedSince(started)).toContain('loading the page again');
      expect(isRunning(program.pid)).toBe(true);
    } finally {
      await own.stop();
    }
  }, 120000);

  it('leaves the recovery of a running copy alone in a second copy', async () => {
    const own = new Desktop();
    let second: ReturnType<typeof spawn> | undefined;
    try {
      await own.start();
      const first = await own.launch();
      await unsavedWork(own, first);
      const started = Date.now();
      second = spawn(programPath, [], { env: own.env(), stdio: 'ignore' });
      await waitFor(
        'the second copy to pass its recovery offer',
        () => loggedSince(started).includes('another running copy keeps the crash recovery') || messageBoxShown(own.display) || undefined,
        30000,
      );
      expect(messageBoxShown(own.display)).toBe(false);
      expect(await stored(first.browser, 'quillmere.recovery')).not.toBeNull();
    } finally {
      second?.kill('SIGKILL');
      await own.stop();
    }
  }, 120000);
});
