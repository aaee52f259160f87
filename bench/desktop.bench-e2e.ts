// The desktop program itself under Xvfb, driven by WebKitWebDriver: a fret typed as a real X key
// event to the render finished, the next frame and the changed pixels on screen, at the first and
// the last bar; CPU while idle, after edits and with the score just opened; save and open times;
// memory over all its processes.
// Knobs: QUILLMERE_BENCH_RUNS (keys per place, saves, opens), QUILLMERE_BENCH_IDLE_S,
// QUILLMERE_BENCH_FILES (comma-separated corpus paths).
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { basename, join, resolve } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { Key } from 'webdriverio';
import { exportGp7, openScoreBytes } from '../web/document/io/formats';
import { corpusDir } from '../web/document/testkit';
import { MIDI_LOADED_MARK, RENDERED_MARK, SAVE_MADE_MARK, SAVE_XML_MARK } from '../web/views/score/marks';
import { Desktop, missingTools, waitFor, type Browser, type Program } from '../tests/e2e/program';

const RUNS = Number(process.env.QUILLMERE_BENCH_RUNS ?? 7);
const IDLE_S = Number(process.env.QUILLMERE_BENCH_IDLE_S ?? 30);
const FILES = (process.env.QUILLMERE_BENCH_FILES ?? 'conversion/full-song.gp5,guitarpro5/canon.gp5')
  .split(',')
  .map((f) => resolve(corpusDir, f));
const xkey = resolve(import.meta.dirname, 'xkey.py');

const missing = missingTools() ?? (FILES.every(existsSync) ? null : `no corpus at ${corpusDir}`);
if (missing) console.warn(`skipping the desktop benchmark: ${missing}`);

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));
const median = (xs: number[]) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length ? s[Math.floor((s.length - 1) / 2)] : NaN;
};
const p90 = (xs: number[]) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length ? s[Math.min(s.length - 1, Math.ceil(s.length * 0.9) - 1)] : NaN;
};
const fmt = (xs: number[]) => (xs.length && xs.every(Number.isFinite) ? `${median(xs).toFixed(0)} (p90 ${p90(xs).toFixed(0)}, n ${xs.length})` : 'none');

/** The program's process and every process below it. */
function family(pid: number): number[] {
  const parent = new Map<number, number>();
  for (const e of readdirSync('/proc')) {
    if (!/^\d+$/.test(e)) continue;
    try {
      const stat = readFileSync(`/proc/${e}/stat`, 'utf8');
      parent.set(Number(e), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch {
      // gone meanwhile
    }
  }
  const found = [pid];
  for (let i = 0; i < found.length; i++) for (const [p, pp] of parent) if (pp === found[i]) found.push(p);
  return found;
}

/** Clock ticks of CPU the processes used so far. */
function cpuTicks(pids: number[]): number {
  let sum = 0;
  for (const p of pids) {
    try {
      const stat = readFileSync(`/proc/${p}/stat`, 'utf8');
      const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      sum += Number(f[11]) + Number(f[12]);
    } catch {
      // gone meanwhile
    }
  }
  return sum;
}

/** Clock ticks used so far by each thread of the processes, by process and thread name. */
function threadTicks(pids: number[]): Map<string, number> {
  const out = new Map<string, number>();
  const fields = (path: string) => {
    const stat = readFileSync(path, 'utf8');
    return { name: stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')')), f: stat.slice(stat.lastIndexOf(')') + 2).split(' ') };
  };
  for (const p of pids) {
    let process = '';
    let tasks: string[] = [];
    try {
      process = fields(`/proc/${p}/stat`).name;
      tasks = readdirSync(`/proc/${p}/task`);
    } catch {
      continue; // gone meanwhile
    }
    for (const t of tasks) {
      try {
        const { name, f } = fields(`/proc/${p}/task/${t}/stat`);
        const key = `${process}/${name}`;
        out.set(key, (out.get(key) ?? 0) + Number(f[11]) + Number(f[12]));
      } catch {
        // a thread that ended meanwhile
      }
    }
  }
  return out;
}

