// Guitar input from a WAV file in the desktop program: the page starts a session through the bridge
// and its channel receives "started", the analysis' events and "ended", in order, in real time.
import { existsSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { corpusDir } from '../../web/document/testkit';
import { audioToolsMissing, renderNotes } from './fedAudio';
import { missingTools, type Program, shellCall, suiteProgram, waitFor } from './program';

const missing = missingTools();
const egfx = join(corpusDir, 'guitar-audio/egfxset-clean-middle-6-22.wav');
if (missing) console.warn(`skipping the guitar input suite: ${missing}`);
if (!existsSync(egfx)) console.warn(`skipping the recording case: no corpus at ${corpusDir}`);

interface Received {
  at: number; // the page's wall clock when the message arrived, ms
  message: { kind: string; t?: number; midi?: number | null; [key: string]: unknown };
}

const SETTINGS = {
  lowMidi: 40, highMidi: 88, gateDb: -50, power: 'auto', pickDb: 3, retriggerDb: 6, clarity: 0.7,
  dead: 'write', deadDb: 12,
};

// Starts a file session from inside the page, the way the page's own client does, with a channel
// of our own whose messages are kept on the page.
async function runFileSession(program: Program, path: string): Promise<Received[]> {
  const started = await program.browser.executeAsync(
    (file: string, settings: object, done: (r: string) => void) => {
      const w = window as any;
      w.__received = [];
      const forward = w.__quillmere_shell.channel;
      w.__quillmere_shell.channel = (id: number, index: number, payload: unknown) => {
        if (id === 9999) w.__received[index] = { at: Date.now(), message: payload };
        else forward(id, index, payload);
      };
      const args = { path: file, channel: 0, settings, onEvent: '__CHANNEL__:9999' };
      w.webkit.messageHandlers.quillmere
        .postMessage(JSON.stringify({ cmd: 'input_start_file', args }))
        .then(() => done('ok'), (e: Error) => done(e.message));
    },
    path,
    SETTINGS,
  );
  expect(started).toBe('ok');
  return waitFor(
    'the session to end',
    async () => {
      const got = (await program.browser.execute(() => (window as any).__received)) as Received[];
      return got.length && got[got.length - 1]?.message.kind === 'ended' ? got : undefined;
    },
    60000,
  );
}

// A short phrase of known notes, rendered with the system's General MIDI synthesizer: 0.3 s notes
// 0.9 s apart (960 ticks a second), each died down before the next, after half a second of silence
// as a take starts.
function renderPhrase(folder: string): { wav: string; notes: number[] } | null {
  if (audioToolsMissing(['fluidsynth'])) return null;
  const notes = [45, 52, 57, 64];
  const wav = renderNotes(folder, 'phrase', notes.map((midi, i) => ({ on: 480 + i * 864, off: 768 + i * 864, midi })));
  return wav ? { wav, notes } : null;
}

describe.skipIf(missing !== null)('guitar input from a WAV file in the desktop program', () => {
  const suite = suiteProgram();
  const { desktop } = suite;

  it.skipIf(!existsSync(egfx))('delivers started, the recorded note and ended, in real time', async () => {
    const t0 = Date.now();
    const got = await runFileSession(suite.program, egfx);
    const kinds = got.map((r) => r.message.kind);
    expect(kinds[0]).toBe('started');
    expect(got[0].message.device).toBe(egfx);
    expect(kinds.at(-1)).toBe('ended');
    const notes = got.filter((r) => r.message.kind === 'note');
    expect(notes.map((r) => r.message.midi)).toEqual([62]);
    // The file lasts a second and is fed in real time.
    expect(got.at(-1)!.at - t0).toBeGreaterThan(800);
    // Event times advance and lie within the session.
    const times = got.map((r) => r.message.t).filter((t): t is number => typeof t === 'number');
    expect(times).toEqual([...times].sort((a, b) => a - b));
    for (const t of times) expect(t).toBeGreaterThan(t0 - 1000);
  });

  it('finds the notes of a rendered phrase, in order', async () => {
    const phrase = renderPhrase(mkdtempSync(join(tmpdir(), 'quillmere-input-')));
    if (!phrase) {
      console.warn('skipping the phrase case: fluidsynth or a General MIDI SoundFont is missing');
      return;
    }
    const got = await runFileSession(suite.program, phrase.wav);
    const pitched = got.filter((r) => r.message.kind === 'note' && r.message.midi != null);
    // How well notes are found is the benchmark's business; here the road from file to page counts,
    // so a note heard twice in a row (the synthesizer's release) is taken once.
    const heard = pitched.map((r) => r.message.midi).filter((m, i, all) => m !== all[i - 1]);
    expect(heard).toEqual(phrase.notes);
    const t = pitched.map((r) => r.message.t as number);
    for (let i = 1; i < t.length; i++) expect(t[i]).toBeGreaterThan(t[i - 1]);
  });

  it('refuses a file that is not a WAV file with the reader\'s text', async () => {
    const bad = join(desktop.home, 'not-a-wav.wav');
    writeFileSync(bad, 'RIFF but not really');
    const settings = { lowMidi: 40, highMidi: 88, gateDb: -50, power: 'off' };
    const answer = await shellCall(suite.program.browser, {
      cmd: 'input_start_file',
      args: { path: bad, channel: 0, settings, onEvent: '__CHANNEL__:9998' },
    });
    expect(answer).toEqual({ refused: expect.stringMatching(/^Ill-formed WAVE file: /) });
    expect(readFileSync(bad, 'utf8')).toBe('RIFF but not really');
  });
});
