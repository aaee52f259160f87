// The GP7 writer's XML, written as it is made, and made a slice at a time where it is made ahead of
// a save. The engine's writer builds its whole XML tree, millions of nodes on a long score, and
// writes it at the end; keeping that tree alive is most of its cost (the collector's). Here the
// tracks, master bars, bars, voices, beats and notes it would add are queued as it writes the
// file's head, then added one by one in the same order, each written to text at once and its
// nodes let go. They are written straight into UTF-8 bytes, which the GP7 writer is handed where
// it would encode its text: the result is the writer's own, byte for byte.
import { decode, type XmlNodeLike, writeChildrenNow, xmlBytes } from './gpifXml';

/** The engine's GPIF writer, as far as it is used here. */
export interface GpifWriterLike {
  writeXml(score: unknown): string;
  _writeDom(parent: XmlNodeLike, score: unknown): void;
  backingTrackAssetFileName?: string;
}

type GpifWriterClass = { new (): GpifWriterLike; prototype: GpifWriterLike };

/** The engine's GP7 exporter class, whose write encodes the GPIF text with the helper below. */
export interface Gp7ExporterClass {
  prototype: { writeScore(score: unknown): void };
}

/** The engine's byte helper, as far as it is used here. */
export interface IoHelperLike {
  stringToBytes(s: string): Uint8Array;
}

// the writer's steps called once per track, master bar, bar, voice, beat and note; each adds one
// element to a parent made before it (a beat may add a rhythm too), never reads what it added, and
// leaves nothing behind that a later step of the head reads
const perElement = [
  '_writeTrackNode',
  '_writeMasterBarNode',
  '_writeBarNode',
  '_writeVoiceNode',
  '_writeBeatNode',
  '_writeNoteNode',
] as const;

let writerClass: GpifWriterClass | null = null;
let wholeTree: GpifWriterLike['writeXml'] | null = null;

export interface GpifText {
  /** The GPIF text, UTF-8 encoded, as the GP7 writer puts it in the file. */
  bytes: Uint8Array;
  /** The entry name the writer gave the score's recording, if it has one. */
  assetName: string | undefined;
}

const isNode = (value: unknown): value is XmlNodeLike =>
  typeof value === 'object' && value !== null && Array.isArray((value as XmlNodeLike).childNodes) && 'nodeType' in value;

/** The score's GPIF text by `writer`; yields after each element, where a caller may pause or give up. */
function* gpifSteps(writer: GpifWriterLike, score: unknown): Generator<void, GpifText> {
  const proto = writerClass!.prototype as unknown as Record<string, (...args: unknown[]) => unknown>;
  const own = writer as unknown as Record<string, unknown>;
  const queue: { step: (...args: unknown[]) => unknown; args: unknown[] }[] = [];
  for (const name of perElement) {
    const step = proto[name];
    own[name] = (...args: unknown[]) => void queue.push({ step, args });
  }
  let document: XmlNodeLike | null = null;
  let head: XmlNodeLike[] = [];
  own._writeDom = (parent: XmlNodeLike, s: unknown) => {
    document = parent;
    proto._writeDom.call(writer, parent, s);
    // the text the engine writes of it now is thrown away: it need not write the head for that
    head = parent.childNodes;
    parent.childNodes = [];
  };
  try {
    wholeTree!.call(writer, score); // the head of the tree now; the elements queued
  } finally {
    for (const name of [...perElement, '_writeDom']) delete own[name];
  }
  document!.childNodes = head;
  for (let i = 0; i < queue.length; i++) {
    const { step, args } = queue[i];
    queue[i] = undefined!;
    step.apply(writer, args);
    for (const arg of args) if (isNode(arg)) writeChildrenNow(arg);
    yield;
  }
  return { bytes: xmlBytes(document!, true), assetName: writer.backingTrackAssetFileName };
}

// Inside a GP7 export, the text the writer gives is a token for bytes already made: the exporter
// encodes it with the byte helper at once, which gives the bytes back. Outside one (a direct call)
// the writer gives the text itself.
let exporting = 0;
let handOff: { token: string; bytes: Uint8Array } | null = null;
let tokens = 0;

function gpifResult(bytes: Uint8Array): string {
  if (exporting === 0) return decode(bytes);
  // no GPIF text starts with a NUL
  const token = `\u0000gpif ${tokens++}`;
  handOff = { token, bytes };
  return token;
}

function wholeGpif(writer: GpifWriterLike, score: unknown): GpifText {
  const steps = gpifSteps(writer, score);
  let next = steps.next();
  while (!next.done) next = steps.next();
  return next.value;
}

/** The score's GPIF text in one go, UTF-8 encoded, as the GP7 writer puts it in the file. */
export function gpifBytes(score: unknown): Uint8Array {
  if (!writerClass) throw new Error('the engine writer is not reachable');
  return wholeGpif(new writerClass(), score).bytes;
}

/**
 * Makes every GP7 write of the writer class write its elements as it makes them, and lets bytes
 * made ahead make them in slices. Without the class (the unbundled engine) the writer stays whole.
 */
export function useSlicedGpifWriter(writer: GpifWriterClass, exporter: Gp7ExporterClass, io: IoHelperLike): void {
  const proto = writer.prototype as unknown as Record<string, unknown>;
  if (typeof proto._writeDom !== 'function' || !perElement.every((name) => typeof proto[name] === 'function')) return;
  if (typeof exporter.prototype.writeScore !== 'function' || typeof io.stringToBytes !== 'function') return;
  if (writerClass === writer) return;
  writerClass = writer;
  wholeTree = writer.prototype.writeXml;
  writer.prototype.writeXml = function (this: GpifWriterLike, score: unknown): string {
    return gpifResult(wholeGpif(this, score).bytes);
  };
  const writeScore = exporter.prototype.writeScore;
  exporter.prototype.writeScore = function (score: unknown) {
    exporting += 1;
    try {
      writeScore.call(this, score);
      // a token written into the file would be a broken file: an engine that goes another way fails
      if (handOff) throw new Error('the GP7 writer did not take its XML');
    } finally {
      exporting -= 1;
      handOff = null;
    }
  };
  const stringToBytes = io.stringToBytes;
  io.stringToBytes = function (s: string): Uint8Array {
    if (handOff !== null && s === handOff.token) {
      const { bytes } = handOff;
      handOff = null;
      return bytes;
    }
    return stringToBytes.call(this, s);
  };
}

export const canSliceGpif = (): boolean => writerClass !== null;

// about a frame: a key waits no longer than that
const SLICE_MS = 12;

/** The score's GPIF text, made between awaits of `breathe` (which may throw to give up). */
export async function gpifInSlices(score: unknown, breathe: () => Promise<void>): Promise<GpifText> {
  const Writer = writerClass;
  if (!Writer) throw new Error('the engine writer is not reachable');
  const steps = gpifSteps(new Writer(), score);
  let since = performance.now();
  for (;;) {
    const next = steps.next();
    if (next.done) {
      await breathe(); // and the zip is made in one go after it
      return next.value;
    }
    if (performance.now() - since >= SLICE_MS) {
      await breathe();
      since = performance.now();
    }
  }
}

/** Runs `write` (a GP7 export) with the writer giving this text instead of making it afresh. */
export function withGpifText<T>(text: GpifText, write: () => T): T {
  const proto = writerClass!.prototype;
  const writeXml = proto.writeXml;
  proto.writeXml = function (this: GpifWriterLike) {
    this.backingTrackAssetFileName = text.assetName;
    return gpifResult(text.bytes);
  };
  try {
    return write();
  } finally {
    proto.writeXml = writeXml;
  }
}
