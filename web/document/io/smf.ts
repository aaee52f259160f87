import { parseMidi, type MidiEvent } from 'midi-file';

// What the MIDI import needs of a Standard MIDI File, in the file's own ticks.

export interface SmfNote {
  start: number;
  length: number;
  key: number;
}

export interface SmfTrack {
  name: string;
  channel: number;
  program: number;
  notes: SmfNote[];
}

export interface SmfFile {
  /** Ticks per quarter note. */
  division: number;
  /** The last track name of the first track chunk. */
  name: string;
  timeSignatures: { tick: number; numerator: number; denominator: number }[];
  tempos: { tick: number; bpm: number }[];
  /** Every track chunk split by channel and program, in the order the pairs first appear. */
  tracks: SmfTrack[];
}

// Bars longer than a few whole notes or shorter than a sixty-fourth make no sense as
// notation, and a zero numerator would give bars without length.
const MAX_DENOMINATOR = 64;

function text4(bytes: Uint8Array, at: number): string {
  return String.fromCharCode(...bytes.subarray(at, at + 4));
}

function uint32(bytes: Uint8Array, at: number): number {
  return ((bytes[at] << 24) >>> 0) + (bytes[at + 1] << 16) + (bytes[at + 2] << 8) + bytes[at + 3];
}

// The parser reads past the end of its data without noticing; the chunk layout is checked first.
function checkChunks(bytes: Uint8Array): void {
  if (bytes.length < 4 || text4(bytes, 0) !== 'MThd') throw new Error('not a MIDI file: it does not start with "MThd"');
  if (bytes.length < 14 || uint32(bytes, 4) < 6 || 8 + uint32(bytes, 4) > bytes.length)
    throw new Error('the MIDI header is cut short');
  const declared = (bytes[10] << 8) + bytes[11];
  let at = 8 + uint32(bytes, 4);
  for (let i = 1; i <= declared && at < bytes.length; i++) {
    if (at + 8 > bytes.length) throw new Error(`track ${i} is cut short`);
    const id = text4(bytes, at);
    if (id !== 'MTrk') throw new Error(`chunk ${i} is "${id}", not a track ("MTrk")`);
    const length = uint32(bytes, at + 4);
    if (at + 8 + length > bytes.length)
      throw new Error(`track ${i} is cut short: it claims ${length} bytes, the file holds ${bytes.length - at - 8}`);
    at += 8 + length;
  }
}

// Names come as raw bytes, one character each. Most files written today use UTF-8; older ones
// use a single-byte character set, which stays as it is.
function decodeName(raw: string): string {
  try {
    return new TextDecoder('utf-8', { fatal: true }).decode(Uint8Array.from(raw, (c) => c.charCodeAt(0)));
  } catch {
    return raw;
  }
}

interface TrackBuilder {
  pair: number | null;
  track: SmfTrack;
  open: Map<number, SmfNote[]>;
}

/** Reads a Standard MIDI File; throws an Error telling what is wrong with a broken one. */
export function readSmf(bytes: Uint8Array): SmfFile {
  checkChunks(bytes);
  let data;
  try {
    data = parseMidi(bytes);
  } catch (e) {
    throw e instanceof Error ? e : new Error(String(e));
  }
  const { header } = data;
  if (header.ticksPerBeat === undefined)
    throw new Error('the file counts time in SMPTE frames; only files counted in beats can be imported');
  if (header.ticksPerBeat === 0) throw new Error('the file has a time division of 0 ticks per quarter note');

  const file: SmfFile = { division: header.ticksPerBeat, name: '', timeSignatures: [], tempos: [], tracks: [] };
  data.tracks.forEach((events, chunk) => readChunk(file, events, chunk));
  file.timeSignatures.sort((a, b) => a.tick - b.tick);
  file.tempos.sort((a, b) => a.tick - b.tick);
  return file;
}

function readChunk(file: SmfFile, events: MidiEvent[], chunk: number): void {
  const programs = new Array<number>(16).fill(0);
  const byPair = new Map<number, TrackBuilder>();
  const builders: TrackBuilder[] = [];
  const newBuilder = (): TrackBuilder => {
    const b: TrackBuilder = { pair: null, track: { name: '', channel: 0, program: 0, notes: [] }, open: new Map() };
    builders.push(b);
    return b;
  };
  // Meta events belong to the chunk's first track, which may exist before its channel is known.
  const first = () => builders[0] ?? newBuilder();
  const trackOf = (channel: number): TrackBuilder => {
    const pair = channel * 128 + programs[channel];
    let b = byPair.get(pair);
    if (!b) {
      b = builders.length === 1 && builders[0].pair === null ? builders[0] : newBuilder();
      b.pair = pair;
      b.track.channel = channel;
      b.track.program = programs[channel];
      byPair.set(pair, b);
    }
    return b;
  };
  let named = false;
  let tick = 0;
  for (const [index, ev] of events.entries()) {
    if (Object.values(ev).some((v) => v === undefined || Number.isNaN(v)))
      throw new Error(`track ${chunk + 1} ends in the middle of event ${index + 1}`);
    tick += ev.deltaTime;
    switch (ev.type) {
      case 'programChange':
        programs[ev.channel] = ev.programNumber;
        trackOf(ev.channel);
        break;
      case 'noteOn': {
        const b = trackOf(ev.channel);
        const note = { start: tick, length: -1, key: ev.noteNumber };
        b.track.notes.push(note);
        const open = b.open.get(ev.noteNumber);
        if (open) open.push(note);
        else b.open.set(ev.noteNumber, [note]);
        break;
      }
      case 'noteOff': {
        // Every note still sounding on this key ends at its first note-off.
        const b = trackOf(ev.channel);
        for (const note of b.open.get(ev.noteNumber) ?? []) note.length = tick - note.start;
        b.open.delete(ev.noteNumber);
        break;
      }
      case 'trackName': {
        const text = decodeName(ev.text);
        if (chunk === 0) file.name = text;
        if (!named) first().track.name = text;
        named = true;
        break;
      }
      case 'timeSignature':
        if (ev.numerator < 1 || ev.denominator < 1 || ev.denominator > MAX_DENOMINATOR)
          throw new Error(`the time signature ${ev.numerator}/${ev.denominator} at tick ${tick} cannot be written as bars`);
        file.timeSignatures.push({ tick, numerator: ev.numerator, denominator: ev.denominator });
        break;
      case 'setTempo':
        if (ev.microsecondsPerBeat === 0) throw new Error(`the tempo at tick ${tick} is 0 microseconds per quarter note`);
        file.tempos.push({ tick, bpm: 60_000_000 / ev.microsecondsPerBeat });
        break;
      default:
        if ('channel' in ev && !('meta' in ev)) trackOf(ev.channel);
    }
  }
  for (const b of builders) {
    // A note that never ended is dropped.
    b.track.notes = b.track.notes.filter((n) => n.length >= 0).sort((a, b) => a.start - b.start);
    file.tracks.push(b.track);
  }
}
