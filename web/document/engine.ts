// The notation engine as the score document uses it: the one settings instance, the changes the
// document makes to the engine once at load, and copies and snapshots of scores, tracks and bars.
import * as alphaTab from '@coderline/alphatab';
import { type Gp7ExporterClass, type GpifWriterLike, type IoHelperLike, useSlicedGpifWriter } from './io/gp7Slices';
import { useFflateZip, type ZipWriterLike } from './io/gp7Zip';
import { useFastXmlWriter, type XmlWriterLike } from './io/gpifXml';
import { patchSystemReuse } from './layoutReuse';

type Score = alphaTab.model.Score;
type Bar = alphaTab.model.Bar;

/** Settings of every engine call that reads, finishes, copies or writes a score. Never changed. */
export const engineSettings = new alphaTab.Settings();

export const sharpNoteNames: readonly string[] = [
  'C', 'C#', 'D', 'D#', 'E', 'F', 'F#', 'G', 'G#', 'A', 'A#', 'B',
];

/** The engine's serialisable form of a score; opaque to the document. */
export type Snapshot = Map<string, unknown>;

const ascii = (bytes: Uint8Array, at: number, text: string): boolean => {
  for (let i = 0; i < text.length; i++) if (bytes[at + i] !== text.charCodeAt(i)) return false;
  return true;
};

/** The audio media type that the bytes start like, or '' when they look like nothing known. */
export function sniffAudioType(bytes: Uint8Array): string {
  if (bytes.length < 12) return '';
  if (ascii(bytes, 0, 'ID3')) return 'audio/mpeg';
  if (ascii(bytes, 0, 'RIFF') && ascii(bytes, 8, 'WAVE')) return 'audio/wav';
  if (ascii(bytes, 0, 'OggS')) return 'audio/ogg';
  if (ascii(bytes, 0, 'fLaC')) return 'audio/flac';
  if (ascii(bytes, 4, 'ftyp')) return 'audio/mp4';
  if (bytes[0] === 0x1a && bytes[1] === 0x45 && bytes[2] === 0xdf && bytes[3] === 0xa3) return 'audio/webm';
  if (bytes[0] === 0xff && (bytes[1] & 0xe0) === 0xe0) return (bytes[1] & 0x06) !== 0 ? 'audio/mpeg' : 'audio/aac';
  return '';
}

function tuningTextParts(pitch: number, octaveShift = -1): string[] {
  return [sharpNoteNames[((pitch % 12) + 12) % 12], String(Math.floor(pitch / 12) + octaveShift)];
}

// The worker player's own loadedMidiInfo getter returns itself and overflows the stack; the
// player API reads it whenever a midiLoaded listener registers. The class is not in the types.
function patchWorkerPlayerMidiInfo(): void {
  const synth = alphaTab.synth as unknown as { AlphaSynthWebWorkerApi?: { prototype: object } };
  const front = synth.AlphaSynthWebWorkerApi;
  if (!front) return;
  Object.defineProperty(front.prototype, 'loadedMidiInfo', {
    configurable: true,
    get(this: { _loadedMidiInfo?: unknown }) {
      return this._loadedMidiInfo;
    },
  });
}

// Drum notes carry strings 1 to 6 and drum staves six tuning entries so that the tab cursor can
// stand on them; the engine must still take them as percussion everywhere.
function patchStringedTests(): void {
  Object.defineProperty(alphaTab.model.Note.prototype, 'isStringed', {
    configurable: true,
    get(this: alphaTab.model.Note) {
      // beat, voice and bar are unset on a note not yet placed in a score
      const staff = this.beat?.voice?.bar?.staff as alphaTab.model.Staff | undefined;
      return this.string >= 0 && !staff?.isPercussion;
    },
  });
  Object.defineProperty(alphaTab.model.Staff.prototype, 'isStringed', {
    configurable: true,
    get(this: alphaTab.model.Staff) {
      return this.stringTuning.tunings.length > 0 && !this.isPercussion;
    },
  });
}

// Drum tracks are edited on a six-line tablature; the engine hides tablature on percussion.
// Environment.defaultRenderers is not in the types.
function patchTabOnPercussion(): void {
  const env = alphaTab.Environment as unknown as {
    defaultRenderers?: { staffId: string; hideOnPercussionTrack: boolean }[];
  };
  const tab = env.defaultRenderers?.find((r) => r.staffId === 'tab');
  if (tab) tab.hideOnPercussionTrack = false;
}