/** The threads that used CPU between two readings, busiest first, as percentages of one core. */
function busiest(before: Map<string, number>, after: Map<string, number>, seconds: number): string {
  const used = [...after].map(([k, v]) => [k, v - (before.get(k) ?? 0)] as const).filter(([, v]) => v > 0);
  used.sort((a, b) => b[1] - a[1]);
  return used.slice(0, 6).map(([k, v]) => `${k} ${((v / 100 / seconds) * 100).toFixed(2)}`).join(', ') || 'none';
}

function pssMb(pids: number[]): number {
  let kb = 0;
  for (const p of pids) {
    try {
      kb += Number(readFileSync(`/proc/${p}/smaps_rollup`, 'utf8').match(/^Pss:\s+(\d+)/m)?.[1] ?? 0);
    } catch {
      // gone meanwhile
    }
  }
  return kb / 1024;
}

/** The program's largest top-level window: its id and where it lies on the screen. */
function programWindow(display: string, pid: number): { id: string; x: number; y: number; width: number; height: number } {
  const out = spawnSync('xwininfo', ['-root', '-tree'], { env: { ...process.env, DISPLAY: display } }).stdout.toString();
  let best: { id: string; x: number; y: number; width: number; height: number } | undefined;
  for (const line of out.split('\n')) {
    const m = line.match(/^\s*(0x[0-9a-f]+) "[^"]*": \("quillmere" "Quillmere"\)\s+(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+)/);
    const ownPid = () =>
      spawnSync('xprop', ['-id', m![1], '_NET_WM_PID'], { env: { ...process.env, DISPLAY: display } }).stdout.toString().includes(` ${pid}`);
    if (m && (!best || Number(m[2]) * Number(m[3]) > best.width * best.height) && ownPid())
      best = { id: m[1], width: Number(m[2]), height: Number(m[3]), x: Number(m[4]), y: Number(m[5]) };
  }
  if (!best) throw new Error('no program window');
  return best;
}

/** A key pressed through XTEST, and the changes seen after it (page wall clock, ms). */
interface Pressed {
  sent: Promise<number>;
  changes: number[];
  stop(): void;
}

function press(display: string, window: string, keys: string, ...watch: string[]): Pressed {
  const child = spawn('python3', [xkey, window, keys, ...watch], { env: { ...process.env, DISPLAY: display } });
  const changes: number[] = [];
  let errors = '';
  child.stderr.on('data', (d) => (errors += d));
  const sent = new Promise<number>((ok, fail) => {
    let text = '';
    child.stdout.on('data', (d) => {
      text += d;
      const lines = text.split('\n');
      text = lines.pop()!;
      for (const line of lines) {
        const [what, at] = line.split(' ');
        if (what === 'sent') ok(Number(at));
        else if (what === 'change') changes.push(Number(at));
      }
    });
    child.on('exit', () => fail(new Error(`xkey.py: ${errors}`)));
  });
  return { sent, changes, stop: () => child.kill() };
}

// Records, on the page's wall clock, every key that arrives, every finished render and the frame
// after it (the second animation frame: the first one's drawing has been handed on by then).
function hookPage(browser: Browser) {
  return browser.execute((rendered: string) => {
    const w = window as any;
    if (w.__bench) return;
    const now = () => performance.timeOrigin + performance.now();
    w.__bench = { keys: [] as number[], renders: [] as { at: number; frame?: number }[] };
    addEventListener('keydown', () => w.__bench.keys.push(now()), true);
    const mark = performance.mark.bind(performance);
    (performance as any).mark = (name: string, options?: PerformanceMarkOptions) => {
      const r = mark(name, options);
      if (name === rendered) {
        const render: { at: number; frame?: number } = { at: now() };
        w.__bench.renders.push(render);
        requestAnimationFrame(() => requestAnimationFrame(() => (render.frame = now())));
      }
      return r;
    };
  }, RENDERED_MARK);
}

const pageRecord = (browser: Browser) =>
  browser.execute(() => (window as any).__bench as { keys: number[]; renders: { at: number; frame?: number }[] });

