import * as alphaTab from '@coderline/alphatab';
import { engineSettings } from '../engine';

/**
 * The score as a Standard MIDI File: the performance the engine renders for playback,
 * written as format 0 with 960 ticks per quarter note.
 */
export function exportMidi(score: alphaTab.model.Score): Uint8Array {
  const { MidiFile, MidiFileFormat, AlphaSynthMidiFileHandler, MidiFileGenerator } = alphaTab.midi;
  const file = new MidiFile();
  file.format = MidiFileFormat.SingleTrackMultiChannel;
  file.division = 960;
  // The 1.0 mode keeps the engine's rest markers and per-note bends out of the file:
  // a Standard MIDI File has no place for either.
  const handler = new AlphaSynthMidiFileHandler(file, true);
  new MidiFileGenerator(score, engineSettings, handler).generate();
  return file.toBinary();
}