// The engine's finish empties a drum staff's tuning and hides its tablature; every relink
// finishes, so without this a drum track would lose its lines at the first edit.
function patchPercussionStaffFinish(): void {
  const proto = alphaTab.model.Staff.prototype;
  const finish = proto.finish;
  proto.finish = function (this: alphaTab.model.Staff, settings, sharedDataBag) {
    const kept = this.isPercussion ? this.stringTuning.tunings : [];
    const showTablature = this.showTablature;
    finish.call(this, settings, sharedDataBag);
    if (kept.length > 0) {
      this.stringTuning.tunings = kept;
      this.showTablature = showTablature;
    }
  };
}

// Blobs of audio bytes get their media type, so that an audio element plays their address.
function patchAudioBlobs(): void {
  const PageBlob = (globalThis as { Blob?: typeof Blob }).Blob;
  if (!PageBlob) return;
  class TypedBlob extends PageBlob {
    constructor(parts?: BlobPart[], options?: BlobPropertyBag) {
      if (parts?.length === 1 && parts[0] instanceof Uint8Array && !options?.type) {
        const type = sniffAudioType(parts[0]);
        if (type) options = { ...options, type };
      }
      super(parts, options);
    }
  }
  globalThis.Blob = TypedBlob;
}

// The worklet output starts its source only once the worklet module has loaded. A pause in between
// (a typed note's audition cut short by the MIDI reload) stops a source that never started, which
// throws, and the late start then runs on a source that is gone. Until the source has started, a
// pause waits for it and a second play joins the first.
interface WorkletOutput {
  source: { start(...args: unknown[]): void } | null;
  play(): void;
  pause(): void;
  __starting?: boolean;
  __pauseWhenStarted?: boolean;
}
function patchWorkletOutputStart(): void {
  // The output class is exported at run time but missing from the type definitions.
  const Output = (alphaTab.synth as unknown as { AlphaSynthAudioWorkletOutput?: { prototype: WorkletOutput } })
    .AlphaSynthAudioWorkletOutput;
  if (!Output?.prototype.play || !Output.prototype.pause) return;
  const play = Output.prototype.play;
  const pause = Output.prototype.pause;
  Output.prototype.play = function (this: WorkletOutput) {
    if (this.__starting) {
      this.__pauseWhenStarted = false;
      return;
    }
    play.call(this);
    const source = this.source;
    if (!source) return;
    this.__starting = true;
    const start = source.start;
    source.start = (...args: unknown[]) => {
      source.start = start;
      this.__starting = false;
      start.apply(source, args);
      if (this.__pauseWhenStarted) {
        this.__pauseWhenStarted = false;
        // after the rest of the start-up has wired the worklet
        queueMicrotask(() => pause.call(this));
      }
    };
  };
  Output.prototype.pause = function (this: WorkletOutput) {
    if (this.__starting) {
      this.__pauseWhenStarted = true;
      return;
    }
    pause.call(this);
  };
}

// The build makes the engine's zip and XML writers reachable (see vite.config.ts); where it does
// not (the unit suites run the engine unbundled), the engine's own writers stay.
function patchZipWriter(): void {
  const engine = alphaTab as unknown as {
    __ZipWriter?: { prototype: Partial<ZipWriterLike> };
    __XmlWriter?: Partial<XmlWriterLike>;
    __GpifWriter?: { new (): GpifWriterLike; prototype: GpifWriterLike };
  };
  const writer = engine.__ZipWriter;
  if (writer?.prototype.writeEntry && writer.prototype.end) useFflateZip(writer as { prototype: ZipWriterLike });
  if (typeof engine.__XmlWriter?.write === 'function') {
    useFastXmlWriter(engine.__XmlWriter as XmlWriterLike);
    // the slices write their text as the one-pass writer does
    if (typeof engine.__GpifWriter === 'function') {
      const io = alphaTab.io.IOHelper as unknown as IoHelperLike;
      useSlicedGpifWriter(engine.__GpifWriter, alphaTab.exporter.Gp7Exporter as unknown as Gp7ExporterClass, io);
    }
  }
}

