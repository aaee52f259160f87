// The notes a guitar plays reach the bars, in the desktop program: a phrase rendered with FluidSynth
// is heard through a WAV file session and through the live input (an ALSA device that plays the
// same samples into JACK), and the page's guitar input and note placement write it into the score
// from the cursor. The page does what a take does, minus the player: it keys the heard notes by
// generation and id and maps their times onto ticks at the score's tempo, from the first note.
import type { ChildProcess } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { alsaFedDevice, audioToolsMissing, jackFedPcm, RATE, renderNotes, startJack, stopJack, wavSamples } from './fedAudio';
import { Desktop, missingTools, programPath, waitFor, type Program } from './program';

const unavailable =
  missingTools() ??
  audioToolsMissing(['fluidsynth', 'jackd', 'jack_lsp']) ??
  (existsSync(programPath) ? null : `no program at ${programPath}`);
if (unavailable) console.warn(`skipping the guitar recording suite: ${unavailable}`);

// The phrase, in score ticks (960 a quarter) from its first note, at the new score's 120 bpm: two
// quarters, two eighths, a quarter, two beats of silence, a quarter. Each note sounds a little
// shorter than its value, so the next attack is clean.
const phrase = [
  { tick: 0, len: 960, midi: 45 },
  { tick: 960, len: 960, midi: 52 },
  { tick: 1920, len: 480, midi: 57 },
  { tick: 2400, len: 480, midi: 60 },
  { tick: 2880, len: 960, midi: 64 },
  { tick: 5760, len: 960, midi: 55 },
];
/** Silence before the first note, in MIDI ticks (480 a quarter at 120 bpm): half a second. */
const LEAD = 480;

/** Renders the phrase as a 48 kHz WAV (clean electric guitar), with half a second of silence before it. */
function renderPhrase(folder: string): string | null {
  // each note sounds a little shorter than its value, so the next attack is clean
  const notes = phrase.map((n) => ({ on: LEAD + n.tick / 2, off: LEAD + n.tick / 2 + (n.len / 2) * 0.75, midi: n.midi }));
  return renderNotes(folder, 'phrase', notes);
}

/**
 * Opens the test page with the preferences, types a note into bar 1, puts the cursor on bar 2 and
 * collects what is heard as a take does.
 */
async function prepare(program: Program, prefs: Record<string, unknown>): Promise<void> {
  const { browser } = program;
  await browser.url('quillmere://localhost/?e2e');
  await waitFor('the page', () => browser.execute(() => 'guitar' in ((window as any).__quillmere_test ?? {})), 30_000);
  await browser.execute((p: Record<string, unknown>) => {
    const t = (window as any).__quillmere_test;
    t.editor.typeDigit(3);
    t.editor.setCursor({ track: 0, bar: 1, beat: 0, string: 1 });
    t.guitar.setInputPrefs(p);
    const w = window as any;
    w.__heard = { notes: new Map(), order: [], ended: false };
    // What a take collects: notes by generation and id, their ends, in arrival order.
    t.guitar.onInputEvent((e: any, generation: number) => {
      const h = w.__heard;
      const key = `${generation}:${e.id}`;
      if (e.kind === 'note') {
        h.notes.set(key, { t: e.t, end: null, midi: e.midi, power: e.power, level: e.level, cents: e.cents, clarity: e.clarity });
        h.order.push(key);
      } else if (e.kind === 'off' && h.notes.has(key)) {
        h.notes.get(key).end = e.t;
      } else if (e.kind === 'ended') {
        h.ended = true;
      }
    });
  }, prefs);
}

interface WrittenNote {
  tick: number;
  midi: number[];
  tied: boolean;
  dead: boolean;
}

interface Written {
  heard: (number | null)[];
  bar0: string[];
  notes: WrittenNote[];
  rests: { tick: number; len: number }[];
  frets: number[];
}

/** The wall-clock times of the heard notes' attacks and ends, in arrival order. */
const heardTimes = (program: Program): Promise<{ t: number; end: number | null }[]> =>
  program.browser.execute(() => {
    const h = (window as any).__heard;
    return h.order.map((k: string) => ({ t: h.notes.get(k).t, end: h.notes.get(k).end }));
  });

