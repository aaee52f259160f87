import { describe, expect, it } from 'vitest';
import fs from 'node:fs';
import path from 'node:path';
import * as alphaTab from '@coderline/alphatab';
import { exportGp7, fileExtension, openScoreBytes, scoreExtensions } from './formats';
import { exportMidi } from './midiExport';
import { note, smfBytes } from './midiTestkit';
import { quickScore } from '../factories';
import { scoreSnapshot } from '../engine';
import { corpusDir, hasCorpus, noCorpusMessage } from '../testkit';

type Score = alphaTab.model.Score;
const { Clef } = alphaTab.model;

const midiBytes = smfBytes([note(0, 960, 64)]);
const gp7Bytes = exportGp7(quickScore('guitar'));

describe('file names', () => {
  it('offers the eleven extensions in order', () => {
    expect(scoreExtensions).toEqual(['gp', 'gp3', 'gp4', 'gp5', 'gpx', 'musicxml', 'xml', 'mxl', 'capx', 'mid', 'midi']);
  });

  it.each([
    ['Song.MID', 'mid'],
    ['a.b.gp5', 'gp5'],
    ['song.mid.gp', 'gp'],
    ['README', ''],
    ['trailing.', ''],
  ])('the extension of %s is "%s"', (name, ext) => {
    expect(fileExtension(name)).toBe(ext);
  });

  it.each<[string, Uint8Array, string | null]>([
    ['Song.MID', midiBytes, null],
    ['song.midi', midiBytes, null],
    ['song.mid.gp', gp7Bytes, null],
    ['x.gp', midiBytes, 'No compatible importer found for file'],
    ['song.mid', gp7Bytes, 'not a MIDI file: it does not start with "MThd"'],
    ['notes.txt', new TextEncoder().encode('\\title "Riff" . 3.3.4 5.3.4 7.3.2 |'), null],
    ['README', gp7Bytes, null],
  ])('%s opens or fails with the reader\'s text', (name, bytes, error) => {
    if (error) expect(() => openScoreBytes(name, bytes)).toThrow(error);
    else expect(openScoreBytes(name, bytes).tracks.length).toBeGreaterThan(0);
  });
});

describe('corrections after reading', () => {
  // Guitar, bass (program 33) and drums, with clefs that the instrument rule would not choose.
  function oddClefs(): Uint8Array {
    const score = quickScore('band');
    const set = (track: number, clef: alphaTab.model.Clef) => {
      for (const bar of score.tracks[track].staves[0].bars) bar.clef = clef;
    };
    set(0, Clef.F4);
    set(1, Clef.G2);
    return exportGp7(score);
  }
  const clefs = (score: Score) => score.tracks.map((t) => t.staves[0].bars.map((b) => b.clef));

  it.each([
    ['x.gp', [Clef.F4, Clef.G2, Clef.Neutral]],
    ['x', [Clef.F4, Clef.G2, Clef.Neutral]],
    ['x.gp5', [Clef.G2, Clef.F4, Clef.Neutral]],
    ['x.GP3', [Clef.G2, Clef.F4, Clef.Neutral]],
  ])('%s gets clefs %j', (name, perTrack) => {
    expect(clefs(openScoreBytes(name, oddClefs()))).toEqual(perTrack.map((c) => [c, c, c, c]));
  });

  it('leaves every drum note on a line from 1 to 6 showing its drum\'s key', () => {
    if (!hasCorpus) return console.warn(noCorpusMessage);
    const score = openScoreBytes('percussion-all.gp5', fs.readFileSync(path.join(corpusDir, 'guitarpro5/percussion-all.gp5')));
    const track = score.tracks[0];
    const staff = track.staves[0];
    expect([staff.isPercussion, staff.showTablature, staff.tuning.length]).toEqual([true, true, 6]);
    expect(track.percussionArticulations.length).toBeGreaterThan(0);
    const notes = staff.bars.flatMap((b) => b.voices.flatMap((v) => v.beats.flatMap((beat) => beat.notes)));
    expect(notes.length).toBeGreaterThan(0);
    for (const n of notes) {
      expect(n.string).toBeGreaterThanOrEqual(1);
      expect(n.string).toBeLessThanOrEqual(6);
      expect(n.fret).toBe(track.percussionArticulations[n.percussionArticulation].outputMidiNumber);
    }
  });
});

describe('writing', () => {
  it('as GP7 or as MIDI leaves the score as it was', () => {
    const text = (score: Score) => JSON.stringify(scoreSnapshot(score), (_k, v) => (v instanceof Map ? [...v] : v));
    const score = openScoreBytes('x.mid', smfBytes([[...note(0, 960, 64), ...note(0, 960, 36, 9)]]));
    const before = text(score);
    exportGp7(score);
    exportMidi(score);
    expect(text(score)).toBe(before);
  });
});

function counts(score: Score) {
  let notes = 0;
  for (const track of score.tracks)
    for (const staff of track.staves)
      for (const bar of staff.bars) for (const voice of bar.voices) for (const beat of voice.beats) notes += beat.notes.length;
  return { tracks: score.tracks.length, bars: score.masterBars.length, notes };
}

describe.skipIf(!hasCorpus)('every score of the corpus', () => {
  const files = hasCorpus
    ? fs
        .readdirSync(corpusDir, { recursive: true, encoding: 'utf8' })
        .filter((f) => scoreExtensions.includes(fileExtension(f)))
        .sort()
    : [];

  it.each(files)('%s opens, saves as GP7 and reads back the same', (file) => {
    const score = openScoreBytes(path.basename(file), fs.readFileSync(path.join(corpusDir, file)));
    const again = openScoreBytes('recovery.gp', exportGp7(score));
    expect(counts(again)).toEqual(counts(score));
  });
});
if (!hasCorpus) console.warn(noCorpusMessage);
