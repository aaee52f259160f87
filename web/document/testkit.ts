// Test support for the score document: the corpus of real scores, a walk over the whole model
// that reports broken links, and GP7 round trips. Used by the *.test.ts files only.
import fs from 'node:fs';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import * as alphaTab from '@coderline/alphatab';
import { clampCursor, type Cursor } from './cursor';
import { engineSettings, loadScoreBytes } from './engine';
import { newScore } from './factories';
import { deleteBars, insertBars, relinkScore } from './model';

export { linkProblems } from './model';
import type { EditContext, EditOp } from './ops/edit';

type Score = alphaTab.model.Score;

export const corpusDir: string =
  process.env.QUILLMERE_CORPUS ??
  path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../../shared/corpus');

export const hasCorpus: boolean = fs.existsSync(corpusDir);
export const noCorpusMessage = `score corpus not found at ${corpusDir} (set QUILLMERE_CORPUS)`;

/** Every score file of the corpus, as paths relative to it. */
export function corpusScores(): string[] {
  if (!hasCorpus) return [];
  const scoreFolders = /^(guitarpro\d|musicxml\d|conversion|audio)$/;
  return fs
    .readdirSync(corpusDir)
    .filter((d) => scoreFolders.test(d))
    .flatMap((d) =>
      fs
        .readdirSync(path.join(corpusDir, d))
        .filter((f) => !/\.(ogg|png|md)$/.test(f) && fs.statSync(path.join(corpusDir, d, f)).isFile())
        .map((f) => `${d}/${f}`),
    )
    .sort();
}

export const corpusBytes = (relative: string): Uint8Array =>
  new Uint8Array(fs.readFileSync(path.join(corpusDir, relative)));

export const loadCorpus = (relative: string): Score => loadScoreBytes(corpusBytes(relative));

export function gp7RoundTrip(score: Score): Score {
  return loadScoreBytes(new alphaTab.exporter.Gp7Exporter().export(score, engineSettings));
}

/** The shape of a score as a guitarist reads it: bars, signatures, tempo, tracks and tunings. */
export function outline(score: Score) {
  return {
    tempo: score.tempo,
    bars: score.masterBars.map((m) => `${m.timeSignatureNumerator}/${m.timeSignatureDenominator}`),
    tracks: score.tracks.map((t) => ({
      name: t.name,
      tuning: [...t.staves[0].tuning],
      percussion: t.staves[0].isPercussion,
      beats: t.staves[0].bars.map((b) => b.voices[0].beats.length),
    })),
  };
}

// Beats written as text: duration (1, 2, 4, 8, 16, 32, 64), then "." per dot and "t" for a
// triplet, then the notes as fret "s" string ("4. 3s1 5s2"); no notes is a rest; "_" is the
// placeholder of an empty bar (a quarter).
const durationOf: Record<string, alphaTab.model.Duration> = {
  '1': alphaTab.model.Duration.Whole,
  '2': alphaTab.model.Duration.Half,
  '4': alphaTab.model.Duration.Quarter,
  '8': alphaTab.model.Duration.Eighth,
  '16': alphaTab.model.Duration.Sixteenth,
  '32': alphaTab.model.Duration.ThirtySecond,
  '64': alphaTab.model.Duration.SixtyFourth,
};

export function beatFromText(text: string): alphaTab.model.Beat {
  const beat = new alphaTab.model.Beat();
  if (text === '_') {
    beat.isEmpty = true;
    return beat;
  }
  const [rhythm, ...notes] = text.trim().split(/\s+/);
  const m = /^(\d+)(\.*)(t?)$/.exec(rhythm);
  if (!m || durationOf[m[1]] === undefined) throw new Error(`bad beat ${text}`);
  beat.duration = durationOf[m[1]];
  beat.dots = m[2].length;
  if (m[3]) {
    beat.tupletNumerator = 3;
    beat.tupletDenominator = 2;
  }
  for (const n of notes) {
    const [fret, string] = n.split('s').map(Number);
    const note = new alphaTab.model.Note();
    note.fret = fret;
    note.string = string;
    beat.addNote(note);
  }
  return beat;
}

export function beatText(beat: alphaTab.model.Beat): string {
  if (beat.isEmpty) return '_';
  const rhythm =
    String(beat.duration) + '.'.repeat(beat.dots) + (beat.tupletNumerator === 3 && beat.tupletDenominator === 2 ? 't' : '');
  return [rhythm, ...beat.notes.map((n) => `${n.fret}s${n.string}`)].join(' ');
}

/** Replaces voice 0 of a bar of the track's first staff by the beats written as text. */
export function setBeats(score: Score, track: number, bar: number, beats: string[]): void {
  score.tracks[track].staves[0].bars[bar].voices[0].beats = beats.map(beatFromText);
}

export const beatsText = (score: Score, track: number, bar: number): string[] =>
  score.tracks[track].staves[0].bars[bar].voices[0].beats.map(beatText);

/** A one-guitar score of 4/4 bars holding the beats written as text, relinked. */
export function scoreOf(bars: string[][]): Score {
  const score = newScore();
  if (bars.length > score.masterBars.length) insertBars(score, score.masterBars.length, bars.length - score.masterBars.length);
  else deleteBars(score, bars.length, score.masterBars.length - 1);
  bars.forEach((beats, i) => setBeats(score, 0, i, beats));
  relinkScore(score);
  return score;
}

export const at = (bar: number, beat: number, string = 1, track = 0): Cursor => ({ track, bar, beat, string });

export const quarterInput = (): EditContext => ({ duration: alphaTab.model.Duration.Quarter });

/** Runs an edit operation the way the editor store does: relink by its scope, clamp the cursor. */
export function perform(score: Score, cursor: Cursor, op: EditOp, ctx: EditContext = quarterInput()): Cursor {
  const next = op(score, cursor, ctx);
  relinkScore(score, op.scope === 'track' ? cursor.track : undefined);
  return clampCursor(score, next);
}

/** A seeded generator of numbers in [0, 1) (mulberry32), so that a failing random run can be replayed. */
export function seededRandom(seed: number): () => number {
  let a = seed;
  return () => {
    a = (a + 0x6d2b79f5) | 0;
    let t = Math.imul(a ^ (a >>> 15), 1 | a);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

/**
 * The engine's module, copied so that it also exports the inner classes named (as the build's
 * plugin exposes them): the unit suites run the engine unbundled, where those cannot be reached.
 * `dispose` removes the copy.
 */
export async function engineExposing<T>(classes: string[]): Promise<{ engine: T; dispose: () => void }> {
  const core = path.join(path.dirname(createRequire(import.meta.url).resolve('@coderline/alphatab')), 'alphaTab.core.mjs');
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'quillmere-engine-'));
  const copy = path.join(folder, 'engine.mjs');
  const exposed = classes.map((name) => `${name} as __${name}`).join(', ');
  fs.writeFileSync(copy, `${fs.readFileSync(core, 'utf8')}\nexport { ${exposed} };\n`);
  const engine = (await import(/* @vite-ignore */ pathToFileURL(copy).href)) as T;
  return { engine, dispose: () => fs.rmSync(folder, { recursive: true, force: true }) };
}
