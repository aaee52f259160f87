// What the guitar suites feed the program: phrases rendered with FluidSynth, read back as samples,
// played into a JACK server of the suite's own through an ALSA device that reads a raw file.
import { type ChildProcess, spawn, spawnSync } from 'node:child_process';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { writeMidi, type MidiData, type MidiEvent } from 'midi-file';
import { programPath, waitFor } from './program';

/** The tests' MIDI recording client, built beside the program. */
export const midiMonitorPath = join(dirname(programPath), 'midi_monitor');

// The SoundFont these suites were written against, which set-up installs. Not the system's default:
// with more than one General MIDI SoundFont installed, that is whichever ranks highest.
export const soundFont = process.env.QUILLMERE_SOUNDFONT ?? '/usr/share/sounds/sf2/TimGM6mb.sf2';
export const RATE = 48000;
/** MIDI ticks a quarter in the rendered files: at the default 120 bpm, 960 a second. */
export const TICKS_PER_QUARTER = 480;

/** Why the suite cannot run: the first of the tools missing, or no SoundFont. */
export function audioToolsMissing(tools: string[]): string | null {
  const tool = tools.find((t) => spawnSync('sh', ['-c', `command -v ${t}`]).status !== 0);
  if (tool) return tool;
  return existsSync(soundFont) ? null : `no General MIDI SoundFont at ${soundFont}`;
}

/** A note in MIDI ticks (480 a quarter at 120 bpm). */
export interface RenderedNote {
  on: number;
  off: number;
  midi: number;
  velocity?: number;
}

/** The notes as a 48 kHz WAV on one General MIDI program (27: clean electric guitar), or null. */
export function renderNotes(folder: string, name: string, notes: RenderedNote[], program = 27): string | null {
  const timed: { at: number; event: MidiEvent }[] = [];
  for (const n of notes) {
    timed.push(
      { at: Math.round(n.on), event: { deltaTime: 0, type: 'noteOn', channel: 0, noteNumber: n.midi, velocity: n.velocity ?? 110 } },
      { at: Math.round(n.off), event: { deltaTime: 0, type: 'noteOff', channel: 0, noteNumber: n.midi, velocity: 0 } },
    );
  }
  // a note off before a note on at the same tick, so a repeated pitch starts again
  timed.sort((a, b) => a.at - b.at || (a.event.type === 'noteOff' ? -1 : 1));
  const track: MidiEvent[] = [{ deltaTime: 0, type: 'programChange', channel: 0, programNumber: program }];
  let last = 0;
  for (const t of timed) {
    track.push({ ...t.event, deltaTime: t.at - last });
    last = t.at;
  }
  track.push({ deltaTime: TICKS_PER_QUARTER, meta: true, type: 'endOfTrack' });
  const data: MidiData = { header: { format: 0, numTracks: 1, ticksPerBeat: TICKS_PER_QUARTER }, tracks: [track] };
  const mid = join(folder, `${name}.mid`);
  writeFileSync(mid, Buffer.from(writeMidi(data)));
  const wav = join(folder, `${name}.wav`);
  const r = spawnSync('fluidsynth', ['-ni', '-g', '3', '-F', wav, '-r', String(RATE), soundFont, mid]);
  return r.status === 0 && existsSync(wav) ? wav : null;
}

/** The first channel of a 16-bit, 24-bit or float WAV file as 32-bit floats. */
export function wavSamples(path: string): Float32Array {
  const b = readFileSync(path);
  let format = 1;
  let channels = 1;
  let bits = 16;
  for (let at = 12; at + 8 <= b.length; ) {
    const id = b.toString('ascii', at, at + 4);
    const size = b.readUInt32LE(at + 4);
    if (id === 'fmt ') {
      format = b.readUInt16LE(at + 8);
      channels = b.readUInt16LE(at + 10);
      bits = b.readUInt16LE(at + 22);
    } else if (id === 'data') {
      const frame = (channels * bits) / 8;
      const out = new Float32Array(Math.floor(Math.min(size, b.length - at - 8) / frame));
      for (let i = 0; i < out.length; i++) {
        const p = at + 8 + i * frame;
        out[i] = format === 3 ? b.readFloatLE(p) : bits === 24 ? b.readIntLE(p, 3) / 8388608 : b.readInt16LE(p) / 32768;
      }
      return out;
    }
    at += 8 + size + (size & 1);
  }
  throw new Error(`no samples in ${path}`);
}

/** An ALSA input device that plays a raw file of 32-bit floats into JACK's system capture port. */
export const alsaFedDevice = (name: string, raw: string): string =>
  `pcm.${name} {\n  type file\n  slave.pcm "jackfed"\n  file "/dev/null"\n  infile "${raw}"\n  format "raw"\n}\n`;

/** The JACK device the fed devices play through. */
export const jackFedPcm = 'pcm.jackfed {\n  type jack\n  capture_ports { 0 system:capture_1 }\n  playback_ports { 0 system:playback_1 }\n}\n';

/**
 * A JACK server on the dummy driver under the suite's own name (two checkouts tested side by side
 * each add their own), made the default for the clients this process starts. A server starting
 * while other suites' servers start or stop may find JACK's registry busy and quit: it gets one
 * more try.
 */
export async function startJack(suite: string, period: number): Promise<ChildProcess> {
  const server = `${process.env.QUILLMERE_TEST_JACK ?? 'quillmere'}-e2e-${suite}`;
  process.env.JACK_DEFAULT_SERVER = server;
  process.env.JACK_NO_AUDIO_RESERVATION = '1';
  for (let attempt = 0; ; attempt++) {
    const jack = spawn('jackd', ['--no-realtime', '-t', '10000', '-n', server, '-d', 'dummy', '-r', String(RATE), '-p', String(period), '-C', '2', '-P', '2'], {
      stdio: 'ignore',
    });
    const up = await waitFor('the JACK server', () => jack.exitCode !== null || spawnSync('jack_lsp', [], { env: process.env }).status === 0 || undefined, 30_000).catch(() => false);
    if (jack.exitCode === null && up) return jack;
    jack.kill();
    if (attempt === 1) throw new Error('the JACK server did not start');
  }
}

/** Stops the server; one whose clients were killed may hang on its way out, so it gets ten seconds. */
export async function stopJack(jack: ChildProcess | undefined): Promise<void> {
  if (jack && jack.exitCode === null) {
    const exited = new Promise((done) => jack.once('exit', done));
    jack.kill();
    const timer = setTimeout(() => jack.kill('SIGKILL'), 10_000);
    await exited;
    clearTimeout(timer);
  }
  delete process.env.JACK_DEFAULT_SERVER;
  delete process.env.JACK_NO_AUDIO_RESERVATION;
}

/**
 * A JACK MIDI client, "midi-monitor", that prints what reaches its port; `text()` is what it
 * printed since the start or the last `clear()`.
 */
export async function startMidiMonitor(): Promise<{ client: ChildProcess; text: () => string; clear: () => void }> {
  let printed = '';
  const client = spawn(midiMonitorPath, ['midi-monitor'], { env: process.env, stdio: ['ignore', 'pipe', 'inherit'] });
  client.stdout!.on('data', (chunk) => (printed += chunk));
  await waitFor('the recording client', () => spawnSync('jack_lsp', [], { env: process.env }).stdout.toString().includes('midi-monitor') || undefined);
  return { client, text: () => printed, clear: () => (printed = '') };
}