/** The bar tint's rectangle on the screen: the part a typed fret changes. */
async function barOnScreen(program: Program, display: string): Promise<string[]> {
  const { browser } = program;
  const win = programWindow(display, program.pid);
  const r = await browser.execute(() => {
    const b = document.querySelector('.edit-bar')!.getBoundingClientRect();
    const x = Math.max(0, b.left);
    const y = Math.max(0, b.top);
    return { x, y, w: Math.min(innerWidth, b.right) - x, h: Math.min(innerHeight, b.bottom) - y, innerHeight };
  });
  const top = win.y + (win.height - r.innerHeight);
  const rect = [win.x + r.x, top + r.y, Math.max(8, r.w), Math.max(8, r.h)].map((v) => String(Math.round(v)));
  return ['screen', ...rect];
}

async function quiet(browser: Browser): Promise<void> {
  // no render for a second
  await waitFor(
    'the page to settle',
    async () => {
      const rec = await pageRecord(browser);
      const last = Math.max(0, ...rec.renders.map((r) => r.frame ?? Infinity), ...rec.keys);
      return Date.now() - last > 1000 || undefined;
    },
    30000,
  );
}

/** CPU used over IDLE_S seconds of quiet, with the memory and the busiest threads. */
async function idle(program: Program): Promise<string> {
  await quiet(program.browser);
  await sleep(2000);
  const pids = family(program.pid);
  const pss = pssMb(pids);
  const t0 = cpuTicks(pids);
  const threads0 = threadTicks(pids);
  await sleep(IDLE_S * 1000);
  const now = family(program.pid);
  const cpu = ((cpuTicks(now) - t0) / 100 / IDLE_S) * 100;
  return (
    `over ${IDLE_S} s: ${cpu.toFixed(2)} % of one core; memory (PSS over ${pids.length} processes): ${pss.toFixed(0)} MB\n` +
    `  busiest threads (% of one core): ${busiest(threads0, threadTicks(now), IDLE_S)}`
  );
}

interface Typed {
  rendered: number[];
  frame: number[];
  screen: number[];
  /** Each key's finished render to its next frame: the page's drawing and the browser's frame. */
  drawn: number[];
}

// A fret other than the ones measured, so that every measured key changes the score (a fret typed
// over the same fret changes nothing and draws nothing).
async function prime(browser: Browser): Promise<void> {
  await quiet(browser);
  await browser.keys('8');
}

// With `gapMs`, each key goes that long after the one before, without waiting for the page to
// settle: a key that comes while the page still works on the last one (the save's bytes made ahead).
async function typeFrets(program: Program, display: string, gapMs?: number): Promise<Typed> {
  const { browser } = program;
  await prime(browser);
  const out: Typed = { rendered: [], frame: [], screen: [], drawn: [] };
  const win = programWindow(display, program.pid);
  await quiet(browser);
  let watch = await barOnScreen(program, display);
  let lastSent = Date.now();
  for (let i = 0; i < RUNS; i++) {
    if (gapMs === undefined) {
      await quiet(browser);
      watch = await barOnScreen(program, display);
    }
    const before = await pageRecord(browser);
    if (gapMs !== undefined) await sleep(Math.max(0, lastSent + gapMs - Date.now()));
    const pressed = press(display, win.id, i % 2 ? '5' : '3', ...watch);
    try {
      const sent = await pressed.sent;
      lastSent = sent;
      const rec = await waitFor('the render', async () => {
        const r = await pageRecord(browser);
        return r.renders[before.renders.length]?.frame !== undefined ? r : undefined;
      }, 30000);
      if (rec.keys.length === before.keys.length) throw new Error('the key did not reach the page');
      const { at, frame } = rec.renders[before.renders.length];
      out.rendered.push(at - sent);
      out.frame.push(frame! - sent);
      out.drawn.push(frame! - at);
      // the first change on screen once the render has finished (the clocks may run a hair apart)
      const painted = await waitFor('the screen', () => pressed.changes.find((t) => t >= at - 2), 5000).catch(() => undefined);
      if (painted !== undefined) out.screen.push(painted - sent);
    } finally {
      pressed.stop();
    }
  }
  return out;
}