// The engine's readers trust the counts a file declares; a damaged count makes them read on past
// the end of a part of the file, where the engine's buffer answers -1 for ever. Inside a budgeted
// read that ends the read instead.
function patchBufferReadsPastTheEnd(): void {
  const proto = alphaTab.io.ByteBuffer.prototype;
  const readByte = proto.readByte;
  proto.readByte = function (this: alphaTab.io.ByteBuffer) {
    if (budget) {
      if (this.position >= this.length) throw new DamagedFileError('it ends in the middle of its data');
      if ((++budget.steps & 0xffff) === 0) checkDeadline(budget);
    }
    return readByte.call(this);
  };
  // Unpacking (GPX, ZIP) writes byte by byte into a buffer sized by a length the file declares.
  const writeByte = proto.writeByte;
  proto.writeByte = function (this: alphaTab.io.ByteBuffer, value: number) {
    if (budget && (++budget.written & 0xffff) === 0) {
      if (budget.written > budgetLimits.unpackedBytes) throw new DamagedFileError('it unpacks to more than any score');
      checkDeadline(budget);
    }
    writeByte.call(this, value);
  };
  const write = proto.write;
  proto.write = function (this: alphaTab.io.ByteBuffer, buffer: Uint8Array, offset: number, count: number) {
    if (budget) {
      budget.written += count;
      if (budget.written > budgetLimits.unpackedBytes) throw new DamagedFileError('it unpacks to more than any score');
      if ((++budget.steps & 0x3ff) === 0) checkDeadline(budget);
    }
    write.call(this, buffer, offset, count);
  };
}

interface MasterBarRenderers {
  renderers: object[];
}
interface VerticalLayout {
  _systems: { masterBarsRenderers: MasterBarRenderers[] }[];
  _allMasterBarRenderers: MasterBarRenderers[];
  _lazyPartials: Map<string, unknown>;
  _preSystemPartialIds: string[];
  _systemPartialIds: string[];
  _barRendererLookup: Map<string, Map<number, object>>;
  doUpdateForBars(hints: unknown): boolean;
}

// The page layout's render from a changed bar on lays out the systems from there again but keeps
// the old ones in its list of bar renderers and its waiting partials, and bar renderers of bars
// no longer shown in its lookup: every edit added a layout of the rest of the score to what the
// page holds. After such a render only what the current systems use stays.
function patchLayoutUpdateRetention(): void {
  const engines = (alphaTab.Environment as unknown as { layoutEngines?: Map<number, { createLayout(r: unknown): object }> })
    .layoutEngines;
  const page = engines?.get(alphaTab.LayoutMode.Page)?.createLayout({});
  let proto = page ? Object.getPrototypeOf(page) : null;
  while (proto && !Object.prototype.hasOwnProperty.call(proto, 'doUpdateForBars')) proto = Object.getPrototypeOf(proto);
  if (!proto) return;
  const update = (proto as VerticalLayout).doUpdateForBars;
  (proto as VerticalLayout).doUpdateForBars = function (this: VerticalLayout, hints: unknown) {
    const before = [...this._lazyPartials.keys()];
    const updated = update.call(this, hints);
    if (!updated) return updated;
    const shown = new Set(this._systems.flatMap((s) => s.masterBarsRenderers));
    this._allMasterBarRenderers = this._allMasterBarRenderers.filter((r) => shown.has(r));
    const kept = new Set([...this._preSystemPartialIds, ...this._systemPartialIds]);
    for (const id of before) if (!kept.has(id)) this._lazyPartials.delete(id);
    const renderers = new Set(this._allMasterBarRenderers.flatMap((r) => r.renderers));
    for (const bars of this._barRendererLookup.values())
      for (const [bar, renderer] of bars) if (!renderers.has(renderer)) bars.delete(bar);
    return updated;
  };
}

patchWorkerPlayerMidiInfo();
alphaTab.model.Tuning.getTextPartsForTuning = tuningTextParts;
patchBufferReadsPastTheEnd();
patchStringedTests();
patchTabOnPercussion();
patchPercussionStaffFinish();
patchAudioBlobs();
patchWorkletOutputStart();
patchZipWriter();
// before the retention patch, which then cleans up after it too
patchSystemReuse();
patchLayoutUpdateRetention();

