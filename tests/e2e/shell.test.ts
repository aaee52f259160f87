import { createHash, randomUUID } from 'node:crypto';
import { existsSync, mkdirSync, readFileSync, symlinkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  type BridgeAnswer,
  type Browser,
  children,
  closeWindow,
  Desktop,
  isRunning,
  missingTools,
  ORIGIN,
  type Program,
  programPath,
  repo,
  resultsDir,
  shellCall,
  topLevelWindow,
  waitFor,
  windowProperty,
} from './program';

const missing = missingTools();
if (missing) console.warn(`skipping the end-to-end suite: ${missing}`);

const engineFile = (name: string) => readFileSync(join(repo, 'node_modules/@coderline/alphatab/dist', name));
const sha256 = (bytes: Uint8Array) => createHash('sha256').update(bytes).digest('hex');

interface Fetched {
  status: number;
  type: string | null;
  policy: string | null;
  length: number;
  sha256: string;
  text: string;
}

// Fetches from inside the page, so the request goes through the program's own scheme handler.
function fetchInPage(browser: Browser, path: string): Promise<Fetched> {
  return browser.executeAsync((url: string, done: (r: Fetched) => void) => {
    void (async () => {
      const r = await fetch(url);
      const bytes = new Uint8Array(await r.arrayBuffer());
      const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
      done({
        status: r.status,
        type: r.headers.get('content-type'),
        policy: r.headers.get('content-security-policy'),
        length: bytes.length,
        sha256: [...digest].map((b) => b.toString(16).padStart(2, '0')).join(''),
        text: bytes.length < 4096 ? new TextDecoder().decode(bytes) : '',
      });
    })();
  }, path);
}

// A link above whatever the page shows, so that a click reaches it.
function addLink(browser: Browser, id: string, href: string): Promise<void> {
  return browser.execute(
    (id: string, href: string) => {
      const link = document.createElement('a');
      link.id = id;
      link.href = href;
      link.textContent = id;
      link.style.cssText = 'position:fixed;left:0;top:0;z-index:2147483647;padding:8px;background:#fff';
      document.body.append(link);
    },
    id,
    href,
  );
}

// Stands in for the page's own handling of the shell's events: notes them on the page instead.
// The stand-in listens for the window's requests itself, so that the program hands them to the
// page even before the editor's own code has asked for them.
function holdEvents(browser: Browser): Promise<void> {
  return browser.executeAsync((done: (error: string | null) => void) => {
    const shell = (window as any).__quillmere_shell;
    const w = window as any;
    w.__events = [];
    w.__forward = shell.event;
    shell.event = (name: string, payload: unknown) => w.__events.push([name, payload]);
    const post = (event: string) =>
      w.webkit.messageHandlers.quillmere.postMessage(JSON.stringify({ plugin: 'event', op: 'listen', event }));
    Promise.all([post('close-requested'), post('quit-requested')]).then(
      () => done(null),
      (e: unknown) => done(String(e)),
    );
  }).then((error) => {
    if (error !== null) throw new Error(`cannot listen for the window's requests: ${error}`);
  });
}

// Gives the events back to the page's own handling.
function releaseEvents(browser: Browser): Promise<void> {
  return browser.execute(() => {
    (window as any).__quillmere_shell.event = (window as any).__forward;
  });
}

// The events noted so far, once there are at least `count`.
function heldEvents(browser: Browser, what: string, count = 1): Promise<unknown[]> {
  return waitFor(what, async () => {
    const seen = await browser.execute(() => (window as any).__events as unknown[]);
    return seen.length >= count ? seen : undefined;
  });
}