// Each start opens its file as the first start does: the snapshot of the last run's unsaved edits,
// which the program would offer back, goes. Its marker, in the page's storage, goes at the close: a
// marker left behind makes the next start ask its question first, in a native box the keys then go
// to, and open the file only once it is answered.
function forgetRecovery(folder: string): void {
  for (const entry of readdirSync(folder, { withFileTypes: true })) {
    const path = join(folder, entry.name);
    if (entry.isDirectory()) forgetRecovery(path);
    else if (entry.name === 'recovery.gp') rmSync(path, { force: true });
  }
}

// The page's own name for the marker (recovery.ts, which needs a page to load).
const RECOVERY_KEY = 'quillmere.recovery';

async function close(program: Program): Promise<void> {
  await program.browser.execute((key: string) => localStorage.removeItem(key), RECOVERY_KEY).catch(() => {});
  await program.browser.deleteSession().catch(() => {});
  await program.ended(30000).catch(() => {});
}

async function openAndWait(desktop: Desktop, file: string): Promise<{ program: Program; rendered: number; midi: number }> {
  forgetRecovery(desktop.home);
  const program = await desktop.launch([file]);
  const { browser } = program;
  // The page draws its blank score, and may make its MIDI, before the file opens: the marks count
  // once the file's name is shown and the MIDI mark is the newer, as it is only for the file's.
  const marks = () =>
    browser.execute(
      (r: string, m: string) => ({
        name: document.querySelector('.seg.file')?.textContent ?? '',
        rendered: performance.getEntriesByName(r)[0]?.startTime ?? null,
        midi: performance.getEntriesByName(m)[0]?.startTime ?? null,
      }),
      RENDERED_MARK,
      MIDI_LOADED_MARK,
    );
  const opened = async () => {
    const at = await marks();
    return at.name.includes(basename(file)) && at.rendered !== null && at.midi !== null && at.midi > at.rendered ? at : undefined;
  };
  const { rendered, midi } = await waitFor('the score to render and its MIDI', opened, 120000);
  await hookPage(browser);
  return { program, rendered, midi };
}

const load = () => readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');

