// The GP7 writer's XML made a slice at a time, so that bytes made ahead of a save never hold up a
// key for long. The engine's writer builds its whole XML tree in one go: here the tracks, master
// bars, bars, voices, beats and notes it would add are queued as it goes and added afterwards, in
// the same order, between breaths; the text is then written the same way. The result is the writer's own, character for
// character.
import { type XmlNodeLike, xmlTextInSlices } from './gpifXml';

/** The engine's GPIF writer, as far as it is used here. */
export interface GpifWriterLike {
  writeXml(score: unknown): string;
  _writeDom(parent: XmlNodeLike, score: unknown): void;
  backingTrackAssetFileName?: string;
}

type GpifWriterClass = { new (): GpifWriterLike; prototype: GpifWriterLike };

// the writer's steps called once per track, master bar, bar, voice, beat and note; each adds to a
// parent made before it, and none leaves anything behind that a later step of the head reads
const perElement = [
  '_writeTrackNode',
  '_writeMasterBarNode',
  '_writeBarNode',
  '_writeVoiceNode',
  '_writeBeatNode',
  '_writeNoteNode',
] as const;

let writerClass: GpifWriterClass | null = null;

/** Takes the engine's writer class; without it (the unbundled engine) nothing is made in slices. */
export function useSlicedGpifWriter(writer: GpifWriterClass): void {
  const proto = writer.prototype as unknown as Record<string, unknown>;
  if (typeof proto._writeDom === 'function' && perElement.every((name) => typeof proto[name] === 'function')) writerClass = writer;
}

export const canSliceGpif = (): boolean => writerClass !== null;

export interface GpifText {
  xml: string;
  /** The entry name the writer gave the score's recording, if it has one. */
  assetName: string | undefined;
}

// about a frame: a key waits no longer than that
const SLICE_MS = 12;

/** The score's GPIF text, made between awaits of `breathe` (which may throw to give up). */
export async function gpifInSlices(score: unknown, breathe: () => Promise<void>): Promise<GpifText> {
  const Writer = writerClass;
  if (!Writer) throw new Error('the engine writer is not reachable');
  const proto = Writer.prototype as unknown as Record<string, (...args: unknown[]) => unknown>;
  const writer = new Writer();
  const own = writer as unknown as Record<string, unknown>;
  const queue: (() => void)[] = [];
  for (const name of perElement) {
    const step = proto[name];
    own[name] = (...args: unknown[]) => void queue.push(() => step.apply(writer, args));
  }
  let document: XmlNodeLike | null = null;
  own._writeDom = (parent: XmlNodeLike, s: unknown) => {
    document = parent;
    proto._writeDom.call(writer, parent, s);
  };
  writer.writeXml(score); // the head of the tree now, its text thrown away; the elements queued
  for (const name of [...perElement, '_writeDom']) delete own[name];
  let since = performance.now();
  for (let i = 0; i < queue.length; i++) {
    queue[i]();
    if ((i & 7) === 7 && performance.now() - since >= SLICE_MS) {
      await breathe();
      since = performance.now();
    }
  }
  await breathe();
  const xml = await xmlTextInSlices(document!, true, breathe, SLICE_MS);
  return { xml, assetName: writer.backingTrackAssetFileName };
}

/** Runs `write` (a GP7 export) with the writer giving this text instead of making it afresh. */
export function withGpifText<T>(text: GpifText, write: () => T): T {
  const proto = writerClass!.prototype;
  const writeXml = proto.writeXml;
  proto.writeXml = function (this: GpifWriterLike) {
    this.backingTrackAssetFileName = text.assetName;
    return text.xml;
  };
  try {
    return write();
  } finally {
    proto.writeXml = writeXml;
  }
}
