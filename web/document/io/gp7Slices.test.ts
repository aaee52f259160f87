import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { corpusDir, corpusScores, engineExposing, hasCorpus, noCorpusMessage } from '../testkit';
import { type GpifWriterLike, canSliceGpif, gpifInSlices, useSlicedGpifWriter, withGpifText } from './gp7Slices';
import { type ZipWriterLike, useFflateZip, withEntryAdded } from './gp7Zip';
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
  exporter: { Gp7Exporter: new () => { export(score: unknown, settings: unknown): Uint8Array } };
}

let engine: EngineCopy;
let dispose = () => {};
// the engine's own writer: its whole tree, written by its own XML writer
let treeXml: (score: unknown) => string;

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
  useFastXmlWriter(engine.__XmlWriter);
  useFflateZip(engine.__ZipWriter);
  useSlicedGpifWriter(engine.__GpifWriter);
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
    'is the writer\'s own, byte for byte, and gives way many times: %s',
    async (file) => {
      expect(canSliceGpif()).toBe(true);
      const { score, write } = load(file);
      // written element by element, in one go: the text of the engine's whole tree
      expect(new engine.__GpifWriter().writeXml(score)).toBe(treeXml(score));
      let breaths = 0;
      const text = await gpifInSlices(score, async () => void (breaths += 1));
      const sliced = withGpifText(text, write);
      const whole = write();
      expect(Buffer.from(sliced).equals(Buffer.from(whole))).toBe(true);
      if (file.includes('canon')) expect(breaths).toBeGreaterThan(10);
    },
  );

  // each element is written as soon as it is made: a step that went back to an element made before
  // it would show here, on one of the corpus's many features
  it('writes the text of the engine\'s whole tree for every score of the corpus', () => {
    let compared = 0;
    for (const file of corpusScores()) {
      let score: unknown;
      try {
        score = engine.importer.ScoreLoader.loadScoreFromBytes(new Uint8Array(readFileSync(join(corpusDir, file))), new engine.Settings());
      } catch {
        continue; // not a score the engine reads
      }
      expect(new engine.__GpifWriter().writeXml(score), file).toBe(treeXml(score));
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
