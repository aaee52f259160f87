// Test support for the MIDI import and export: small Standard MIDI Files written with an
// independent writer, and bars read back as text. Used by the *.test.ts files only.
import * as alphaTab from '@coderline/alphatab';
import { writeMidi, type MidiEvent } from 'midi-file';

type Score = alphaTab.model.Score;

/** An event of the writer, at an absolute tick instead of a delta. */
export type At<E = MidiEvent> = E extends MidiEvent ? Omit<E, 'deltaTime'> & { tick: number } : never;

export const note = (tick: number, length: number, key: number, channel = 0): At[] => [
  { tick, type: 'noteOn', channel, noteNumber: key, velocity: 100 },
  { tick: tick + length, type: 'noteOff', channel, noteNumber: key, velocity: 0 },
];

/** The bytes of a file with the given chunks; events of a chunk are sorted by tick (stable). */
export function smfBytes(chunks: At[][], options: { format?: 0 | 1; division?: number } = {}): Uint8Array {
  const tracks = chunks.map((events) => {
    let last = 0;
    const sorted = events.map((e, i) => [e, i] as const).sort((a, b) => a[0].tick - b[0].tick || a[1] - b[1]);
    const out = sorted.map(([{ tick, ...e }]) => {
      const delta = tick - last;
      last = tick;
      return { ...e, deltaTime: delta } as MidiEvent;
    });
    out.push({ deltaTime: 0, meta: true, type: 'endOfTrack' } as MidiEvent);
    return out;
  });
  const header = {
    format: options.format ?? (chunks.length === 1 ? 0 : 1),
    numTracks: chunks.length,
    ticksPerBeat: options.division ?? 960,
  };
  return new Uint8Array(writeMidi({ header, tracks }));
}

/**
 * Voice 0 of a bar as text: duration (1, 2, 4, 8, 16, 32), "." per dot, "t" for a triplet, then
 * the notes as fret "s" string, "~" on a tie destination ("4 3s1 5s2~"); a beat without notes is a rest,
 * "_" the placeholder of an empty bar.
 */
export function barText(score: Score, track: number, bar: number): string {
  return score.tracks[track].staves[0].bars[bar].voices[0].beats
    .map((b) => {
      if (b.isEmpty) return '_';
      const rhythm = String(b.duration) + '.'.repeat(b.dots) + (b.tupletNumerator === 3 ? 't' : '');
      return [rhythm, ...b.notes.map((n) => `${n.fret}s${n.string}${n.isTieDestination ? '~' : ''}`)].join(' ');
    })
    .join(', ');
}

/** Every bar of a track as text. */
export const barsText = (score: Score, track = 0): string[] =>
  score.tracks[track].staves[0].bars.map((_, i) => barText(score, track, i));