/**
 * Places what was heard from the cursor on, the way a take writes at its end, and reads the bars
 * back. `clock` turns a heard time into the guitar's own milliseconds (the wall clock by default).
 */
async function placeHeard(program: Program, clock: (t: number) => number = (t) => t): Promise<Written> {
  const times = (await heardTimes(program)).map(({ t, end }) => ({ t: clock(t), end: end === null ? null : clock(end) }));
  return program.browser.execute((times: { t: number; end: number | null }[]) => {
    const t = (window as any).__quillmere_test;
    const { editor, placement, guitar } = t;
    const h = (window as any).__heard;
    const score = editor.score;
    const track = editor.cursor.track;
    const fromBar = editor.cursor.bar;
    const offset = placement.filledBefore(score, track, fromBar, editor.cursor.beat);
    const barStart = (b: number) => score.masterBars.slice(0, b).reduce((s: number, m: any) => s + m.calculateDuration(), 0);
    const origin = barStart(fromBar);
    const lastBar = score.masterBars.length - 1;
    const to = barStart(lastBar + 1);
    const ticksPerMs = (score.tempo * 960) / 60000;
    const heard = h.order.map((k: string, i: number) => ({ ...h.notes.get(k), ...times[i] }));
    const t0 = heard[0].t;
    const tick = (ms: number) => origin + offset + (ms - t0) * ticksPerMs;
    const notes = heard.map((n: any) => ({
      tick: tick(n.t),
      endTick: n.end !== null && n.end > n.t ? tick(n.end) : null,
      midi: n.midi,
      power: n.power,
      level: n.level ?? 0,
      cents: n.cents ?? 0,
      clarity: n.clarity ?? 1,
    }));
    const prefs = guitar.guitarInput().prefs;
    const placed = placement.quantize(notes, {
      rests: prefs.rests,
      from: origin + offset,
      to,
      origin,
      tolerance: Math.round(ticksPerMs * 60),
      scrape: Math.round(ticksPerMs * 100),
    });
    const shapes = placement.chooseFrets(placed, placement.openPitches(score, track), { maxFret: prefs.maxFret, octave: prefs.octave });
    editor.run(placement.writeNotes(placed, shapes, fromBar, lastBar, offset));

    const written: WrittenNote[] = [];
    const rests: { tick: number; len: number }[] = [];
    const frets: number[] = [];
    for (let b = fromBar; b <= lastBar; b++) {
      let at = barStart(b) - origin;
      for (const beat of editor.score.tracks[track].staves[0].bars[b].voices[0].beats) {
        if (beat.notes.length) {
          written.push({
            tick: at,
            midi: beat.notes.map((n: any) => n.realValue),
            tied: beat.notes.some((n: any) => n.isTieDestination),
            dead: beat.notes.some((n: any) => n.isDead),
          });
          frets.push(...beat.notes.map((n: any) => n.fret));
        } else if (!beat.isEmpty) {
          rests.push({ tick: at, len: beat.playbackDuration });
        }
        at += beat.isEmpty ? 0 : beat.playbackDuration;
      }
    }
    const bar0 = editor.score.tracks[track].staves[0].bars[0].voices[0].beats.map((beat: any) => beat.notes.map((n: any) => n.fret).join());
    return { heard: heard.map((n: any) => n.midi), bar0, notes: written, rests, frets };
  }, times) as Promise<Written>;
}

/**
 * The live phrase on its own clock: the dummy driver keeps no real time on a busy machine (its
 * cycles wait for late clients, so the fed samples arrive a few per cent slow), and a take would
 * follow the player's reports, which this suite has none of. The heard span from the first to the
 * last attack is taken as the phrase's length; the notes between must fall in place by themselves.
 */
function phraseClock(times: { t: number }[]): (t: number) => number {
  const first = times[0].t;
  const span = times[times.length - 1].t - first;
  const length = ((phrase[phrase.length - 1].tick - phrase[0].tick) * 60000) / (120 * 960);
  return (t) => first + ((t - first) * length) / span;
}

/** Each phrase note's attack as written: its tick from the cursor and its pitch. */
const attacks = (w: Written) => w.notes.filter((n) => !n.tied).map((n) => ({ tick: n.tick, midi: n.midi }));
const expectedAttacks = phrase.map((n) => ({ tick: n.tick, midi: [n.midi] }));

