import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { unzipSync } from 'fflate';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { corpusDir, corpusScores, engineExposing, hasCorpus, noCorpusMessage } from '../testkit';
import { type Gp7ExporterClass, type GpifWriterLike, type IoHelperLike, canSliceGpif, gpifBytes, gpifInSlices, useSlicedGpifWriter, withGpifText } from './gp7Slices';
import { type ZipWriterLike, useFflateZip, withEntryAdded, withZipHandedOn, zipRequest } from './gp7Zip';
import { addLongBends, LONG_BENDS_ENTRY, longBendsEntry, longBendsOf } from './longBends';
import { type XmlWriterLike, useFastXmlWriter } from './gpifXml';

// The unit suites run the engine unbundled: a copy of its module that also exports its writers (as
// the build does), with the writers set up as the program sets them up.
interface EngineCopy {
  __XmlWriter: XmlWriterLike;
  __ZipWriter: { prototype: ZipWriterLike };
  __GpifWriter: { new (): GpifWriterLike; prototype: GpifWriterLike };
  Settings: new () => unknown;
  model: { BackingTrack: new () => { rawAudioFile: Uint8Array | undefined } };
  importer: { ScoreLoader: { loadScoreFromBytes(bytes: Uint8Array, settings: unknown): Record<string, unknown> } };
  exporter: { Gp7Exporter: Gp7ExporterClass & (new () => { export(score: unknown, settings: unknown): Uint8Array }) };
  io: { IOHelper: IoHelperLike };
}

let engine: EngineCopy;
let dispose = () => {};
// the engine's own writer: its whole tree, written by its own XML writer
let treeXml: (score: unknown) => string;
// a GP7 write with the engine's own GPIF writer, XML writer and encoding (the zip is fflate's either way)
let engineFile: (write: () => Uint8Array) => Uint8Array;

beforeAll(async () => {
  ({ engine, dispose } = await engineExposing<EngineCopy>(['XmlWriter', 'ZipWriter', 'GpifWriter']));
  const ownWriteXml = engine.__GpifWriter.prototype.writeXml;
  const ownXmlWrite = engine.__XmlWriter.write;
  treeXml = (score) => {
    const fast = engine.__XmlWriter.write;
    engine.__XmlWriter.write = ownXmlWrite;
    try {
      return ownWriteXml.call(new engine.__GpifWriter(), score);
    } finally {
      engine.__XmlWriter.write = fast;
    }
  };
  engineFile = (write) => {
    const proto = engine.__GpifWriter.prototype;
    const writeXml = proto.writeXml;
    const fast = engine.__XmlWriter.write;
    proto.writeXml = ownWriteXml;
    engine.__XmlWriter.write = ownXmlWrite;
    try {
      return write();
    } finally {
      proto.writeXml = writeXml;
      engine.__XmlWriter.write = fast;
    }
  };
  useFastXmlWriter(engine.__XmlWriter);
  useFflateZip(engine.__ZipWriter);
  useSlicedGpifWriter(engine.__GpifWriter, engine.exporter.Gp7Exporter, engine.io.IOHelper);
  // the zip's entry times: both writes of a file must fall in the same second
  vi.useFakeTimers({ now: Date.UTC(2026, 0, 1), toFake: ['Date'] });
}, 120000);
afterAll(() => {
  vi.useRealTimers();
  dispose();
});