describe.skipIf(missing !== null)('the desktop program', () => {
  const desktop = new Desktop();
  let first: Program;
  const stored = randomUUID();

  beforeAll(async () => {
    expect(readFileSync(programPath).length, `the program at ${programPath}`).toBeGreaterThan(0);
    await desktop.start();
    first = await desktop.launch();
  });

  afterAll(() => desktop.stop());

  it('opens its 1400x900 window titled "Quillmere", with its icon, never smaller than 900x560', async () => {
    const { browser } = first;
    expect(await browser.getUrl()).toBe(`${ORIGIN}/index.html`);
    expect(await browser.getWindowRect()).toMatchObject({ width: 1400, height: 900 });
    const win = topLevelWindow(desktop.display, 'Quillmere');
    expect(win).toMatchObject({ width: 1400, height: 900 });
    expect(windowProperty(desktop.display, win!.id, 'WM_NORMAL_HINTS')).toContain('program specified minimum size: 900 by 560');
    expect(windowProperty(desktop.display, win!.id, '_NET_WM_ICON')).toMatch(/Icon \(32 x 32\)/);
    mkdirSync(resultsDir, { recursive: true });
    await browser.saveScreenshot(join(resultsDir, 'quillmere-window.png'));

    await browser.setWindowRect(null, null, 400, 300);
    expect(await browser.getWindowRect()).toMatchObject({ width: 900, height: 560 });
    await browser.setWindowRect(null, null, 1800, 1000);
    expect(await browser.getWindowRect()).toMatchObject({ width: 1800, height: 1000 });
  });

  it('serves the page, fonts and the SoundFont from memory with their content types', async () => {
    const page = await fetchInPage(first.browser, '/');
    expect(page.text).toContain('<div id="root"></div>');
    const script = page.text.match(/src="(\/assets\/index-[^"]+\.js)"/)![1];
    const woff2 = engineFile('font/Bravura.woff2');
    const sf2 = engineFile('soundfont/sonivox.sf2');
    const cases: [string, string, { sha256?: string; length?: number; text?: string }][] = [
      ['/', 'text/html', { text: page.text }],
      ['', 'text/html', { text: page.text }],
      [script, 'text/javascript', {}],
      [`${script}/`, 'text/javascript', {}], // a trailing "/" still finds the file
      ['/font/Bravura.woff2', 'application/font-woff', { sha256: sha256(woff2) }],
      ['/font/Bravura%2Ewoff2', 'application/font-woff', { sha256: sha256(woff2) }],
      ['/font/Bravura.otf', 'application/font-sfnt', { sha256: sha256(engineFile('font/Bravura.otf')) }],
      ['/soundfont/sonivox.sf2', 'text/html', { sha256: sha256(sf2), length: 1351896 }], // no signature, unknown extension
      ['/settings', 'text/html', { text: page.text }], // unknown paths get the page
      ['/missing.js', 'text/javascript', { text: page.text }], // ... typed after the path asked for
    ];
    for (const [path, type, body] of cases) {
      const got = await fetchInPage(first.browser, `${ORIGIN}${path}`);
      expect({ path, status: got.status, type: got.type, policy: got.policy }).toEqual({ path, status: 200, type, policy: null });
      if (body.sha256) expect(got.sha256, path).toBe(body.sha256);
      if (body.length) expect(got.length, path).toBe(body.length);
      if (body.text) expect(got.text, path).toBe(body.text);
    }
  });

  it('gives the page a secure context with audio worklets', async () => {
    const found = await first.browser.execute(() => ({
      secure: isSecureContext,
      worklet: typeof AudioWorkletNode,
      addModule: typeof new AudioContext().audioWorklet?.addModule,
    }));
    expect(found).toEqual({ secure: true, worklet: 'function', addModule: 'function' });
  });

  // Overlay scroll bars fade in and out for seconds whenever a scrolled area changes size, the page
  // repainting beneath them all the while: the page gets classic ones.
  it('gives scrolled areas classic scroll bars, which take room of their own', async () => {
    const widths = await first.browser.execute(() => {
      const box = document.createElement('div');
      box.style.cssText = 'position:fixed;left:0;top:0;width:200px;height:100px;overflow-y:auto';
      box.innerHTML = '<div style="height:1000px"></div>';
      document.body.append(box);
      const found = { outer: box.offsetWidth, inner: box.clientWidth };
      box.remove();
      return found;
    });
    expect(widths.outer).toBe(200);
    expect(widths.inner).toBeLessThan(200);
  });

  it('keeps the page on its own origin', async () => {
    const { browser } = first;
    await addLink(browser, 'away', 'file:///etc/hostname');
    await browser.$('#away').click();
    await browser.execute(() => void (location.href = 'https://example.invalid/'));
    await new Promise((r) => setTimeout(r, 500));
    expect(await browser.getUrl()).toBe(`${ORIGIN}/index.html`);
  });

  it('hands clicked web links and the licence file to the desktop, never to the view', async () => {
    const { browser } = first;
    await addLink(browser, 'site', 'https://www.alphatab.net/');
    await browser.$('#site').click();
    await addLink(browser, 'mail', 'mailto:someone@example.com');
    await browser.$('#mail').click();
    const resources = await shellCall(browser, { plugin: 'path', op: 'resolveDirectory', directory: 'resource' });
    const licence = join((resources as { value: string }).value, 'LICENSE.txt');
    expect(await shellCall(browser, { plugin: 'opener', op: 'openPath', path: licence })).toEqual({ value: null });
    const handled = await waitFor('the handler', () => {
      const lines = existsSync(desktop.handled) ? readFileSync(desktop.handled, 'utf8').trim().split('\n') : [];
      return lines.length >= 3 ? lines.sort() : undefined;
    });
    expect(handled).toEqual([licence, 'https://www.alphatab.net/', 'mailto:someone@example.com']);
    expect(await browser.getUrl()).toBe(`${ORIGIN}/index.html`);
  });

  it('lets the page reach files everywhere but the web view data folder', async () => {
    const { browser } = first;
    const data = join(desktop.home, 'data', 'io.quillmere.editor');
    const web = join(data, 'EBWebView');
    const score = join(desktop.home, 'songs', 'riff.gp');
    mkdirSync(join(desktop.home, 'songs'), { recursive: true });
    writeFileSync(score, 'old contents');
    symlinkSync(web, join(desktop.home, 'shortcut'));
    const base64 = (text: string) => Buffer.from(text).toString('base64');
    const cases: [object, BridgeAnswer][] = [
      [{ plugin: 'path', op: 'resolveDirectory', directory: 'appLocalData' }, { value: data }],
      [{ plugin: 'path', op: 'join', paths: [data, 'recovery.gp'] }, { value: join(data, 'recovery.gp') }],
      [{ plugin: 'fs', op: 'writeFile', path: score, data: base64('new contents') }, { value: null }],
      [{ plugin: 'fs', op: 'readFile', path: score }, { value: base64('new contents') }],
      [{ plugin: 'fs', op: 'readDir', path: join(desktop.home, 'songs') }, { value: [{ name: 'riff.gp', isFile: true, isDirectory: false, isSymlink: false }] }],
      [{ plugin: 'fs', op: 'mkdir', path: join(data, 'a', 'b'), recursive: true }, { value: null }],
      [{ plugin: 'fs', op: 'exists', path: join(data, 'a', 'b') }, { value: true }],
      [{ plugin: 'fs', op: 'readFile', path: join(desktop.home, 'none.gp') }, { refused: 'No such file or directory' }],
      [{ plugin: 'fs', op: 'readDir', path: web }, { refused: "access to the web view's own data is refused" }],
      [{ plugin: 'fs', op: 'exists', path: `${data}/a/../EBWebView` }, { refused: "access to the web view's own data is refused" }],
      [{ plugin: 'fs', op: 'writeFile', path: join(desktop.home, 'shortcut', 'x'), data: '' }, { refused: "access to the web view's own data is refused" }],
      [{ plugin: 'fs', op: 'readFile', path: 'riff.gp' }, { refused: 'the path must be absolute' }],
      [{ plugin: 'fs', op: 'remove', path: score }, { refused: 'The shell command fs.remove is not available' }],
      [{ plugin: 'opener', op: 'openUrl', url: 'ftp://example.invalid/' }, { refused: 'only http, https, mailto and tel addresses can be opened' }],
      [{ plugin: 'opener', op: 'openPath', path: score }, { refused: "only files of the program's own folder can be opened" }],
      [{ plugin: 'window', op: 'close' }, { refused: 'The shell command window.close is not available' }],
    ];
    for (const [message, answer] of cases) expect({ message, answer: await shellCall(browser, message) }).toEqual({ message, answer });
  });

  it('shows native message boxes and file dialogs that answer null when closed', async () => {
    const { browser } = first;
    const cases: [object, string][] = [
      [{ plugin: 'dialog', op: 'message', message: 'Save the changes to "riff"?', title: 'Save changes?', kind: 'warning', buttons: ['Yes', 'No', 'Cancel'] }, 'Save changes?'],
      [{ plugin: 'dialog', op: 'open', filters: [{ name: 'Tablatures and MIDI', extensions: ['gp', 'gp5'] }] }, 'Open File'],
      [{ plugin: 'dialog', op: 'save', defaultPath: 'riff.gp', filters: [{ name: 'GP', extensions: ['gp'] }] }, 'Save File'],
    ];
    for (const [message, title] of cases) {
      await browser.execute((text: string) => {
        const w = window as any;
        w.__answer = undefined;
        w.webkit.messageHandlers.quillmere.postMessage(text).then((v: string) => (w.__answer = { value: JSON.parse(v) }));
      }, JSON.stringify(message));
      const dialog = await waitFor(title, () => topLevelWindow(desktop.display, title));
      closeWindow(desktop.display, dialog.id);
      expect(await waitFor('the answer', () => browser.execute(() => (window as any).__answer)), title).toEqual({ value: null });
    }
  });

  it('holds back SIGTERM and asks the page, and quit_app ends the program with code 0', async () => {
    const { browser, pid } = first;
    await browser.execute((value: string) => localStorage.setItem('quillmere.e2e', value), stored);
    // Stand in for the page's quit flow: note the events instead of quitting.
    await holdEvents(browser);
    const events = (count: number) => heldEvents(browser, `${count} quit requests`, count);
    // One at a time: signals that arrive together count once.
    process.kill(pid, 'SIGTERM');
    await events(1);
    process.kill(pid, 'SIGTERM');
    expect(await events(2)).toEqual([['quit-requested', null], ['quit-requested', null]]);
    expect(isRunning(pid)).toBe(true);

    // The page's own answer to the next request is quit_app.
    await releaseEvents(browser);
    process.kill(pid, 'SIGTERM');
    expect(await first.ended()).toBe(0);
  });

  it("keeps local storage across a restart, and gives the window's close request to the page", async () => {
    // the page's own answer to the close request, used below, is there once the page has settled
    const second = await settledProgram();
    const { browser, pid } = second;
    expect(await browser.execute(() => localStorage.getItem('quillmere.e2e'))).toBe(stored);

    await holdEvents(browser);
    const win = topLevelWindow(desktop.display, 'Quillmere')!;
    closeWindow(desktop.display, win.id);
    expect(await heldEvents(browser, 'the close request')).toEqual([['close-requested', null]]);
    expect(isRunning(pid)).toBe(true);
    expect(topLevelWindow(desktop.display, 'Quillmere')).toBeDefined();

    // The page's own answer: cancel the close and quit.
    await releaseEvents(browser);
    closeWindow(desktop.display, win.id);
    expect(await second.ended()).toBe(0);
  });

  /** Starts the program and waits until its page has settled: killing a web process that WebKit is
   * still launching brings the whole program down. */
  async function settledProgram(): Promise<Program> {
    const program = await desktop.launch();
    await waitFor('the page to finish loading', async () =>
      // the editor's code arrives after the document itself: wait until it has drawn its frame
      (await program.browser.execute(() => document.readyState === 'complete' && document.querySelector('#root .app') !== null))
        ? true
        : undefined,
    30000);
    await new Promise((r) => setTimeout(r, 500));
    return program;
  }

  function killPage(program: Program): void {
    const web = children(program.pid).filter((c) => c.name.startsWith('WebKitWebProces'));
    expect(web.length, 'web processes').toBeGreaterThan(0);
    for (const w of web) process.kill(w.pid, 'SIGKILL');
  }

  it('lets an exit request pass once the page process has died', async () => {
    const program = await settledProgram();
    killPage(program);
    await new Promise((r) => setTimeout(r, 300));
    process.kill(program.pid, 'SIGTERM');
    expect(await program.ended(30000), program.stderr()).toBe(0);
  });

  it('ends when the page dies before it answers an exit request', async () => {
    const program = await settledProgram();
    const { browser, pid } = program;
    // A page that hears the request and never answers it, as one being shut down with us.
    await holdEvents(browser);
    process.kill(pid, 'SIGTERM');
    await heldEvents(browser, 'the quit request');
    expect(isRunning(pid)).toBe(true);
    killPage(program);
    expect(await program.ended(30000), program.stderr()).toBe(0);
  });

});
