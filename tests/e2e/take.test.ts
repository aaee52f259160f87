// Guitar takes in the desktop program, on a JACK server of this suite's own.
// A take: F12 over a new score (120 bpm) with a count-in of four clicks, while the live input (an
// ALSA device that plays a FluidSynth-rendered phrase into JACK) hears the phrase; the notes land in
// the bars after the count-in as one undo step, the take cursor moves and the status bar shows the
// recording. A calibration: a stand-in guitarist answers every click the player sends with a pluck
// a known delay later; the program's own synthesizer plays the plucks into JACK and the live input
// hears them there, so the hits follow the clicks as they were really played. The route's own
// delay is measured first; each added delay then shows on top of it.
import { type ChildProcess, spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Key } from 'webdriverio';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { alsaFedDevice, audioToolsMissing, jackFedPcm, RATE, renderNotes, startJack, stopJack, wavSamples } from './fedAudio';
import { Desktop, missingTools, programPath, waitFor, type Program } from './program';

/** The port the program's own General MIDI synthesizer plays its left channel into. */
const SYNTH_PORT = 'quillmere-out:left';
const unavailable =
  missingTools() ??
  audioToolsMissing(['fluidsynth', 'jackd', 'jack_lsp']) ??
  (existsSync(programPath) ? null : `no program at ${programPath}`);
if (unavailable) console.warn(`skipping the guitar take suite: ${unavailable}`);

// The phrase in score ticks (960 a quarter) from its first note, at 120 bpm.
const phrase = [
  { tick: 0, len: 960, midi: 45 },
  { tick: 960, len: 960, midi: 52 },
  { tick: 1920, len: 480, midi: 57 },
  { tick: 2400, len: 480, midi: 60 },
  { tick: 2880, len: 960, midi: 64 },
  { tick: 4800, len: 960, midi: 55 },
];
/** Silence fed before the phrase: the input opens, the MIDI reloads and four clicks go by first. */
const FED_SILENCE_S = 7;

/** The phrase as a 48 kHz WAV of a clean electric guitar, rendered by FluidSynth. */
function renderPhrase(folder: string): string | null {
  // each note sounds a little shorter than its value, so the next attack is clean
  const notes = phrase.map((n) => ({ on: n.tick / 2, off: n.tick / 2 + (n.len / 2) * 0.75, midi: n.midi }));
  return renderNotes(folder, 'phrase', notes);
}

/**
 * How far, in ms, the player fell behind or ran ahead of a steady pace during a run: the largest
 * distance of its position reports from the straight line through them. A loaded machine can hold
 * the page's audio up for hundreds of ms; timings against the player only mean something when it
 * kept its pace. Runs in the page.
 */
function lagOf(positions: { t: number; tick: number }[]): number {
  const n = positions.length;
  if (n < 2) return Infinity;
  const mt = positions.reduce((a, p) => a + p.t, 0) / n;
  const mk = positions.reduce((a, p) => a + p.tick, 0) / n;
  let sxy = 0;
  let sxx = 0;
  for (const p of positions) {
    sxy += (p.t - mt) * (p.tick - mk);
    sxx += (p.t - mt) ** 2;
  }
  const slope = sxy / sxx;
  return Math.max(...positions.map((p) => Math.abs(mk + (p.t - mt) * slope - p.tick) / slope));
}

