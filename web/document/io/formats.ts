import * as alphaTab from '@coderline/alphatab';
import { importMidi } from './midiImport';
import { engineSettings, loadScoreBytes } from '../engine';
import { applyTrackClef } from '../tunings';
import { fixPercussionTrack } from '../drums';
import { addLongBends, restoreLongBends } from './longBends';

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
 */
export function openScoreBytes(name: string, bytes: Uint8Array): Score {
  const ext = fileExtension(name);
  const score = midiExtensions.has(ext) ? importMidi(bytes) : loadScoreBytes(bytes);
  if (!midiExtensions.has(ext)) restoreLongBends(bytes, score);
  if (clefByInstrument.has(ext)) for (const track of score.tracks) applyTrackClef(track);
  for (const track of score.tracks) fixPercussionTrack(track);
  return score;
}

/** The score as the bytes of a GP7 file; the score is not changed. */
export function exportGp7(score: Score): Uint8Array {
  return addLongBends(new alphaTab.exporter.Gp7Exporter().export(score, engineSettings), score);
}
