import * as alphaTab from '@coderline/alphatab';
import { unzipSync } from 'fflate';
import { describe, expect, it } from 'vitest';
import { loadScoreBytes } from '../engine';
import { hasCorpus, loadCorpus, noCorpusMessage, outline } from '../testkit';
import { exportGp7 } from './formats';
import { type ZipEntryLike, type ZipWriterLike, useFflateZip, withoutZip, zipEntries } from './gp7Zip';

// The engine's own GP7 file, taken apart: the entries its writer was given, in order.
function engineEntries(score: alphaTab.model.Score): ZipEntryLike[] {
  const files = unzipSync(exportGp7(score));
  return Object.entries(files).map(([fullName, data]) => ({ fullName, data }));
}

describe.skipIf(!hasCorpus)('the GP7 zip written with fflate', () => {
  if (!hasCorpus) console.warn(noCorpusMessage);

  it('holds the same entries in the same order and reads back to the same score', () => {
    const score = loadCorpus('guitarpro5/trills.gp5');
    const entries = engineEntries(score);
    expect(entries.map((e) => e.fullName)).toContain('Content/score.gpif');
    const bytes = zipEntries(entries);
    expect(Object.entries(unzipSync(bytes)).map(([name, data]) => [name, data.length])).toEqual(
      entries.map((e) => [e.fullName, e.data.length]),
    );
    expect(outline(loadScoreBytes(bytes))).toEqual(outline(loadScoreBytes(exportGp7(score))));
  });

  it('replaces a writer that is handed entries and ended, writing the zip once to its output, or none in a trial', () => {
    const written: Uint8Array[] = [];
    class Writer implements ZipWriterLike {
      _data = { write: (b: Uint8Array, o: number, n: number) => void written.push(b.slice(o, o + n)) };
      writeEntry(_entry: ZipEntryLike): void {
        throw new Error('the engine writer ran');
      }
      end(): void {
        throw new Error('the engine writer ran');
      }
    }
    useFflateZip(Writer);
    const w = new Writer();
    w.writeEntry({ fullName: 'VERSION', data: new TextEncoder().encode('7.0') });
    w.writeEntry({ fullName: 'Content/', data: new Uint8Array(0) });
    expect(written).toEqual([]);
    w.end();
    expect(written).toHaveLength(1);
    expect(Object.keys(unzipSync(written[0]))).toEqual(['VERSION', 'Content/']);

    // a trial write makes no zip, and the next write makes one again, also after a failed trial
    const trial = new Writer();
    withoutZip(() => {
      trial.writeEntry({ fullName: 'VERSION', data: new TextEncoder().encode('7.0') });
      trial.end();
    });
    expect(() => withoutZip(() => {
      throw new Error('the writer failed');
    })).toThrow('the writer failed');
    expect(written).toHaveLength(1);
    const after = new Writer();
    after.writeEntry({ fullName: 'VERSION', data: new TextEncoder().encode('7.0') });
    after.end();
    expect(written).toHaveLength(2);
  });
});
