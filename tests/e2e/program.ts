// Runs the built program under its own Xvfb display, driven by WebKitWebDriver, with a home folder
// of its own so that nothing touches the user's settings.
import { spawn, spawnSync, type ChildProcess } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { remote } from 'webdriverio';
import { afterAll, beforeAll } from 'vitest';

export type Browser = WebdriverIO.Browser;

export const repo = resolve(import.meta.dirname, '../..');
export const programPath = resolve(repo, process.env.QUILLMERE_BIN ?? 'build/quillmere');
export const resultsDir = resolve(repo, process.env.QUILLMERE_TEST_RESULTS ?? 'test-results');
/** Where the program serves its page. */
export const ORIGIN = 'quillmere://localhost';

/** Why the suite cannot run here, or null. */
export function missingTools(): string | null {
  for (const tool of ['Xvfb', 'WebKitWebDriver', 'xwininfo', 'xprop', 'python3'])
    if (spawnSync('sh', ['-c', `command -v ${tool}`]).status !== 0) return `${tool} is not installed`;
  return null;
}

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

/**
 * Polls `probe` until it gives a value, at most `ms`. Undefined, null and false mean "not yet":
 * WebDriver hands an in-page undefined back as null.
 */
export async function waitFor<T>(what: string, probe: () => T | null | undefined | Promise<T | null | undefined>, ms = 10000): Promise<T> {
  const end = Date.now() + ms;
  for (;;) {
    const value = await probe();
    if (value !== undefined && value !== null && value !== false) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(50);
  }
}

function freePort(): Promise<number> {
  return new Promise((ok, fail) => {
    const server = createServer();
    server.once('error', fail);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address() as { port: number };
      server.close(() => ok(port));
    });
  });
}

export function isRunning(pid: number): boolean {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

/** The processes whose parent is `pid`, with their command names. */
export function children(pid: number): { pid: number; name: string }[] {
  const found: { pid: number; name: string }[] = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const name = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (ppid === pid) found.push({ pid: Number(entry), name });
    } catch {
      // gone meanwhile
    }
  }
  return found;
}

// Not named `error`: a WebDriver client takes a result with that key for a failure of its own.
export type BridgeAnswer = { value: unknown } | { refused: string };

/** A call of the shell's own services, made the way the page's client makes it. */
export function shellCall(browser: Browser, message: object): Promise<BridgeAnswer> {
  return browser.executeAsync<BridgeAnswer, [string]>((text, done) => {
    const bridge = (window as any).webkit.messageHandlers.quillmere;
    bridge.postMessage(text).then(
      (answer: string) => done({ value: JSON.parse(answer) }),
      (e: Error) => done({ refused: e.message }),
    );
  }, JSON.stringify(message));
}

/** One started program: its session, its process and, once it has ended, its exit code. */
export interface Program {
  browser: Browser;
  pid: number;
  exitCode(): number | undefined;
  /** Waits until the process has ended; its exit code. */
  ended(ms?: number): Promise<number>;
  /** What the program wrote to its error stream. */
  stderr(): string;
}

/** An X display, a WebDriver service and a home folder kept across the program's restarts. */
export class Desktop {
  display = '';
  private xvfb?: ChildProcess;
  private driver?: ChildProcess;
  private port = 0;
  readonly home = mkdtempSync(join(tmpdir(), 'quillmere-e2e-'));
  private started: Program[] = [];
  private runs = 0;

  /** Every address the desktop's default handler was given, one a line. */
  readonly handled = join(this.home, 'handled.txt');