describe.skipIf(missing !== null)('the desktop program', () => {
  const desktop = new Desktop();
  const lines: string[] = [];
  beforeAll(() => desktop.start());
  afterAll(async () => {
    await desktop.stop();
    console.log(`\n${lines.join('\n')}\n`);
  });

  for (const file of FILES) {
    it(`typing, idle, memory, save and open: ${basename(file)}`, async () => {
      lines.push(`== ${basename(file)} (load average at start ${load()}; ${RUNS} runs, medians)`);
      const opens: { rendered: number; midi: number }[] = [];
      const first = await openAndWait(desktop, file);
      opens.push(first);
      const { program } = first;
      const { browser } = program;
      const display = desktop.display;

      // a measure that fails is reported and the others still run
      const attempt = async (what: string, measure: () => Promise<void>) => {
        try {
          await measure();
        } catch (e) {
          lines.push(`${what}: failed (${(e as Error).message})`);
        }
      };
      for (const where of ['first bar', 'last bar']) {
        if (where === 'last bar') {
          await browser.keys([Key.Ctrl, Key.End]);
          await sleep(500);
        }
        await attempt(`typed fret, ${where}`, async () => {
          const t = await typeFrets(program, display);
          lines.push(
            `typed fret, ${where}: render finished ${fmt(t.rendered)} ms; next frame ${fmt(t.frame)} ms; on screen ${fmt(t.screen)} ms; ` +
              `render to next frame ${fmt(t.drawn)} ms`,
          );
        });
      }
      // a key 1.2 s after the one before, while the save's bytes are made ahead of it
      await attempt('typed fret 1.2 s after another', async () => {
        const t = await typeFrets(program, display, 1200);
        lines.push(`typed fret 1.2 s after another, last bar: render finished ${fmt(t.rendered)} ms; on screen ${fmt(t.screen)} ms`);
      });

      // After the edits above the page still writes one crash-recovery snapshot of them (30 s after
      // the first): that is part of this figure; the unedited score's is measured after the opens.
      lines.push(`idle CPU after the edits, ${await idle(program)}`);

      await close(program);
      for (let i = 1; i < Math.min(RUNS, 3); i++) {
        const again = await openAndWait(desktop, file);
        opens.push(again);
        if (i === 1) lines.push(`idle CPU with the score just opened, ${await idle(again.program)}`);
        await close(again.program);
      }
      lines.push(
        `open (page start to): score drawn ${fmt(opens.map((o) => o.rendered))} ms; MIDI generated ${fmt(opens.map((o) => o.midi))} ms`,
      );

      // Save writes a GP7 file in place: the score is opened as one.
      const folder = join(desktop.home, 'scores');
      mkdirSync(folder, { recursive: true });
      const gp = join(folder, basename(file).replace(/\.\w+$/, '.gp'));
      writeFileSync(gp, exportGp7(openScoreBytes(basename(file), new Uint8Array(readFileSync(file)))));
      await attempt('Ctrl+S', async () => {
        const saving = await openAndWait(desktop, gp);
        try {
          // a score the program could not open leaves an unnamed one, whose Ctrl+S asks for a name
          const recent = await saving.program.browser.execute(() => localStorage.getItem('quillmere.recent') ?? '');
          if (!recent.includes(basename(gp))) throw new Error(`${basename(gp)} did not open`);
          const win = programWindow(display, saving.program.pid);
          const saves: number[] = [];
          // when the bytes made ahead were ready, from the typed key; and how long Ctrl+S came after it
          const madeAfter: number[] = [];
          const xmlAfter: number[] = [];
          const ctrlSAfter: number[] = [];
          await prime(saving.program.browser);
          for (let i = 0; i < RUNS; i++) {
            await quiet(saving.program.browser);
            const typed = press(display, win.id, i % 2 ? '5' : '3', 'file', gp);
            const typedAt = await typed.sent;
            await sleep(300);
            typed.stop();
            await quiet(saving.program.browser);
            // Ctrl+S goes through the driver, as the file suite sends it; the time runs from the key's
            // arrival in the page
            const saved = press(display, win.id, '-', 'file', gp);
            try {
              await saved.sent;
              const keysBefore = (await pageRecord(saving.program.browser)).keys.length;
              await saving.program.browser.keys([Key.Ctrl, 's']);
              await waitFor('the save', () => (saved.changes.length && Date.now() - saved.changes[saved.changes.length - 1] > 700) || undefined, 30000);
              const keys = (await pageRecord(saving.program.browser)).keys.slice(keysBefore);
              saves.push(saved.changes[saved.changes.length - 1] - keys[keys.length - 1]);
              ctrlSAfter.push(keys[keys.length - 1] - typedAt);
              const [made, xml] = await saving.program.browser.execute(
                (...names: string[]) =>
                  names.map((m) => {
                    const e = performance.getEntriesByName(m)[0];
                    return e ? performance.timeOrigin + e.startTime : null;
                  }),
                SAVE_MADE_MARK,
                SAVE_XML_MARK,
              );
              if (made !== null && made > typedAt) madeAfter.push(made - typedAt);
              if (xml !== null && xml > typedAt) xmlAfter.push(xml - typedAt);
            } finally {
              saved.stop();
            }
          }
          lines.push(`Ctrl+S to file written (GP7, ${(readFileSync(gp).length / 1024).toFixed(0)} KB): ${fmt(saves)} ms`);
          lines.push(`  from the typed fret: Ctrl+S ${fmt(ctrlSAfter)} ms; bytes made ahead ${fmt(madeAfter)} ms, their XML ${fmt(xmlAfter)} ms`);
        } finally {
          await close(saving.program);
        }
      });
      lines.push(`load average at end ${load()}`);
    }, 900000);
  }
});
