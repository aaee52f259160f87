// The GP7 format holds at most four bend points per note (origin, two middles, destination), and
// the engine's writer leaves out a longer bend altogether: a bend, release and bend would be lost
// on save. Such bends travel in an entry of their own inside the file's zip; the engine's reader
// and other programs skip it, and reading the file here puts the points back on their notes.

import { model } from '@coderline/alphatab';
import { strFromU8, strToU8, unzipSync, zipSync, type Zippable } from 'fflate';
import { relinkScore } from '../model';

type Score = model.Score;

export const LONG_BENDS_ENTRY = 'Content/QuillmereBends.json';

/** Where a note stands and its points; fret and string also check that the note is the same one. */
export interface LongBend {
  track: number;
  staff: number;
  bar: number;
  voice: number;
  beat: number;
  string: number;
  fret: number;
  points: [offset: number, value: number][];
}

const MAX_GP7_POINTS = 4;

export function longBendsOf(score: Score): LongBend[] {
  const found: LongBend[] = [];
  score.tracks.forEach((track, t) =>
    track.staves.forEach((staff, s) =>
      staff.bars.forEach((bar, b) =>
        bar.voices.forEach((voice, v) =>
          voice.beats.forEach((beat, i) => {
            for (const note of beat.notes) {
              const points = note.bendPoints ?? [];
              if (note.bendType === model.BendType.None || points.length <= MAX_GP7_POINTS) continue;
              found.push({
                track: t, staff: s, bar: b, voice: v, beat: i, string: note.string, fret: note.fret,
                points: points.map((p) => [p.offset, p.value]),
              });
            }
          }),
        ),
      ),
    ),
  );
  return found;
}

/** The GP7 bytes with the score's long bends added; unchanged when it has none. */
export function addLongBends(gp7: Uint8Array, bends: readonly LongBend[]): Uint8Array {
  if (bends.length === 0) return gp7;
  const entries: Zippable = unzipSync(gp7);
  entries[LONG_BENDS_ENTRY] = longBendsEntry(bends);
  return zipSync(entries);
}

/** The entry's content. */
export const longBendsEntry = (bends: readonly LongBend[]): Uint8Array => strToU8(JSON.stringify(bends));

const isPoint = (p: unknown): p is [number, number] =>
  Array.isArray(p) && p.length === 2 && p.every((n) => typeof n === 'number' && Number.isFinite(n));

function readEntry(bytes: Uint8Array): unknown[] {
  // only a zip can hold the entry; anything unreadable counts as none
  if (bytes[0] !== 0x50 || bytes[1] !== 0x4b) return [];
  try {
    const found = unzipSync(bytes, { filter: (f) => f.name === LONG_BENDS_ENTRY })[LONG_BENDS_ENTRY];
    const list: unknown = found ? JSON.parse(strFromU8(found)) : [];
    return Array.isArray(list) ? list : [];
  } catch {
    return [];
  }
}

/** Puts the long bends stored in a file back on the read score's notes; returns how many. */
export function restoreLongBends(bytes: Uint8Array, score: Score): number {
  let restored = 0;
  for (const item of readEntry(bytes)) {
    const b = item as Partial<LongBend>;
    if (!Array.isArray(b.points) || !b.points.every(isPoint) || b.points.length <= MAX_GP7_POINTS) continue;
    const beat = score.tracks[b.track as number]?.staves[b.staff as number]?.bars[b.bar as number]?.voices[b.voice as number]
      ?.beats[b.beat as number];
    const note = beat?.notes.find((n) => n.string === b.string && n.fret === b.fret);
    if (!note) continue;
    note.bendPoints = null;
    note.maxBendPoint = null;
    for (const [offset, value] of b.points) note.addBendPoint(new model.BendPoint(offset, value));
    note.bendType = model.BendType.Custom;
    restored++;
  }
  if (restored > 0) relinkScore(score);
  return restored;
}