  async start(): Promise<void> {
    this.installHandler();
    // Xvfb picks a free display itself and tells us its number.
    this.xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1920x1080x24', '-nolisten', 'tcp'], {
      stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
    });
    const pipe = this.xvfb.stdio[3] as NodeJS.ReadableStream;
    let text = '';
    pipe.on('data', (chunk) => (text += chunk));
    const number = await waitFor('the X display', () => (text.includes('\n') ? text.trim() : undefined));
    this.display = `:${number}`;

    this.port = await freePort();
    this.driver = spawn('WebKitWebDriver', [`--port=${this.port}`], { env: this.env(), stdio: 'ignore' });
    await waitFor('WebKitWebDriver', async () => {
      try {
        return (await fetch(`http://127.0.0.1:${this.port}/status`)).ok || undefined;
      } catch {
        return undefined;
      }
    });
  }

  // A default program for web addresses, mail and text files that only notes what it was given, so
  // that nothing real is launched.
  private installHandler(): void {
    mkdirSync(join(this.home, 'data', 'applications'), { recursive: true });
    mkdirSync(join(this.home, 'config'), { recursive: true });
    writeFileSync(
      join(this.home, 'data', 'applications', 'quillmere-e2e-handler.desktop'),
      `[Desktop Entry]\nType=Application\nName=Handler\nExec=sh -c 'echo "$1" >> ${this.handled}' sh %u\n` +
        'MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;text/plain;\n',
    );
    const types = ['x-scheme-handler/http', 'x-scheme-handler/https', 'x-scheme-handler/mailto', 'text/plain'];
    writeFileSync(
      join(this.home, 'config', 'mimeapps.list'),
      `[Default Applications]\n${types.map((t) => `${t}=quillmere-e2e-handler.desktop`).join('\n')}\n`,
    );
  }

  env(): NodeJS.ProcessEnv {
    return {
      ...process.env,
      DISPLAY: this.display,
      HOME: this.home,
      XDG_DATA_HOME: join(this.home, 'data'),
      XDG_CONFIG_HOME: join(this.home, 'config'),
      XDG_CACHE_HOME: join(this.home, 'cache'),
      GST_PLUGIN_FEATURE_RANK: 'openalsink:NONE',
      // Screenshots of an idle page wait for a frame that never comes with compositing switched off.
      WEBKIT_DISABLE_COMPOSITING_MODE: undefined,
    };
  }

  /**
   * Starts the program through the driver with `args`; a small wrapper reports its pid and exit
   * code, and starts it in `cwd` with `env` added when given.
   */
  async launch(args: string[] = [], { cwd, env = {} }: { cwd?: string; env?: Record<string, string> } = {}): Promise<Program> {
    // The driver runs one session at a time.
    for (const p of this.started) await p.browser.deleteSession().catch(() => {});
    const state = join(this.home, `run-${++this.runs}`);
    mkdirSync(state, { recursive: true });
    const wrapper = join(state, 'quillmere.sh');
    writeFileSync(
      wrapper,
      '#!/bin/sh\n' +
        (cwd ? `cd '${cwd}' || exit 1\n` : '') +
        Object.entries(env)
          .map(([k, v]) => `export ${k}='${v}'\n`)
          .join('') +
        `"${programPath}" "$@" 2>"${state}/stderr" &\necho $! > "${state}/pid"\nwait $!\necho $? > "${state}/exit-code"\n`,
    );
    chmodSync(wrapper, 0o755);
    const browser = await remote({
      hostname: '127.0.0.1',
      port: this.port,
      path: '/',
      logLevel: 'error',
      connectionRetryCount: 0,
      capabilities: {
        'wdio:enforceWebDriverClassic': true,
        'webkitgtk:browserOptions': { binary: wrapper, args: ['--automation', ...args] },
      } as WebdriverIO.Capabilities,
    });
    const pid = Number(readFileSync(join(state, 'pid'), 'utf8'));
    const codeFile = join(state, 'exit-code');
    const exitCode = () => (existsSync(codeFile) ? Number(readFileSync(codeFile, 'utf8')) : undefined);
    const program: Program = {
      browser,
      pid,
      exitCode,
      ended: (ms = 10000) => waitFor('the program to end', exitCode, ms),
      stderr: () => readFileSync(join(state, 'stderr'), 'utf8'),
    };
    this.started.push(program);
    return program;
  }

  async stop(): Promise<void> {
    for (const p of this.started) {
      if (p.exitCode() === undefined && isRunning(p.pid)) await p.browser.deleteSession().catch(() => {});
      if (isRunning(p.pid)) process.kill(p.pid, 'SIGKILL');
    }
    this.driver?.kill();
    this.xvfb?.kill();
    // An ended program's web process lives on for a moment and can still be writing its caches. The
    // whole removal is repeated: rmSync's own retries only retry the folder that was found refilled.
    await waitFor('the home folder to be removed', () => {
      try {
        rmSync(this.home, { recursive: true, force: true });
        return true;
      } catch {
        return undefined;
      }
    });
  }
}

/** `xwininfo` of the program's top-level window: its title and size. */
export function topLevelWindow(display: string, title: string): { id: string; width: number; height: number } | undefined {
  const out = spawnSync('xwininfo', ['-root', '-tree'], { env: { ...process.env, DISPLAY: display } }).stdout.toString();
  for (const line of out.split('\n')) {
    const m = line.match(/^\s*(0x[0-9a-f]+) "([^"]*)": \([^)]*\)\s+(\d+)x(\d+)\+/);
    // GTK keeps a small hidden leader window with the same name; the real one is the large one.
    if (m && m[2] === title && Number(m[3]) > 100) return { id: m[1], width: Number(m[3]), height: Number(m[4]) };
  }
  return undefined;
}

/** Asks the window to close, as the close button of a window manager does. */
export function closeWindow(display: string, id: string): void {
  const script = join(import.meta.dirname, 'close_window.py');
  const r = spawnSync('python3', [script, id], { env: { ...process.env, DISPLAY: display } });
  if (r.status !== 0) throw new Error(`close_window.py: ${r.stderr}`);
}

export function windowProperty(display: string, id: string, property: string): string {
  return spawnSync('xprop', ['-id', id, property], { env: { ...process.env, DISPLAY: display } }).stdout.toString();
}

/** One display and one program for a suite's tests: started before them, stopped after them. */
export function suiteProgram(): { desktop: Desktop; readonly program: Program } {
  const desktop = new Desktop();
  let program: Program | undefined;
  beforeAll(async () => {
    await desktop.start();
    program = await desktop.launch();
  });
  afterAll(() => desktop.stop());
  return {
    desktop,
    get program() {
      if (!program) throw new Error('the program did not start');
      return program;
    },
  };
}