describe.skipIf(unavailable !== null)('guitar notes written into the bars in the desktop program', () => {
  const folder = mkdtempSync(join(tmpdir(), 'quillmere-guitar-'));
  let wav: string | null = null;
  let jack: ChildProcess | undefined;
  let desktop: Desktop;
  let program: Program;

  beforeAll(async () => {
    wav = renderPhrase(folder);
    if (!wav) return;
    // long periods: fewer cycles for a late client to hold up, so the dummy driver keeps closer to real time
    jack = await startJack('guitar', 1024);

    desktop = new Desktop();
    // ALSA's file PCM over its jack PCM: the phrase's samples, then silence, into an input device.
    // Two seconds of silence come first, while the stream settles in.
    const samples = wavSamples(wav);
    const fed = new Float32Array(2 * RATE + samples.length + RATE);
    fed.set(samples, 2 * RATE);
    writeFileSync(join(desktop.home, 'fed.raw'), Buffer.from(fed.buffer));
    writeFileSync(
      join(desktop.home, '.asoundrc'),
      alsaFedDevice('filefed', join(desktop.home, 'fed.raw')) + jackFedPcm,
    );
    await desktop.start();
    program = await desktop.launch();
  });

  afterAll(async () => {
    await desktop?.stop();
    await stopJack(jack);
    rmSync(folder, { recursive: true, force: true });
  });

  it('writes the phrase of a WAV session from the cursor with its pitches and rhythm', async (ctx) => {
    if (!wav) return ctx.skip();
    await prepare(program, { rests: false });
    await program.browser.executeAsync((path: string, done: (r: unknown) => void) => {
      (window as any).__quillmere_test.guitar.startInputFile(path).then(() => done(null), (e: unknown) => done(String(e)));
    }, wav);
    await waitFor('the session to end', () => program.browser.execute(() => (window as any).__heard.ended === true), 60_000);
    const w = await placeHeard(program);
    expect(w.heard).toEqual(phrase.map((n) => n.midi));
    expect(w.bar0).toEqual(['3']);
    expect(attacks(w)).toEqual(expectedAttacks);
    // without rests every note lasts until the next: the quarter before the silence carries on, tied
    expect(w.notes.filter((n) => n.tied).map((n) => n.tick)).toEqual([3840, 7680]);
    expect(w.rests).toEqual([]);
    for (const fret of w.frets) expect(fret).toBeLessThanOrEqual(22);
  });

  it('writes the same phrase heard through the live input, with a rest in the silence', async (ctx) => {
    if (!wav) return ctx.skip();
    await prepare(program, { device: 'ALSA:filefed', channel: 0, rests: true });
    const listening = await program.browser.executeAsync((done: (r: unknown) => void) => {
      const g = (window as any).__quillmere_test.guitar;
      g.acquireInput('take').then(
        (ok: boolean) => done(ok || g.guitarInput().error),
        (e: unknown) => done(String(e)),
      );
    });
    expect(listening).toBe(true);
    const count = () => program.browser.execute(() => (window as any).__heard.order.length as number);
    await waitFor('the phrase to be heard', async () => (await count()) >= phrase.length || undefined, 60_000);
    // the last note's end comes with the silence after it; then the take lets go of the input
    await waitFor('the last note to end', () => program.browser.execute(() => {
      const h = (window as any).__heard;
      return h.notes.get(h.order.at(-1)).end !== null;
    }), 20_000);
    await program.browser.execute(() => (window as any).__quillmere_test.guitar.releaseInput('take'));
    await waitFor('the session to end', () => program.browser.execute(() => (window as any).__heard.ended === true), 20_000);
    const w = await placeHeard(program, phraseClock(await heardTimes(program)));
    expect(w.heard).toEqual(phrase.map((n) => n.midi));
    expect(attacks(w)).toEqual(expectedAttacks);
    // the two silent beats after the fifth note are written as rests
    const silence = w.rests.filter((r) => r.tick >= 2880 && r.tick < 5760);
    expect(silence.reduce((sum, r) => sum + r.len, 0)).toBeGreaterThanOrEqual(960);
    const state = await program.browser.execute(() => (window as any).__quillmere_test.guitar.guitarInput());
    expect(state).toMatchObject({ listening: false, error: null });
    expect(state.deviceName).toBeTruthy();
  });
});