/**
 * A score read by the engine's loader, which recognises the format by content; fails with the
 * engine's own error ("No compatible importer found for file" for unknown bytes).
 */
export function loadScoreBytes(bytes: Uint8Array): Score {
  return keepingIdCounters(() =>
    withinBudget(() => alphaTab.importer.ScoreLoader.loadScoreFromBytes(bytes, engineSettings)),
  );
}

/** A file whose read or playback went beyond what any score holds: damaged, or not a score. */
export class DamagedFileError extends Error {}

/**
 * How far one read, or one run of the MIDI generator over a freshly read score, may go. Far above
 * real scores (the largest corpus score has about 60,000 notes and beats), far below what freezes
 * the page or runs it out of memory.
 */
export const budgetLimits = { ms: 12_000, steps: 4_000_000, unpackedBytes: 64 << 20 };

interface Budget {
  deadline: number;
  steps: number;
  written: number;
}
let budget: Budget | null = null;

function checkDeadline(b: Budget): void {
  if (Date.now() > b.deadline)
    throw new DamagedFileError(`it did not finish within ${budgetLimits.ms / 1000} seconds`);
}

/** Counts one step (an object made, an event generated) of the running budget, if any. */
export function budgetStep(): void {
  if (!budget) return;
  if (++budget.steps > budgetLimits.steps) throw new DamagedFileError('it holds far more than any score');
  if ((budget.steps & 0x3ff) === 0) checkDeadline(budget);
}

/**
 * Runs `work` under a budget of time and steps, so that a damaged file stops with a
 * DamagedFileError instead of freezing the page or exhausting memory. Every bar, voice, beat and
 * note the engine makes counts as a step: their id counters are watched for the duration.
 */
export function withinBudget<T>(work: () => T): T {
  if (budget) return work();
  budget = { deadline: Date.now() + budgetLimits.ms, steps: 0, written: 0 };
  const holders = idCounters.map(([holder, key]) => {
    const target = holder as Record<string, number>;
    const descriptor = Object.getOwnPropertyDescriptor(holder, key) ?? { writable: true, configurable: true };
    let value = target[key];
    Object.defineProperty(holder, key, {
      configurable: true,
      get: () => value,
      set: (v: number) => {
        value = v;
        budgetStep();
      },
    });
    return () => Object.defineProperty(holder, key, { ...descriptor, value });
  });
  try {
    return work();
  } finally {
    holders.forEach((restore) => restore());
    budget = null;
  }
}

// The engine's readers restart the id counters of bars, voices, beats and notes at 0, also when
// they fail. Objects made afterwards for a score that stays open would share ids with it, and the
// GP7 writer, which refers to them by id, would write a file that does not read back. The
// counters are internal statics, not in the types.
const idCounters: [holder: object, key: string][] = [
  [alphaTab.model.Bar, '_globalBarId'],
  [alphaTab.model.Voice, '_globalVoiceId'],
  [alphaTab.model.Beat, '_globalBeatId'],
  [alphaTab.model.Note, 'globalNoteId'],
];

function keepingIdCounters<T>(read: () => T): T {
  const counter = (holder: object) => holder as Record<string, number>;
  const before = idCounters.map(([holder, key]) => counter(holder)[key]);
  try {
    return read();
  } finally {
    idCounters.forEach(([holder, key], i) => {
      if (counter(holder)[key] < before[i]) counter(holder)[key] = before[i];
    });
  }
}

export function scoreSnapshot(score: Score): Snapshot {
  return alphaTab.model.JsonConverter.scoreToJsObject(score)!;
}

export function scoreFromSnapshot(snapshot: Snapshot): Score {
  return alphaTab.model.JsonConverter.jsObjectToScore(snapshot, engineSettings);
}

