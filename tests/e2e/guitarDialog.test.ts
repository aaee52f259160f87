// The Guitar Input dialog in the desktop program, on a JACK server of its own with two ALSA
// devices whose capture plays a file into the live input: "filefed" plays the EGFxSet recording
// (a D4) three times, "checkfed" plays what the detection check asks for (a quiet floor, eight
// picked notes rendered with FluidSynth, four muted hits). Each start of the input opens the
// device anew, and the file plays from its beginning.
import { type ChildProcess, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { corpusDir } from '../../web/document/testkit';
import { alsaFedDevice, audioToolsMissing, jackFedPcm, RATE, renderNotes, startJack, stopJack, wavSamples } from './fedAudio';
import { Desktop, missingTools, programPath, resultsDir, waitFor, type Program } from './program';

const egfx = join(corpusDir, 'guitar-audio/egfxset-clean-middle-6-22.wav');
const unavailable =
  missingTools() ??
  audioToolsMissing(['fluidsynth', 'jackd', 'jack_lsp', 'jack_rec']) ??
  (existsSync(egfx) ? null : `no corpus at ${corpusDir}`) ??
  (existsSync(programPath) ? null : `no program at ${programPath}`);
if (unavailable) console.warn(`skipping the Guitar Input dialog suite: ${unavailable}`);

/** Eight notes of distinct pitch classes, 0.7 s apart, each sounding 0.5 s, on a clean electric guitar. */
function renderPicks(folder: string): Float32Array | null {
  const pitches = [45, 47, 48, 50, 52, 53, 55, 56];
  // 960 ticks a second
  const notes = pitches.map((midi, i) => ({ on: 480 + Math.round(i * 0.7 * 960), off: 960 + Math.round(i * 0.7 * 960), midi }));
  const wav = renderNotes(folder, 'picks', notes);
  return wav ? wavSamples(wav) : null;
}

/** A seeded noise source, so every run feeds the same samples. */
function noise(seed = 1): () => number {
  let x = seed;
  return () => {
    x = (x * 1103515245 + 12345) & 0x7fffffff;
    return x / 0x40000000 - 1;
  };
}

/**
 * What the check hears: 6 s of a -70 dB floor (the quiet step and the slack before the notes),
 * the picks, 2.5 s of floor, four muted hits (short noise bursts) 0.8 s apart, then a minute of
 * floor: the input ends with an error where its file ends.
 */
function checkFeed(picks: Float32Array): Float32Array {
  const n = noise();
  const floor = (seconds: number) => Float32Array.from({ length: Math.round(seconds * RATE) }, () => n() * 5.5e-4);
  const hit = () =>
    Float32Array.from({ length: Math.round(0.8 * RATE) }, (_, i) => n() * (0.4 * Math.exp(-i / (0.015 * RATE)) + 5.5e-4));
  const parts = [floor(6), picks, floor(2.5), hit(), hit(), hit(), hit(), floor(60)];
  const out = new Float32Array(parts.reduce((s, p) => s + p.length, 0));
  let at = 0;
  for (const p of parts) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}

/** The recording three times over, a second apart, after two seconds of silence; then half a minute of silence. */
function egfxFeed(): Float32Array {
  const note = wavSamples(egfx);
  const out = new Float32Array(2 * RATE + 3 * (note.length + RATE) + 30 * RATE);
  for (let i = 0; i < 3; i++) out.set(note, 2 * RATE + i * (note.length + RATE));
  return out;
}

describe.skipIf(unavailable !== null)('the Guitar Input dialog in the desktop program', () => {
  const folder = mkdtempSync(join(tmpdir(), 'quillmere-dialog-'));
  let picks: Float32Array | null = null;
  let jack: ChildProcess | undefined;
  let desktop: Desktop;
  let program: Program;

  beforeAll(async () => {
    picks = renderPicks(folder);
    if (!picks) return;
    jack = await startJack('dialog', 1024);

    desktop = new Desktop();
    const egfxRaw = join(desktop.home, 'egfx.raw');
    const checkRaw = join(desktop.home, 'check.raw');
    writeFileSync(egfxRaw, Buffer.from(egfxFeed().buffer));
    writeFileSync(checkRaw, Buffer.from(checkFeed(picks).buffer));
    writeFileSync(
      join(desktop.home, '.asoundrc'),
      alsaFedDevice('filefed', egfxRaw) +
        alsaFedDevice('checkfed', checkRaw) +
        jackFedPcm,
    );
    await desktop.start();
    program = await desktop.launch();
  });

  afterAll(async () => {
    await desktop?.stop();
    await stopJack(jack);
    rmSync(folder, { recursive: true, force: true });
  }, 120_000);

  /** The `monitor_set` arguments the page has sent, in order. */
  const monitorCalls = () =>
    program.browser.execute(() => ((window as any).__sent as any[]).filter((m) => m.cmd === 'monitor_set').map((m) => m.args));
  const starts = () => program.browser.execute(() => (window as any).__starts as number);
  /** Waits for the input to listen after a start that follows the `before`-th one. */
  const restarted = async (before: number) => {
    await waitFor('the input to start again', async () => (await starts()) > before || undefined, 60_000).catch(async (e) => {
      const seen = await program.browser.execute(() => {
        const w = window as any;
        const { prefs, ...rest } = w.__quillmere_test.guitar.guitarInput();
        return { ...rest, heard: rest.heard.length, device: prefs.device, sent: w.__sent.slice(-4).map((m: any) => m.cmd) };
      });
      throw new Error(`${e.message}: ${JSON.stringify(seen)}`);
    });
    await waitFor('the input to listen again', listening, 30_000);
  };
  const listening = () => program.browser.execute(() => (window as any).__quillmere_test.guitar.guitarInput().listening === true);
  /** Chooses an entry of the dialog's list whose field has this label, as a user does. */
  const choose = (label: string, value: string) =>
    program.browser.execute(
      (label: string, value: string) => {
        const field = [...document.querySelectorAll('.modal .field')].find((f) => f.querySelector('span')?.textContent === label);
        const select = field?.querySelector('select');
        if (!select) return false;
        select.value = value;
        select.dispatchEvent(new Event('change', { bubbles: true }));
        return true;
      },
      label,
      value,
    );
  const clickText = (text: string) =>
    program.browser.execute((text: string) => {
      const el = [...document.querySelectorAll<HTMLElement>('.modal button, .modal label')].find((b) => b.textContent?.trim() === text);
      el?.click();
      return el !== undefined;
    }, text);

  it('lists the devices, shows the fed D4 on the meter, the tuner and the heard list', async (ctx) => {
    if (!picks) return ctx.skip();
    const { browser } = program;
    await browser.url('quillmere://localhost/?e2e');
    await waitFor('the page', () => browser.execute(() => 'detectionCheck' in ((window as any).__quillmere_test ?? {})), 30_000);
    await browser.execute(() => {
      const w = window as any;
      // every command the page sends to the back end, as sent
      w.__sent = [];
      w.__starts = 0;
      // WebKit makes the handler's object anew, without this patch, once nothing holds the old
      // one: the page holds on to it
      const handler = w.webkit.messageHandlers.quillmere;
      w.__handler = handler;
      const post = handler.postMessage.bind(handler);
      handler.postMessage = (text: string) => {
        if (text.includes('"input_start"')) w.__starts++;
        w.__sent.push(JSON.parse(text));
        return post(text);
      };
      w.__quillmere_test.guitar.setInputPrefs({ device: 'ALSA:filefed', channel: 0, monitor: false });
      w.__quillmere_test.runCommand('sound.guitarInput');
    });
    expect(await browser.execute(() => document.querySelector('.modal h2')?.textContent)).toBe('Guitar Input');

    const devices = await waitFor('the input devices', async () => {
      const values: string[] = await browser.execute(() =>
        [...document.querySelectorAll<HTMLOptionElement>('.modal select[autofocus] option')].map((o) => o.value),
      );
      return values.includes('ALSA:filefed') && values.includes('ALSA:checkfed') ? values : undefined;
    }, 30_000);
    expect(devices[0]).toBe('');
    await waitFor('the input to listen', listening, 30_000);

    // the tuner while the note sounds, caught as it happens
    const live = await waitFor(
      'the tuner to read D4',
      () =>
        browser.execute(() => {
          const note = document.querySelector('.gi-tuner .gi-note')?.textContent;
          const bar = document.querySelector<HTMLElement>('.gi-meter .gi-bar');
          return note === 'D4' ? { note, width: parseFloat(bar?.style.width ?? '0'), hint: document.querySelector('.gi-live + .hint')?.textContent } : false;
        }),
      30_000,
    );
    mkdirSync(resultsDir, { recursive: true });
    await browser.saveScreenshot(join(resultsDir, 'guitar-input-dialog.png'));
    expect(live.width).toBeGreaterThan(20);
    expect(live.hint).toMatch(/^Listening to .+\. Pick the open strings/);

    const row = await waitFor(
      'a heard D4',
      () =>
        browser.execute(() => {
          const cells = [...document.querySelectorAll('.gi-heard .gi-h.ok')].map((r) => [...r.children].map((c) => c.textContent));
          return cells.find((c) => c[0] === 'D4') ?? false;
        }),
      30_000,
    );
    expect(row[4]).toBe('note');
    expect(row[1]).toMatch(/^attack \d+\.\d dB$/);
  });

  it('sends the monitor settings and plays the fed guitar into JACK', async (ctx) => {
    if (!picks) return ctx.skip();
    const { browser } = program;
    let before = await starts();
    // the monitor: on (a restart), then its output, sound and volume (each a monitor_set)
    expect(await clickText('Hear the guitar through the computer')).toBe(true);
    await waitFor('the monitor choices', () => browser.execute(() => document.querySelector('.modal .gi-slider[title^="Loudness"]') !== null));
    await restarted(before);
    const outputs: string[] = await browser.execute(() => {
      const field = [...document.querySelectorAll('.modal .field')].find((f) => f.querySelector('span')?.textContent === 'Output');
      return [...(field?.querySelectorAll('option') ?? [])].map((o) => (o as HTMLOptionElement).value);
    });
    const jackOut = await waitFor('a JACK output', async () => {
      const list: string[] = await browser.execute(() => {
        const field = [...document.querySelectorAll('.modal .field')].find((f) => f.querySelector('span')?.textContent === 'Output');
        return [...(field?.querySelectorAll('option') ?? [])].map((o) => (o as HTMLOptionElement).value);
      });
      return list.find((id) => id.startsWith('JACK:'));
    }, 10_000);
    expect(outputs[0]).toBe('');
    expect(await choose('Output', jackOut)).toBe(true);
    expect(await choose('Sound', 'drive')).toBe(true);
    await browser.execute(() => {
      const range = document.querySelector<HTMLInputElement>('.modal .gi-slider[title^="Loudness"] input')!;
      range.value = '-6';
      range.dispatchEvent(new Event('input', { bubbles: true }));
    });
    const expected = { enabled: true, output: jackOut, volumeDb: -6, tone: 'drive' };
    await waitFor('the monitor settings to reach the back end', async () => (await monitorCalls()).some((a: Record<string, unknown>) => Object.entries(expected).every(([k, v]) => a[k] === v)) || undefined).catch(async (e) => {
      throw new Error(`${e.message}: ${JSON.stringify(await monitorCalls())}`);
    });

    // start the feed again and record what the monitor plays into JACK
    before = await starts();
    // waits for the restart itself, so that a stuck stop or start shows as such
    const restart = await browser.executeAsync((done: (r: unknown) => void) => {
      const w = window as any;
      w.__quillmere_test.guitar.restartInput().then(
        () => done({ listening: w.__quillmere_test.guitar.guitarInput().listening }),
        (e: unknown) => done({ error: String(e) }),
      );
    });
    expect(restart).toEqual({ listening: true });
    await restarted(before);
    const ports = await waitFor('the monitor port in JACK', () => {
      const out = spawnSync('jack_lsp', ['-p'], { env: process.env, encoding: 'utf8' }).stdout.split('\n');
      const found: string[] = [];
      for (let i = 0; i + 1 < out.length; i++)
        if (out[i].startsWith('PortAudio:') && /properties: output/.test(out[i + 1])) found.push(out[i].trim());
      return found.length ? found : undefined;
    }, 20_000);
    const recorded = join(folder, 'monitor.wav');
    spawnSync('jack_rec', ['-f', recorded, '-d', '7', '-b', '16', ...ports], { env: process.env, timeout: 30_000 });
    const heard = wavSamples(recorded);
    const peak = heard.reduce((m, v) => Math.max(m, Math.abs(v)), 0);
    expect(peak).toBeGreaterThan(0.02);
  });

  it('runs the detection check on the fed sounds and stores what it found', async (ctx) => {
    if (!picks) return ctx.skip();
    const { browser } = program;
    await browser.execute(() => {
      const w = window as any;
      w.__steps = [];
      w.__quillmere_test.detectionCheck.detectionCheckStore.subscribe((s: any, p: any) => {
        if (s.step !== p.step) w.__steps.push(s.step);
      });
    });
    // closing the dialog lets go of the input (and its monitor); opening it again on the check's
    // device starts the input anew, and the check's feed plays from its start
    await browser.keys('Escape');
    await waitFor('the dialog to close', () => browser.execute(() => document.querySelector('.modal') === null));
    expect(await browser.execute(() => (window as any).__quillmere_test.guitar.guitarInput().listening)).toBe(false);
    await browser.execute(() => {
      const t = (window as any).__quillmere_test;
      t.guitar.setInputPrefs({ device: 'ALSA:checkfed', channel: 0, monitor: false });
      t.runCommand('sound.guitarInput');
    });
    await waitFor(
      'the check button',
      () =>
        browser.execute(() => {
          const g = (window as any).__quillmere_test.guitar.guitarInput();
          const button = [...document.querySelectorAll<HTMLButtonElement>('.gi-check button')].find((b) => b.textContent === 'Check detection…');
          return g.prefs.device === 'ALSA:checkfed' && g.deviceName === 'checkfed' && g.listening && button !== undefined && !button.disabled;
        }),
      120_000,
    );
    expect(await clickText('Check detection…')).toBe(true);
    await waitFor('the notes step', () => browser.execute(() => document.querySelector('.gi-check.live b')?.textContent === 'Step 2 of 3: notes'), 20_000);
    const done = await waitFor(
      'the check to finish',
      () =>
        browser.execute(() => {
          const t = (window as any).__quillmere_test;
          const c = t.detectionCheck.detectionCheckStore.getState();
          return c.step === 'done' ? { check: c, prefs: t.guitar.guitarInput().prefs, panel: document.querySelector('.gi-check.done')?.textContent ?? '' } : false;
        }),
      60_000,
    );
    const steps: string[] = await browser.execute(() => (window as any).__steps);
    console.log('detection check on the fed sounds:', JSON.stringify(done.check));
    expect(steps).toEqual(['quiet', 'notes', 'muted', 'done']);
    const r = done.check.result;
    // the floor at -70 dB and the picks far above it: the gate between, the attacks as the Part bounds them
    expect(r.gateDb).toBeGreaterThanOrEqual(-80);
    expect(r.gateDb).toBeLessThanOrEqual(-25);
    expect([2, 2.5, 3]).toContain(r.pickDb);
    expect(r.retriggerDb).toBeGreaterThanOrEqual(3);
    expect(r.clarity).toBeGreaterThanOrEqual(0.45);
    expect(r.clarity).toBeLessThanOrEqual(0.9);
    expect(done.check.notes.join(' ')).not.toMatch(/hardly heard|Only \d+ notes/);
    expect(done.prefs).toMatchObject(r);
    expect(done.panel).toContain('Detection set.');
    expect(done.panel).toContain(`Gate ${r.gateDb} dB`);
    expect(await browser.execute(() => (window as any).__quillmere_test.guitar.inputUserList())).toEqual(['dialog']);

    // Escape closes the dialog, which lets go of the input
    await browser.keys('Escape');
    await waitFor('the dialog to close', () => browser.execute(() => document.querySelector('.modal') === null));
    expect(await browser.execute(() => (window as any).__quillmere_test.guitar.guitarInput().listening)).toBe(false);
  }, 240_000);
});
