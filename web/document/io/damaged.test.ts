// Damaged files: each must open, within the read budget, to a score that the editor, the GP7
// writer and the MIDI export all handle, or fail with a text meant for the user, never an engine
// internal. The fixed set is kept beside the corpus; the fuzz test mutates corpus files afresh.
import fs from 'node:fs';
import path from 'node:path';
import { describe, expect, it } from 'vitest';
import * as alphaTab from '@coderline/alphatab';
import { checkSaveAndPlay, exportGp7, readScoreBytes } from './formats';
import { gpxProblem } from './gpxCheck';
import { exportMidi } from './midiExport';
import { editor } from '../editor';
import { corpusBytes, corpusDir, corpusScores, hasCorpus, linkProblems, seededRandom } from '../testkit';

const damagedDir = process.env.QUILLMERE_DAMAGED ?? path.join(corpusDir, '..', 'damaged');
const damagedFiles = fs.existsSync(damagedDir)
  ? fs.readdirSync(damagedDir).filter((f) => !f.endsWith('.md')).sort()
  : [];

// The texts that give away an engine internal rather than a reason.
const internal = /undefined|null is not|is not an object|is not a function|typed array|call stack|reading '|Cannot read/;

type Outcome = { score: alphaTab.model.Score } | { error: string };

// An opened score is drawn before its save and play checks: one they refuse has been drawn by
// then, which must end (in a drawing or an error the view reports) rather than hang.
function drawn(score: alphaTab.model.Score): void {
  const settings = new alphaTab.Settings();
  settings.core.engine = 'svg';
  settings.core.useWorkers = false;
  const renderer = new alphaTab.rendering.ScoreRenderer(settings);
  renderer.width = 1200;
  try {
    renderer.renderScore(score, [0]);
  } catch {
    // reported by the view as a rendering error; the refusal follows
  }
}

function open(name: string, bytes: Uint8Array): Outcome {
  try {
    const score = readScoreBytes(name, bytes);
    try {
      checkSaveAndPlay(score);
    } catch (e) {
      drawn(score);
      throw e;
    }
    return { score };
  } catch (e) {
    return { error: e instanceof Error ? e.message : String(e) };
  }
}

/** What is wrong with the outcome, or '' when it is a clear error or a working score. */
function fault(outcome: Outcome): string {
  if ('error' in outcome) return internal.test(outcome.error) || !outcome.error ? `internal: ${outcome.error}` : '';
  const { score } = outcome;
  // the string lookup is the engine's cache, refilled when it finishes a bar (as in openScoreBytes)
  const problems = linkProblems(score).filter((p) => !p.includes('string lookup'));
  if (problems.length) return `broken model: ${problems[0]}`;
  try {
    exportGp7(score);
    exportMidi(score);
    editor.load(score);
    editor.typeDigit(5);
    editor.right();
    editor.undo();
    exportGp7(editor.score);
  } catch (e) {
    return `accepted but fails: ${String(e)}`;
  }
  return '';
}

describe.skipIf(damagedFiles.length === 0)('the damaged files', () => {
  it.each(damagedFiles)('%s opens to a clear error or a working score', (file) => {
    const outcome = open(file, new Uint8Array(fs.readFileSync(path.join(damagedDir, file))));
    expect(fault(outcome)).toBe('');
  });
});

// Bit flips, changed bytes, inserted and removed runs, and counts set to large or negative values,
// as a damaged disk or a careless tool would make them.
function mutate(bytes: Uint8Array, random: () => number): { bytes: Uint8Array; how: string } {
  const out = new Uint8Array(bytes);
  const at = () => Math.floor(random() * out.length);
  const kind = Math.floor(random() * 4);
  const edits = 1 + Math.floor(random() * 4);
  const how: string[] = [];
  if (kind === 2) {
    const i = at();
    const run = new Uint8Array(1 + Math.floor(random() * 16)).map(() => Math.floor(random() * 256));
    how.push(`insert ${run.length} at ${i}`);
    const grown = new Uint8Array(out.length + run.length);
    grown.set(out.subarray(0, i));
    grown.set(run, i);
    grown.set(out.subarray(i), i + run.length);
    return { bytes: grown, how: how.join(', ') };
  }
  for (let e = 0; e < edits; e++) {
    const i = at();
    if (kind === 0) {
      const bit = Math.floor(random() * 8);
      out[i] ^= 1 << bit;
      how.push(`flip ${i}.${bit}`);
    } else if (kind === 1) {
      out[i] = Math.floor(random() * 256);
      how.push(`byte ${i}=${out[i]}`);
    } else {
      const value = [0x7fffffff, 0xffffffff, 0x00ffffff, 0x80000000, 0x10000][Math.floor(random() * 5)];
      for (let b = 0; b < 4 && i + b < out.length; b++) out[i + b] = (value >>> (8 * (random() < 0.5 ? b : 3 - b))) & 0xff;
      how.push(`count ${i}=${value.toString(16)}`);
    }
  }
  return { bytes: out, how: how.join(', ') };
}

describe.skipIf(!hasCorpus)('mutated corpus files', () => {
  const seed = Number(process.env.QUILLMERE_FUZZ_SEED ?? 20261217);
  const runs = Number(process.env.QUILLMERE_FUZZ_RUNS ?? 300);
  // Small files, so that a run of a few hundred stays within a minute or two.
  const sources = corpusScores().filter(
    (f) => !f.startsWith('audio/') && fs.statSync(path.join(corpusDir, f)).size < 40_000,
  );

  it(`${runs} mutations (seed ${seed}) never hang, crash or show an engine internal`, () => {
    const random = seededRandom(seed);
    const faults: string[] = [];
    for (let run = 0; run < runs; run++) {
      const file = sources[Math.floor(random() * sources.length)];
      const { bytes, how } = mutate(corpusBytes(file), random);
      if (process.env.QUILLMERE_FUZZ_LOG) fs.appendFileSync(process.env.QUILLMERE_FUZZ_LOG, `run ${run} ${file} [${how}]\n`);
      const problem = fault(open(path.basename(file), bytes));
      if (problem) faults.push(`run ${run} ${file} [${how}]: ${problem}`);
    }
    expect(faults).toEqual([]);
  }, 600_000);
});

describe.skipIf(!hasCorpus)('the GPX structure check', () => {
  const gpx = corpusScores().filter((f) => f.endsWith('.gpx'));

  it('passes every GPX file of the corpus', () => {
    expect(gpx.filter((f) => gpxProblem(corpusBytes(f)) !== null)).toEqual([]);
  });

  it('refuses an entry whose sector list leads back before itself', () => {
    // one uncompressed entry in sector 1; a sector pointer of -1 sends the engine's walk to sector
    // 0, from where it comes to the entry again, for ever
    const data = new Uint8Array(4 + 3 * 4096);
    data.set([0x42, 0x43, 0x46, 0x53]); // "BCFS"
    const view = new DataView(data.buffer, 4);
    view.setInt32(4096, 2, true);
    view.setInt32(4096 + 148, 2, true);
    expect(gpxProblem(data)).toBeNull();
    view.setInt32(4096 + 148, -1, true);
    expect(gpxProblem(data)).toBe('its parts point back into each other');
    expect(fault(open('loop.gpx', data))).toBe('');
  });
});