/** Equal serialised values; `skip` names a key of the top map left out. */
export function sameData(a: unknown, b: unknown, skip?: string): boolean {
  if (a === b) return true;
  if (a instanceof Map && b instanceof Map) {
    if (a.size !== b.size) return false;
    // forEach, not an iterator: each step of an iterator is an object for the collector
    let same = true;
    a.forEach((value, key) => {
      if (same && key !== skip && (!b.has(key) || !sameData(value, b.get(key)))) same = false;
    });
    return same;
  }
  if (Array.isArray(a) && Array.isArray(b)) {
    if (a.length !== b.length) return false;
    for (let i = 0; i < a.length; i++) if (!sameData(a[i], b[i])) return false;
    return true;
  }
  if (ArrayBuffer.isView(a) && ArrayBuffer.isView(b)) {
    const x = new Uint8Array(a.buffer, a.byteOffset, a.byteLength);
    const y = new Uint8Array(b.buffer, b.byteOffset, b.byteLength);
    return x.length === y.length && x.every((v, i) => v === y[i]);
  }
  return typeof a === 'number' && typeof b === 'number' && Number.isNaN(a) && Number.isNaN(b);
}

export function cloneScore(score: Score): Score {
  return scoreFromSnapshot(scoreSnapshot(score));
}

/** A score of the source's own master bar list and the one track, serialised; the source stays. */
export function trackSnapshot(score: Score, trackIndex: number): Snapshot {
  const carrier = new alphaTab.model.Score();
  carrier.masterBars = score.masterBars;
  carrier.tracks = [score.tracks[trackIndex]];
  return scoreSnapshot(carrier);
}

/** The beat and each of its notes get new ids from the engine's counters. */
export function freshBeatIds(beat: alphaTab.model.Beat): alphaTab.model.Beat {
  // a newly constructed object takes the next id of its kind
  beat.id = new alphaTab.model.Beat().id;
  for (const note of beat.notes) note.id = new alphaTab.model.Note().id;
  return beat;
}

/** The bar and each of its voices, beats and notes get new ids from the engine's counters. */
export function freshIds(bar: Bar): Bar {
  bar.id = new alphaTab.model.Bar().id;
  for (const voice of bar.voices) {
    voice.id = new alphaTab.model.Voice().id;
    voice.beats.forEach(freshBeatIds);
  }
  return bar;
}

type JsNode = Map<string, unknown>;
const listOf = (node: JsNode, key: string): JsNode[] => (node.get(key) as JsNode[] | undefined) ?? [];
const noteLinkKeys = [
  'tiedestinationnoteid', 'tieoriginnoteid', 'slurdestinationnoteid', 'sluroriginnoteid',
  'hammerpulloriginnoteid', 'hammerpulldestinationnoteid', 'slidetargetnoteid', 'slideoriginnoteid',
];

// A copied bar's notes may name notes of other bars, which the copy lacks and the engine would
// fail to look up; the relink after placing the copy derives every link again from the flags.
function dropNoteLinks(snapshot: Snapshot): void {
  for (const track of listOf(snapshot, 'tracks'))
    for (const staff of listOf(track, 'staves'))
      for (const bar of listOf(staff, 'bars'))
        for (const voice of listOf(bar, 'voices'))
          for (const beat of listOf(voice, 'beats'))
            for (const note of listOf(beat, 'notes')) for (const key of noteLinkKeys) note.delete(key);
}

/** A detached deep copy of a bar of the track's first staff, with new ids. */
export function cloneBar(score: Score, trackIndex: number, barIndex: number): Bar {
  const source = score.tracks[trackIndex].staves[0];
  const carrier = new alphaTab.model.Score();
  carrier.masterBars = [score.masterBars[barIndex]];
  const track = new alphaTab.model.Track();
  const staff = new alphaTab.model.Staff();
  staff.stringTuning = new alphaTab.model.Tuning(
    source.stringTuning.name,
    [...source.stringTuning.tunings],
    source.stringTuning.isStandard,
  );
  staff.isPercussion = source.isPercussion;
  staff.bars = [source.bars[barIndex]];
  track.staves = [staff];
  carrier.tracks = [track];
  const snapshot = scoreSnapshot(carrier);
  dropNoteLinks(snapshot);
  const copy = scoreFromSnapshot(snapshot).tracks[0].staves[0].bars[0];
  // finishing the copy alone found no tie origins and cleared the flags; the copy keeps them
  copy.voices.forEach((voice, v) =>
    voice.beats.forEach((beat, b) =>
      beat.notes.forEach((note, n) => {
        note.isTieDestination = source.bars[barIndex].voices[v].beats[b].notes[n].isTieDestination;
      }),
    ),
  );
  return freshIds(copy);
}
