// The desktop program plays a score through a MIDI port: a JACK server of its own with a MIDI
// recording client as the port, and the program started under Xvfb through WebDriver.

import type { ChildProcess } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import * as alphaTab from '@coderline/alphatab';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { Desktop, missingTools, programPath, waitFor, type Program } from '../../../tests/e2e/program';
import { audioToolsMissing, midiMonitorPath, startJack, startMidiMonitor, stopJack } from '../../../tests/e2e/fedAudio';
import { editor } from '../../document/editor';
import { engineSettings } from '../../document/engine';
import { corpusDir, loadCorpus } from '../../document/testkit';
import { channelSetup, midiBytes } from '../midiRoute';

const scoreFile = 'guitarpro7/lyrics-template.gp'; // two tracks, programs 25 and 27
const unavailable =
  missingTools() ??
  audioToolsMissing(['jackd', 'jack_lsp']) ??
  (existsSync(midiMonitorPath) ? null : `no MIDI recording client at ${midiMonitorPath}`) ??
  (existsSync(programPath) ? null : `no program at ${programPath}`) ??
  (existsSync(join(corpusDir, scoreFile)) ? null : `no ${scoreFile} in the corpus (set QUILLMERE_CORPUS)`);
if (unavailable) console.warn(`MIDI port suite skipped: ${unavailable}`);

type Bridge = { value: unknown } | { refused: string };
type TestWindow = {
  __quillmere_test: {
    uiStore: { getState(): { player: { ready: boolean; playing: boolean; output: string } } };
    files: { openLoaded(file: { name: string; path: null; data: Uint8Array }): void };
  };
};

/** The bytes of each message the recording client printed ("   0: 90 3c 64"), in arrival order. */
function recorded(text: string): number[][] {
  return text
    .split('\n')
    .map((line) => /^\s*\d+:((?:\s[0-9a-f]{2}\b)+)/i.exec(line))
    .filter((m): m is RegExpExecArray => m !== null)
    .map((m) => m[1].trim().split(/\s+/).map((h) => parseInt(h, 16)));
}

const isNoteOn = (b: number[]) => (b[0] & 0xf0) === 0x90 && b[2] > 0;

