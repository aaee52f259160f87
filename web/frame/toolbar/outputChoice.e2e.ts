// The tool bar's sound output in the desktop program: a JACK server of its own with a MIDI
// recording client as the port. The field lists the port and the system synthesizer, and the
// port chosen there receives the score's notes when Space plays.

import type { ChildProcess } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { Desktop, missingTools, programPath, waitFor } from '../../../tests/e2e/program';
import { audioToolsMissing, midiMonitorPath, startJack, startMidiMonitor, stopJack } from '../../../tests/e2e/fedAudio';
import { corpusDir } from '../../document/testkit';

const scoreFile = 'guitarpro7/lyrics-template.gp';
const unavailable =
  missingTools() ??
  audioToolsMissing(['jackd', 'jack_lsp']) ??
  (existsSync(midiMonitorPath) ? null : `no MIDI recording client at ${midiMonitorPath}`) ??
  (existsSync(programPath) ? null : `no program at ${programPath}`) ??
  (existsSync(join(corpusDir, scoreFile)) ? null : `no ${scoreFile} in the corpus (set QUILLMERE_CORPUS)`);
if (unavailable) console.warn(`tool bar output suite skipped: ${unavailable}`);

type TestWindow = {
  __quillmere_test: {
    uiStore: { getState(): { player: { ready: boolean; playing: boolean; output: string } } };
    files: { openLoaded(file: { name: string; path: null; data: Uint8Array }): void };
  };
};

/** How many note-ons the recording client printed ("   0: 90 3c 64"). */
function noteOns(text: string): number {
  return text
    .split('\n')
    .map((line) => /^\s*\d+:((?:\s[0-9a-f]{2}\b)+)/i.exec(line)?.[1].trim().split(/\s+/).map((h) => parseInt(h, 16)))
    .filter((b) => b !== undefined && (b[0] & 0xf0) === 0x90 && b[2] > 0).length;
}

describe.skipIf(unavailable !== null)('the sound output field of the desktop program', () => {
  let jack: ChildProcess | undefined;
  let monitor: Awaited<ReturnType<typeof startMidiMonitor>> | undefined;
  let desktop: Desktop;

  beforeAll(async () => {
    jack = await startJack('out', 256);
    monitor = await startMidiMonitor();
    desktop = new Desktop();
    await desktop.start();
  });

  afterAll(async () => {
    await desktop?.stop();
    monitor?.client.kill();
    await stopJack(jack);
  });

  it('lists the JACK port and the system synthesizer, and plays the score into the chosen port', async () => {
    const { browser } = await desktop.launch();
    await browser.url('quillmere://localhost/?e2e&demo');
    const field = await browser.$('.toolbar select[data-tip="Sound output"]');
    await field.waitForExist({ timeout: 30_000 });
    await field.click();
    const options = () => browser.execute(() => [...document.querySelectorAll('.toolbar select[data-tip="Sound output"] option')].map((o) => [(o as HTMLOptionElement).value, o.textContent]));
    const listed = await waitFor('the port in the field', async () => {
      const o = await options();
      return o.some(([v]) => v?.includes('midi-monitor')) ? o : undefined;
    }, 30_000);
    expect(listed[0]).toEqual(['system', 'System MIDI synth']);
    expect(listed[1]).toEqual(['builtin', 'Built-in synth (SoundFont)']);
    const port = listed.find(([v]) => v?.includes('midi-monitor'))![0]!;
    expect(listed.find(([v]) => v === port)![1]).toBe(`MIDI: ${port}`);

    await field.selectByAttribute('value', port);
    const player = () => browser.execute(() => (window as unknown as TestWindow).__quillmere_test.uiStore.getState().player);
    await waitFor('the port chosen', async () => ((await player()).output === port) || undefined, 30_000);
    expect(await browser.execute(() => localStorage.getItem('quillmere.output'))).toBe(port);

    const bytes = readFileSync(join(corpusDir, scoreFile));
    await browser.execute(
      (data: number[]) =>
        (window as unknown as TestWindow).__quillmere_test.files.openLoaded({ name: 'lyrics-template.gp', path: null, data: new Uint8Array(data) }),
      [...bytes],
    );
    await waitFor('the player', async () => (await player()).ready || undefined, 60_000);

    // Escape hands the keys from the field back to the score, where Space plays
    monitor!.clear();
    await browser.keys('Escape');
    await browser.keys(' ');
    await waitFor('playback', async () => (await player()).playing || undefined, 20_000);
    await waitFor('notes on the port', () => noteOns(monitor!.text()) >= 8 || undefined, 30_000);
    await browser.keys(' ');
    await waitFor('the pause', async () => !(await player()).playing || undefined, 20_000);
    expect((await player()).output).toBe(port);
  });
});
