import { describe, expect, it } from 'vitest';
import * as alphaTab from '@coderline/alphatab';
import { parseMidi } from 'midi-file';
import { exportMidi } from './midiExport';
import { importMidi } from './midiImport';
import { note, smfBytes, type At } from './midiTestkit';
import { newScore } from '../factories';

type Score = alphaTab.model.Score;

const tex = (text: string): Score => alphaTab.importer.ScoreLoader.loadAlphaTex(text, new alphaTab.Settings());

// The exported file read back by an independent parser, each event with its absolute tick.
function readBack(score: Score) {
  const file = parseMidi(exportMidi(score));
  let tick = 0;
  const events = file.tracks[0].map((e) => {
    tick += e.deltaTime;
    const { deltaTime: _, ...rest } = e;
    return { tick, ...rest } as At;
  });
  return { header: file.header, chunks: file.tracks.length, events };
}

const noteOns = (score: Score) =>
  readBack(score).events.flatMap((e) => (e.type === 'noteOn' ? [`${e.tick}:${e.noteNumber}`] : []));

describe('exportMidi', () => {
  it('writes a new score as one track of 960 ticks per quarter: channel set-up, signature, tempo and one end', () => {
    const { header, chunks, events } = readBack(newScore());
    expect([header, chunks]).toEqual([{ format: 0, numTracks: 1, ticksPerBeat: 960 }, 1]);
    const setUp = (channel: number) => [
      ...[[7, 104], [10, 64], [11, 127], [100, 0], [101, 0], [38, 0], [6, 16], [0, 0], [32, 0]].map(
        ([controllerType, value]) => ({ tick: 0, channel, type: 'controller', controllerType, value }),
      ),
      { tick: 0, channel, type: 'programChange', programNumber: 25 },
    ];
    expect(events).toEqual([
      ...setUp(0),
      ...setUp(1),
      { tick: 0, meta: true, type: 'timeSignature', numerator: 4, denominator: 4, metronome: 48, thirtyseconds: 8 },
      { tick: 0, meta: true, type: 'setTempo', microsecondsPerBeat: 500000 },
      { tick: 4 * 3840, meta: true, type: 'endOfTrack' },
    ]);
  });

  it.each([
    [120, 500000],
    [94, 638297],
    [93, 645161],
  ])('writes %d beats per minute as %d microseconds per quarter', (bpm, micros) => {
    const tempos = readBack(tex(`\\tempo ${bpm} . r.1 |`)).events.filter((e) => e.type === 'setTempo');
    expect(tempos).toEqual([{ tick: 0, meta: true, type: 'setTempo', microsecondsPerBeat: micros }]);
  });

  it('plays a repeated section twice and marks rests with nothing', () => {
    expect(noteOns(tex('\\ro 3.3.4 r.4 3.3.2 | \\rc 2 5.3.1 | 7.3.1 |'))).toEqual([
      '0:58', '1920:58', '3840:60', '7680:58', '9600:58', '11520:60', '15360:62',
    ]);
  });

  it('writes a bend as channel pitch bends on the secondary channel only', () => {
    const { events } = readBack(tex('. 3.3.4 (3.3{b (0 4)}).4 r.2 |'));
    const bends = events.flatMap((e) => (e.type === 'pitchBend' ? [e] : []));
    expect(new Set(bends.filter((e) => e.tick > 960).map((e) => e.channel))).toEqual(new Set([1]));
    expect(Math.max(...bends.map((e) => e.value))).toBeGreaterThan(0);
    expect(events.some((e) => e.type === 'unknownMeta' || e.type === 'sysEx')).toBe(false);
  });

  it('writes muted and solo tracks like any other', () => {
    const score = tex('. 3.3.4 r.2. |');
    const before = exportMidi(score);
    score.tracks[0].playbackInfo.isMute = true;
    score.tracks[0].playbackInfo.isSolo = true;
    expect(exportMidi(score)).toEqual(before);
  });
});

// Every note that starts a sound, as track, absolute tick and MIDI key.
function onsets(score: Score): string[] {
  const out: string[] = [];
  for (const track of score.tracks)
    for (const bar of track.staves[0].bars)
      for (const beat of bar.voices[0].beats)
        for (const n of beat.notes) {
          if (n.isTieDestination) continue;
          const key = track.staves[0].isPercussion
            ? track.percussionArticulations[n.percussionArticulation].outputMidiNumber
            : n.realValue;
          out.push(`${track.index}@${bar.masterBar.start + beat.playbackStart}:${key}`);
        }
  return out.sort();
}

describe('a score exported as MIDI and imported again', () => {
  it.each<[string, () => Score]>([
    ['straight eighths', () => tex('. 0.6.8 2.6.8 3.6.8 5.6.8 0.5.8 2.5.8 3.5.8 5.5.8 | 0.1.1 |')],
    ['triplets', () => tex('. 0.6.8{tu 3} 2.6.8{tu 3} 3.6.8{tu 3} 5.6.16{tu 3} 7.6.16{tu 3} 8.6.16{tu 3} 5.6.2 |')],
    ['a chord and a tie across the bar line', () => tex('. (0.6 2.5 2.4).2 5.5.2 | -.5.4 r.4 3.2.2 |')],
    ['a drum bar', () => importMidi(smfBytes([[36, 42, 38, 42, 36, 36, 38, 42].flatMap((k, i) => note(i * 480, 240, k, 9))]))],
  ])('keeps pitches and onsets: %s', (_name, make) => {
    const score = make();
    const again = importMidi(exportMidi(score));
    expect(onsets(again)).toEqual(onsets(score));
  });

  it('keeps a note tied over the bar line as one note continued by a tie', () => {
    const again = importMidi(exportMidi(tex('. r.2 5.5.2 | -.5.4 r.2. |')));
    const [first, second] = again.tracks[0].staves[0].bars.map((b) => b.voices[0].beats);
    expect([first[1].notes[0].realValue, second[0].notes[0].realValue, second[0].notes[0].isTieDestination]).toEqual([
      50, 50, true,
    ]);
  });
});