describe.skipIf(unavailable !== null)('playing through a MIDI port of the desktop program', () => {
  let jack: ChildProcess | undefined;
  let monitor: Awaited<ReturnType<typeof startMidiMonitor>> | undefined;
  let desktop: Desktop;
  let program: Program;

  beforeAll(async () => {
    jack = await startJack('midi', 256);
    monitor = await startMidiMonitor();
    desktop = new Desktop();
    await desktop.start();
  });

  afterAll(async () => {
    await desktop?.stop();
    monitor?.client.kill();
    await stopJack(jack);
  });

  it("sends each track's set-up, then the score's notes in order with their programs, and silences the port on stop", async () => {
    program = await desktop.launch();
    const { browser } = program;
    const outputs = (await browser.executeAsync((done: (a: unknown) => void) => {
      (window as any).webkit.messageHandlers.quillmere
        .postMessage(JSON.stringify({ cmd: 'midi_outputs', args: {} }))
        .then((a: string) => done({ value: JSON.parse(a) }), (e: Error) => done({ refused: e.message }));
    })) as Bridge;
    expect(outputs).toHaveProperty('value');
    const port = ((outputs as { value: { ports: string[] } }).value.ports ?? []).find((p) => p.includes('midi-monitor'));
    expect(port).toBeDefined();

    // The stored choice is taken at start while the port is listed. The first page stores the
    // output it chose once it has opened it; a choice stored before that would be overwritten.
    await waitFor('the first page to choose its output', () => browser.execute(() => localStorage.getItem('quillmere.output')), 60_000);
    await browser.execute((name: string) => localStorage.setItem('quillmere.output', name), port!);
    await browser.url('quillmere://localhost/?e2e&demo');
    await waitFor('the page', () => browser.execute(() => 'files' in ((window as any).__quillmere_test ?? {})), 30_000);
    const bytes = readFileSync(join(corpusDir, scoreFile));
    await browser.execute(
      (data: number[]) =>
        (window as unknown as TestWindow).__quillmere_test.files.openLoaded({ name: 'lyrics-template.gp', path: null, data: new Uint8Array(data) }),
      [...bytes],
    );
    const player = () => browser.execute(() => (window as unknown as TestWindow).__quillmere_test.uiStore.getState().player);
    await waitFor('the player on the port', async () => {
      const p = await player();
      return (p.ready && p.output === port) || undefined;
    }, 60_000);
    // the opened score's MIDI is made only once the score is drawn; played before, the old one sounds
    await waitFor('the MIDI of the opened score', () =>
      browser.execute(() => {
        const t = (window as any).__quillmere_test;
        return t.playerApi()?.tickCache?.masterBars[0]?.masterBar.score === t.editor.score;
      }),
    60_000);

    monitor!.clear();
    await browser.keys(' ');
    await waitFor('playback', async () => (await player()).playing || undefined, 20_000);
    await waitFor('notes on the port', () => recorded(monitor!.text()).filter(isNoteOn).length >= 12 || undefined, 30_000);
    await browser.keys(' ');
    await waitFor('the pause', async () => !(await player()).playing || undefined, 20_000);
    await waitFor('the panic', () => {
      const after = recorded(monitor!.text());
      return after.slice(after.findIndex(isNoteOn)).some((b) => b[0] === 0xbf && b[1] === 123) || undefined;
    }, 10_000);
    // A MIDI made again as playback starts stops the player first, which silences the port: that
    // may come before the set-up.
    const silencing = (b: number[]) => (b[0] & 0xf0) === 0xb0 && (b[1] === 123 || b[1] === 120);
    const all = recorded(monitor!.text());
    const got = all.slice(Math.max(0, all.findIndex((b) => !silencing(b))));

    // what the score's own MIDI says, read here the way the page reads the file
    const score = loadCorpus(scoreFile);
    editor.load(score);
    const setup = channelSetup().map(([, b]) => b);
    expect(got.slice(0, setup.length)).toEqual(setup);

    const file = new alphaTab.midi.MidiFile();
    new alphaTab.midi.MidiFileGenerator(score, engineSettings, new alphaTab.midi.AlphaSynthMidiFileHandler(file)).generate();
    const expected = [...file.events]
      .sort((a, b) => a.tick - b.tick)
      .map((e) => ({ tick: e.tick, bytes: midiBytes(e) }))
      .filter((e): e is { tick: number; bytes: number[] } => e.bytes !== null && isNoteOn(e.bytes));
    const played = got.slice(setup.length).filter(isNoteOn);
    const panicAt = got.findIndex((b) => (b[0] & 0xf0) === 0xb0 && b[1] === 123);
    expect(played.length).toBeGreaterThanOrEqual(12);
    // in tick order; notes of one tick may come in any order among themselves
    const key = (b: number[]) => `${b[0]}:${b[1]}:${b[2]}`;
    const sameTick = (from: number) => expected.filter((e) => e.tick === expected[from].tick).map((e) => key(e.bytes)).sort();
    for (let i = 0; i < played.length; ) {
      const group = sameTick(i);
      const gotGroup = played.slice(i, i + group.length).map(key).sort();
      if (i + group.length <= played.length) expect(gotGroup).toEqual(group);
      i += group.length;
    }
    // each channel's program before its first note is its track's
    for (const track of score.tracks) {
      const c = track.playbackInfo.primaryChannel;
      const first = got.findIndex((b) => isNoteOn(b) && (b[0] & 0x0f) === c);
      if (first < 0) continue;
      const programs = got.slice(0, first).filter((b) => b[0] === (0xc0 | c));
      expect(programs.at(-1)).toEqual([0xc0 | c, track.playbackInfo.program]);
    }
    // the stop silences every channel
    expect(panicAt).toBeGreaterThan(setup.length);
    for (let c = 0; c < 16; c++) expect(got.slice(panicAt)).toContainEqual([0xb0 | c, 123, 0]);
  });
});