describe.skipIf(unavailable !== null)('guitar takes and latency calibration in the desktop program', () => {
  const folder = mkdtempSync(join(tmpdir(), 'quillmere-take-'));
  let wav: string | null = null;
  let jack: ChildProcess | undefined;
  let desktop: Desktop;
  let program: Program;

  beforeAll(async () => {
    wav = renderPhrase(folder);
    if (!wav) return;
    // short periods: the synthesizer starts a note only at the next period
    jack = await startJack('take', 256);
    desktop = new Desktop();
    const samples = wavSamples(wav);
    const fed = new Float32Array(Math.round(FED_SILENCE_S * RATE) + samples.length + 4 * RATE);
    // a faint hiss, far under the gate: pure zeros for seconds make the input give up as blocked
    for (let i = 0; i < fed.length; i++) fed[i] = (Math.random() - 0.5) * 2e-4;
    for (let i = 0; i < samples.length; i++) fed[Math.round(FED_SILENCE_S * RATE) + i] += samples[i];
    writeFileSync(join(desktop.home, 'fed.raw'), Buffer.from(fed.buffer));
    writeFileSync(
      join(desktop.home, '.asoundrc'),
      alsaFedDevice('filefed', join(desktop.home, 'fed.raw')) +
        jackFedPcm +
        // what the program's own General MIDI synthesizer plays into JACK
        `pcm.synthloop {\n  type jack\n  capture_ports { 0 "${SYNTH_PORT}" }\n  playback_ports { 0 system:playback_1 }\n}\n`,
    );
    await desktop.start();
    program = await desktop.launch();
    const { browser } = program;
    await browser.url('quillmere://localhost/?e2e');
    await waitFor('the page', () => browser.execute(() => 'take' in ((window as any).__quillmere_test ?? {})), 30_000);
    await waitFor('the sound', () => browser.execute(() => (window as any).__quillmere_test.uiStore.getState().player.ready === true), 60_000);
  }, 120_000);

  afterAll(async () => {
    await desktop?.stop();
    await stopJack(jack);
    rmSync(folder, { recursive: true, force: true });
  }, 120_000);

  it('records the fed phrase after a count-in into the bars, as one undo step', async (ctx) => {
    if (!wav) return ctx.skip();
    const { browser } = program;
    await browser.execute(() => {
      const t = (window as any).__quillmere_test;
      t.uiStore.getState().setStart(false);
      t.guitar.setInputPrefs({ device: 'ALSA:filefed', channel: 0, countIn: 4, rests: true });
      t.editor.setCursor({ track: 0, bar: 0, beat: 0, string: 1 });
    });
    // the player may still be settling on its output: a refused start says so, and F12 is pressed again
    await waitFor(
      'the take to run',
      async () => {
        const state = await browser.execute(() => {
          const w = window as any;
          w.__lastTake = w.__quillmere_test.take.runningTake();
          return { running: w.__lastTake !== null, recording: w.__quillmere_test.guitar.guitarInput().recording === true };
        });
        if (state.running) return true;
        if (!state.recording) await browser.keys(Key.F12);
        return false;
      },
      60_000,
    );

    // while it runs: the recording segment, and the take cursor on its way through the bars
    const seen = { rec: new Set<string>(), cursor: new Set<number>() };
    const running = () => browser.execute(() => {
      const t = (window as any).__quillmere_test;
      const take = t.take.runningTake();
      const h = [...(take?.notes.values() ?? [])];
      const el = document.querySelector<HTMLElement>('.take-cursor');
      return {
        running: take !== null,
        notes: h.length,
        lastEnded: h.length > 0 && h[h.length - 1].end !== null,
        rec: document.querySelector('.statusbar .rec')?.textContent ?? null,
        cursor: el && el.style.display !== 'none' && el.style.left ? parseFloat(el.style.left) : null,
      };
    });
    await waitFor(
      'the phrase to be heard',
      async () => {
        const s = await running();
        if (s.rec) seen.rec.add(s.rec);
        if (s.cursor !== null) seen.cursor.add(s.cursor);
        return (s.notes >= phrase.length && s.lastEnded) || !s.running;
      },
      60_000,
    );
    await browser.keys(Key.Escape);
    await waitFor('the take to end', () => browser.execute(() => (window as any).__quillmere_test.guitar.guitarInput().recording === false), 20_000);

    const after = await browser.execute(() => {
      const t = (window as any).__quillmere_test;
      const positions: { t: number; tick: number }[] = (window as any).__lastTake.positions;
      const { editor } = t;
      const score = editor.score;
      const attacks: { tick: number; midi: number[] }[] = [];
      score.tracks[0].staves[0].bars.forEach((bar: any, b: number) => {
        for (const beat of bar.voices[0].beats) {
          if (beat.notes.length && !beat.notes.some((n: any) => n.isTieDestination))
            attacks.push({ tick: score.masterBars[b].start + beat.playbackStart, midi: beat.notes.map((n: any) => n.realValue) });
        }
      });
      return {
        message: document.querySelector('.statusbar .message')?.textContent ?? '',
        bars: score.masterBars.length,
        steps: editor.history.undoStack.length,
        attacks,
        metronome: t.uiStore.getState().player.metronome,
        muted: score.tracks[0].playbackInfo.isMute,
        positions,
      };
    });
    expect([...seen.rec].every((r) => /^● REC · Bar \d+$/.test(r))).toBe(true);
    expect(seen.rec.size).toBeGreaterThan(0);
    expect(seen.cursor.size).toBeGreaterThan(2);
    expect(after.message).toMatch(/^Recorded \d+ notes? in bars 1–\d+\. Ctrl\+Z removes the take\.$/);
    // the phrase's pitches in order, in the rhythm it was played, from the first bar on
    const first = after.attacks[0].tick;
    expect(first).toBeGreaterThanOrEqual(0);
    const lag = lagOf(after.positions);
    if (lag <= 40) {
      expect(after.attacks.map((a) => a.midi)).toEqual(phrase.map((n) => [n.midi]));
      for (const [i, a] of after.attacks.entries()) expect(Math.abs(a.tick - first - phrase[i].tick)).toBeLessThanOrEqual(240);
    } else {
      // a player held up crawls through its ticks: notes crowd together, and one heard while the
      // count-in dragged on may fall before the take; the rest are still the phrase's, in order
      console.warn(`the rhythm is not checked: the player was held up by up to ${Math.round(lag)} ms during the take`);
      const pitches = after.attacks.map((a) => a.midi[0]);
      expect(pitches.length).toBeGreaterThanOrEqual(3);
      let at = 0;
      for (const midi of pitches) {
        while (at < phrase.length && phrase[at].midi !== midi) at++;
        expect(at).toBeLessThan(phrase.length);
        at++;
      }
    }
    // the lead bar of the count-in is gone; one undo step; the player as it was
    expect(after.steps).toBe(1);
    expect([after.metronome, after.muted]).toEqual([false, false]);

    await browser.keys([Key.Ctrl, 'z']);
    const undone = await browser.execute(() => {
      const score = (window as any).__quillmere_test.editor.score;
      return { bars: score.masterBars.length, notes: score.tracks[0].staves[0].bars.reduce((n: number, b: any) => n + b.voices[0].beats.reduce((m: number, x: any) => m + x.notes.length, 0), 0) };
    });
    expect(undone).toEqual({ bars: 4, notes: 0 });
  }, 150_000);

  it('measures a known delay of the hits behind the clicks', async () => {
    const { browser } = program;
    expect(await browser.execute(() => (window as any).__quillmere_test.uiStore.getState().player.output)).toBe('system');
    await waitFor('the synthesizer in JACK', () => spawnSync('jack_lsp', [], { env: process.env }).stdout.toString().split('\n').includes(SYNTH_PORT), 30_000);
    await browser.execute(() => {
      const w = window as any;
      const t = w.__quillmere_test;
      t.guitar.setInputPrefs({ device: 'ALSA:synthloop', channel: 0 });
      w.__answerDelay = 0;
      const shell = t.routeShell;
      const send = shell.invoke;
      // The guitarist: while a calibration runs, each click the player sends becomes a plucked A2
      // `__answerDelay` ms later, on a channel no track uses.
      shell.invoke = (cmd: string, args: { events: [number, number[]][] }) => {
        if (cmd !== 'midi_send' || !t.take.runningTake()?.calibrate) return send(cmd, args);
        const events: [number, number[]][] = [];
        for (const [d, bytes] of args.events) {
          if ((bytes[0] & 0x0f) !== 9) events.push([d, bytes]);
          else if ((bytes[0] & 0xf0) === 0x90) {
            const at = d + w.__answerDelay;
            events.push([at, [0xc2, 27]], [at, [0x92, 45, 110]], [at + 200, [0x82, 45, 0]]);
          }
        }
        return send(cmd, { ...args, events: events.sort((a, b) => a[0] - b[0]) });
      };
    });

    const calibrate = async (delay: number) => {
      await browser.execute((d: number) => {
        const w = window as any;
        const t = w.__quillmere_test;
        w.__answerDelay = d;
        w.__run = null;
        void t.take.startTake(true).then(() => {
          w.__take = t.take.runningTake();
          w.__run = w.__take ? 'running' : document.querySelector('.statusbar .message')?.textContent ?? 'not started';
        });
      }, delay);
      expect(await waitFor('the calibration to start', () => browser.execute(() => (window as any).__run), 30_000)).toBe('running');
      await waitFor('the calibration to end', () => browser.execute(() => (window as any).__quillmere_test.take.runningTake() === null), 60_000);
      return browser.execute(() => {
        const w = window as any;
        const t = w.__quillmere_test;
        return {
          latency: t.guitar.outputLatency() as number,
          message: document.querySelector('.statusbar .message')?.textContent ?? '',
          offsets: t.calibration.clickOffsets(w.__take, t.take.ticksPerMs(w.__take)) as number[],
        };
      });
    };

    // First the route's own delay (the MIDI route's look-ahead, the synthesizer, the input), then
    // each added delay on top of it. The hits follow the clicks as they were played, so the player's
    // pace does not matter; what does is that an external output's click leaves when the page gets
    // to it, and the live input stamps each block when its callback runs. A busy machine scatters
    // the hits around the clicks, and the median of a run is then known only to within its standard
    // error: the bound is 5 ms on a quiet machine and widens with the scatter measured.
    const runs: { delay: number; latency: number; message: string; error: number }[] = [];
    for (const delay of [0, 20, 50]) {
      // A machine busy enough to scatter the hits by more than a guitarist would makes the program
      // refuse the run, as it should; such a run is tried again, up to three times.
      let run = await calibrate(delay);
      for (let again = 0; again < 2 && run.message.startsWith('The hits did not follow the clicks'); again++) {
        console.info(`calibration with ${delay} ms added, run again: ${run.message}`);
        run = await calibrate(delay);
      }
      const inliers = run.offsets.filter((o) => Math.abs(o) < 200);
      const mean = inliers.reduce((a, o) => a + o, 0) / inliers.length;
      const sd = Math.sqrt(inliers.reduce((a, o) => a + (o - mean) ** 2, 0) / Math.max(1, inliers.length - 1));
      runs.push({ delay, latency: run.latency, message: run.message, error: (1.2533 * sd) / Math.sqrt(inliers.length) });
    }
    const [base] = runs;
    for (const r of runs)
      console.info(
        `calibration with ${r.delay} ms added: ${r.message} (${r.latency - base.latency} ms over the route's own; ` +
          `standard error of the median ${r.error.toFixed(1)} ms)`,
      );
    for (const r of runs) {
      expect(r.message).toMatch(/^Latency set to \d+ ms from \d+ hits\.$/);
      const bound = Math.max(5, 2 * Math.hypot(r.error, base.error));
      expect(Math.abs(r.latency - base.latency - r.delay)).toBeLessThanOrEqual(bound);
    }
  }, 260_000);
});
