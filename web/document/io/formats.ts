import * as alphaTab from '@coderline/alphatab';
import { importMidi } from './midiImport';
import { DamagedFileError, engineSettings, loadScoreBytes } from '../engine';
import { linkProblems } from '../model';
import { gpxProblem } from './gpxCheck';
import { exportMidi } from './midiExport';
import { applyTrackClef } from '../tunings';
import { fixPercussionTrack } from '../drums';
import { withEntryAdded, withoutZip } from './gp7Zip';
import { addLongBends, LONG_BENDS_ENTRY, longBendsEntry, longBendsOf, restoreLongBends, type LongBend } from './longBends';

type Score = alphaTab.model.Score;

/** Extensions offered for opening, in the order the pickers list them. */
export const scoreExtensions: readonly string[] = [
  'gp', 'gp3', 'gp4', 'gp5', 'gpx', 'musicxml', 'xml', 'mxl', 'capx', 'mid', 'midi',
];

const midiExtensions = new Set(['mid', 'midi']);
// These formats store no clef worth keeping (or none at all): the track's instrument decides.
const clefByInstrument = new Set(['mid', 'midi', 'gp3', 'gp4', 'gp5']);

/** The text after the last dot, in lower case; empty when the name has no dot. */
export function fileExtension(name: string): string {
  const dot = name.lastIndexOf('.');
  return dot < 0 ? '' : name.substring(dot + 1).toLowerCase();
}

/**
 * Reads a score file. MIDI goes by its extension; everything else goes to the engine's loader,
 * which tells the format from the content. Throws the reader's error; never a partial score.
 * A score is returned only when the model walk finds it whole and the GP7 writer and the MIDI
 * generator both get through it: a damaged file is refused here, before it becomes the document,
 * rather than failing at the next edit, save or play.
 */
export function openScoreBytes(name: string, bytes: Uint8Array): Score {
  const score = readScoreBytes(name, bytes);
  checkSaveAndPlay(score);
  return score;
}

/**
 * The first part of `openScoreBytes`: the read and the model walk, which are enough to draw the
 * score and edit it. `checkSaveAndPlay` must pass before it may become the document.
 */
export function readScoreBytes(name: string, bytes: Uint8Array): Score {
  const ext = fileExtension(name);
  let score: Score;
  try {
    if (midiExtensions.has(ext)) score = importMidi(bytes);
    else {
      const problem = gpxProblem(bytes);
      if (problem) throw new DamagedFileError(problem);
      score = loadScoreBytes(bytes);
      restoreLongBends(bytes, score);
    }
    if (clefByInstrument.has(ext)) for (const track of score.tracks) applyTrackClef(track);
    for (const track of score.tracks) fixPercussionTrack(track);
  } catch (e) {
    throw readerError(e);
  }
  // The string lookup is a cache the engine fills again when it finishes a bar; some MusicXML
  // files leave it empty until then.
  const problems = linkProblems(score).filter((p) => !p.includes('string lookup'));
  if (problems.length > 0) throw new Error(`the file is damaged (${problems[0]})`);
  // checked here, as the MIDI generator the drawn score's player starts would otherwise hang
  if (!curvesInRange(score)) throw new Error('the file is damaged: a bend or whammy bar curve lies outside its note');
  return score;
}

/** Throws when the GP7 writer or the MIDI generator cannot get through the score. */
export function checkSaveAndPlay(score: Score): void {
  try {
    // what a save does, less the deflating of the entries
    withoutZip(() => new alphaTab.exporter.Gp7Exporter().export(score, engineSettings));
    longBendsOf(score);
  } catch (e) {
    throw damaged('the score it holds cannot be saved', e);
  }
  try {
    exportMidi(score);
  } catch (e) {
    throw damaged('the score it holds cannot be played', e);
  }
}

// Curve points sit between the start (0) and the end (60) of their note; values are quarter tones.
// The MIDI generator steps through a curve point by point, so a damaged point would keep it busy
// for minutes.
const MAX_CURVE_VALUE = 96;
const pointInRange = (p: alphaTab.model.BendPoint): boolean =>
  p.offset >= 0 && p.offset <= alphaTab.model.BendPoint.MaxPosition && Math.abs(p.value) <= MAX_CURVE_VALUE;

function curvesInRange(score: Score): boolean {
  for (const track of score.tracks)
    for (const staff of track.staves)
      for (const bar of staff.bars)
        for (const voice of bar.voices)
          for (const beat of voice.beats) {
            if (beat.whammyBarPoints && !beat.whammyBarPoints.every(pointInRange)) return false;
            for (const note of beat.notes) if (note.bendPoints && !note.bendPoints.every(pointInRange)) return false;
          }
  return true;
}

// Errors of the language itself (a property of undefined, an invalid array length, a stack
// overflow) are the engine tripping over data it did not expect, not messages for the user.
const internalErrors = [TypeError, RangeError, ReferenceError, SyntaxError, EvalError, URIError];
const isInternal = (e: unknown): boolean => !(e instanceof Error) || internalErrors.some((k) => e instanceof k);

/** The reader's own words where it has them; a damaged-file text otherwise. */
function readerError(e: unknown): Error {
  if (e instanceof DamagedFileError) return new Error(`the file is damaged or is not a score: ${e.message}`);
  if (isInternal(e)) return new Error('the file is damaged or is not a score the program can read');
  return e as Error;
}

function damaged(what: string, e: unknown): Error {
  const why = e instanceof DamagedFileError || !isInternal(e) ? `: ${(e as Error).message}` : '';
  return new Error(`the file is damaged: ${what}${why}`);
}

/** The score as the bytes of a GP7 file; the score is not changed. `bends`: its long bends, if known. */
export function exportGp7(score: Score, bends: readonly LongBend[] = longBendsOf(score)): Uint8Array {
  const write = () => new alphaTab.exporter.Gp7Exporter().export(score, engineSettings);
  if (bends.length === 0) return write();
  // the zip takes the entry as it is written: the same file as the writer's file unzipped, given
  // the entry and zipped again, for half the work
  const { result, taken } = withEntryAdded({ fullName: LONG_BENDS_ENTRY, data: longBendsEntry(bends) }, write);
  return taken ? result : addLongBends(result, bends);
}
