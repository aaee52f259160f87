import * as alphaTab from '@coderline/alphatab';
import { budgetStep, engineSettings, withinBudget } from '../engine';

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
  const handler = countingEvents(new AlphaSynthMidiFileHandler(file, true));
  withinBudget(() => new MidiFileGenerator(score, engineSettings, handler).generate());
  return file.toBinary();
}

// Every event the generator hands over is a step of the budget: a damaged bend or whammy curve can
// make it generate events without end.
function countingEvents<T extends object>(handler: T): T {
  return new Proxy(handler, {
    get(target, key, receiver) {
      const value: unknown = Reflect.get(target, key, receiver);
      if (typeof value !== 'function') return value;
      return (...args: unknown[]) => {
        budgetStep();
        return (value as (...a: unknown[]) => unknown).apply(target, args);
      };
    },
  });
}
