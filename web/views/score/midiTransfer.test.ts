import * as alphaTab from '@coderline/alphatab';
import { describe, expect, it } from 'vitest';
import { engineSettings } from '../../document/engine';
import { hasCorpus, loadCorpus, noCorpusMessage, scoreOf } from '../../document/testkit';
import { unpackMidi } from './midiPost';
import { packMidi } from './midiTransfer';

const { MidiFile, AlphaSynthMidiFileHandler, MidiFileGenerator } = alphaTab.midi;
const { JsonConverter } = alphaTab.model;

function playerMidi(score: alphaTab.model.Score): alphaTab.midi.MidiFile {
  const midi = new MidiFile();
  // the player's handler: rest markers, metronome clicks and per-note bends included
  new MidiFileGenerator(score, engineSettings, new AlphaSynthMidiFileHandler(midi)).generate();
  return midi;
}

// What the synthesizer's worker builds from a message, as plain data to compare.
const loaded = (message: unknown) => JSON.parse(JSON.stringify(JsonConverter.jsObjectToMidiFile(message)));

describe('the player MIDI packed for the worker', () => {
  it('loads as the same MIDI as the engine own message', () => {
    const score = scoreOf([['4 0s1 3s2', '4 5s3', '2 7s6'], ['2', '4. 12s6', '8 3s1']]);
    const midi = playerMidi(score);
    const posted = packMidi(midi)!;
    expect(posted).not.toBeNull();
    expect(loaded(unpackMidi(structuredClone(posted)))).toEqual(loaded(JsonConverter.midiFileToJsObject(midi)));
  });

  it.skipIf(!hasCorpus)('keeps every event of a real song with tempo changes, bends and many tracks', () => {
    const midi = playerMidi(loadCorpus('guitarpro5/canon.gp5'));
    const posted = packMidi(midi)!;
    const types = new Set(midi.tracks.flatMap((t) => t.events.map((e) => e.type)));
    expect(types.size).toBeGreaterThan(4);
    expect(loaded(unpackMidi(posted))).toEqual(loaded(JsonConverter.midiFileToJsObject(midi)));
  });

  it('leaves a MIDI with an event it does not know to the engine own message', () => {
    const midi = playerMidi(scoreOf([['1 0s1']]));
    const odd = Object.assign(Object.create(alphaTab.midi.MidiEvent.prototype), { type: 0x7f, track: 0, tick: 0 });
    midi.tracks[0].events.push(odd);
    expect(packMidi(midi)).toBeNull();
  });
});
if (!hasCorpus) console.warn(noCorpusMessage);