describe.skipIf(!hasCorpus)('the GP7 file made in slices', () => {
  if (!hasCorpus) console.warn(noCorpusMessage);

  const load = (file: string) => {
    const settings = new engine.Settings();
    const score = engine.importer.ScoreLoader.loadScoreFromBytes(new Uint8Array(readFileSync(join(corpusDir, file))), settings);
    const write = () => new engine.exporter.Gp7Exporter().export(score, settings);
    return { score, write };
  };

  it.each(['guitarpro5/trills.gp5', 'guitarpro5/canon.gp5', 'conversion/full-song.gp5'])(
    'is the engine\'s own file, byte for byte, and gives way many times: %s',
    async (file) => {
      expect(canSliceGpif()).toBe(true);
      const { score, write } = load(file);
      const own = engineFile(() => write());
      // written element by element straight into bytes, in one go
      expect(Buffer.from(gpifBytes(score)).equals(Buffer.from(unzipSync(own)['Content/score.gpif']))).toBe(true);
      expect(Buffer.from(write()).equals(Buffer.from(own))).toBe(true);
      // a direct call gives the text itself
      expect(new engine.__GpifWriter().writeXml(score)).toBe(treeXml(score));
      // in slices, on a clock that moves a millisecond an element
      let breaths = 0;
      let clock = 0;
      const now = vi.spyOn(performance, 'now').mockImplementation(() => (clock += 1));
      let text: Awaited<ReturnType<typeof gpifInSlices>>;
      try {
        text = await gpifInSlices(score, async () => void (breaths += 1));
      } finally {
        now.mockRestore();
      }
      expect(Buffer.from(withGpifText(text, write)).equals(Buffer.from(own))).toBe(true);
      if (file.includes('canon')) expect(breaths).toBeGreaterThan(1000);
    },
  );

  // each element is written as soon as it is made: a step that went back to an element made before
  // it would show here, on one of the corpus's many features
  it('writes the engine\'s whole tree, as the engine writes and encodes it, for every score of the corpus', () => {
    let compared = 0;
    for (const file of corpusScores()) {
      let score: unknown;
      try {
        score = engine.importer.ScoreLoader.loadScoreFromBytes(new Uint8Array(readFileSync(join(corpusDir, file))), new engine.Settings());
      } catch {
        continue; // not a score the engine reads
      }
      const ours = gpifBytes(score);
      expect(Buffer.from(ours).equals(Buffer.from(new TextEncoder().encode(treeXml(score)))), file).toBe(true);
      compared += 1;
    }
    expect(compared).toBeGreaterThan(100);
  }, 600000);

  it('adds the long bends entry as the file unzipped, given it and zipped again would hold it, byte for byte', () => {
    const { score, write } = load('guitarpro5/canon.gp5');
    const bends = longBendsOf(score as never);
    expect(bends.length).toBeGreaterThan(0);
    const { result, taken } = withEntryAdded({ fullName: LONG_BENDS_ENTRY, data: longBendsEntry(bends) }, write);
    expect(taken).toBe(true);
    expect(Buffer.from(result).equals(Buffer.from(addLongBends(write(), bends)))).toBe(true);
    // a write outside it has no such entry
    expect(Buffer.from(write()).equals(Buffer.from(result))).toBe(false);
  });

  // The bytes made ahead are zipped in a worker, from the entries the write hands on: copied across
  // as a message copies them, they must zip to the file the write makes itself.
  it.each([
    ['guitarpro5/trills.gp5', 'a recording'],
    ['guitarpro5/canon.gp5', 'long bends'],
    ['conversion/full-song.gp5', ''],
  ])('zipped elsewhere from the entries it hands on, is the writer\'s own file, byte for byte: %s %s', async (file, extra) => {
    const { score, write } = load(file);
    let run = write;
    if (extra === 'a recording') {
      const backing = new engine.model.BackingTrack();
      backing.rawAudioFile = new Uint8Array([82, 73, 70, 70, 9, 8, 7]);
      score.backingTrack = backing;
    } else if (extra === 'long bends') {
      const bends = longBendsOf(score as never);
      expect(bends.length).toBeGreaterThan(0);
      run = () => withEntryAdded({ fullName: LONG_BENDS_ENTRY, data: longBendsEntry(bends) }, write).result;
    }
    const whole = run();
    const text = await gpifInSlices(score, async () => {});
    const { result, request } = withZipHandedOn(() => withGpifText(text, run));
    expect(result.length).toBe(0); // the writer wrote nothing
    expect(request!.entries.map((e) => e.fullName)).toContain('Content/score.gpif');
    if (extra === 'long bends') expect(request!.added?.fullName).toBe(LONG_BENDS_ENTRY);
    expect(Buffer.from(zipRequest(structuredClone(request!))).equals(Buffer.from(whole))).toBe(true);
    // the worker's own answer to the message
    const replies: { id: number; bytes?: Uint8Array; error?: string }[] = [];
    vi.stubGlobal('self', { onmessage: null, postMessage: (m: (typeof replies)[number]) => replies.push(m) });
    try {
      vi.resetModules();
      await import('./zipWorker');
      const scope = (globalThis as unknown as { self: { onmessage: (e: { data: unknown }) => void } }).self;
      scope.onmessage({ data: { id: 7, ...structuredClone(request!) } });
      scope.onmessage({ data: { id: 8, entries: null } });
    } finally {
      vi.unstubAllGlobals();
    }
    expect(replies[0].id).toBe(7);
    expect(Buffer.from(replies[0].bytes!).equals(Buffer.from(whole))).toBe(true);
    expect(replies[1]).toMatchObject({ id: 8, error: expect.any(String) });
  });

  it('keeps a recording in its entry, and a writer given up halfway leaves the next write whole', async () => {
    const { score, write } = load('guitarpro5/trills.gp5');
    const backing = new engine.model.BackingTrack();
    backing.rawAudioFile = new Uint8Array([82, 73, 70, 70, 1, 2, 3]);
    score.backingTrack = backing;
    const whole = write();
    expect(new engine.__GpifWriter().writeXml(score)).toBe(treeXml(score));
    let breaths = 0;
    await expect(
      gpifInSlices(score, async () => {
        if (++breaths === 1) throw new Error('a key');
      }),
    ).rejects.toThrow('a key');
    const text = await gpifInSlices(score, async () => {});
    expect(text.assetName).toBe('Content/Assets/backing-track');
    expect(Buffer.from(withGpifText(text, write)).equals(Buffer.from(whole))).toBe(true);
    expect(Buffer.from(write()).equals(Buffer.from(whole))).toBe(true);
  });
});
