// The bar clip and the beat clip: snapshots taken at copy time, and the operations that paste
// them or delete a selection's beats.
import { model } from '@coderline/alphatab';
import type { Cursor } from './cursor';
import { articulationFor, drumFret } from './drums';
import { freshBeatIds, freshIds, scoreFromSnapshot, scoreSnapshot, type Snapshot, trackSnapshot } from './engine';
import { addEmptyVoice, emptyBeat, insertBars, lastBeatIndex, newBar, staffOf, voiceOf } from './model';
import { type EditOp, trackScoped } from './ops/edit';
import { type BeatPosition, selectedBeatRange } from './selection';

type Score = model.Score;

export interface BarClip {
  /** The whole score as it was at copy time, also when one track was copied. */
  source: Snapshot;
  from: number;
  to: number;
  /** The copied track of the source, or null for all tracks. */
  track: number | null;
  /** Tuning length of each track of the source. */
  stringCounts: number[];
}

export interface BeatClip {
  /** The selection's track with every master bar. */
  source: Snapshot;
  from: BeatPosition;
  to: BeatPosition;
  stringCount: number;
}

export type PasteMode = 'insert' | 'replace';

export const nothingToPaste = 'Nothing to paste.';
export const stringCountMismatch = 'The source and destination tracks must have the same number of strings.';
export const trackCountMismatch = 'Bars of all tracks can only be pasted into a score with the same number of tracks.';

const tuningLength = (score: Score, track: number): number => staffOf(score, track).tuning.length;

export function makeBarClip(score: Score, from: number, to: number, track: number | null): BarClip {
  const stringCounts = score.tracks.map((_, t) => tuningLength(score, t));
  return { source: scoreSnapshot(score), from, to, track, stringCounts };
}

export function makeBeatClip(score: Score, track: number, from: BeatPosition, to: BeatPosition): BeatClip {
  return { source: trackSnapshot(score, track), from: { ...from }, to: { ...to }, stringCount: tuningLength(score, track) };
}

export function barPasteError(score: Score, clip: BarClip, cursor: Cursor): string | null {
  const counts = clip.stringCounts;
  if (clip.track !== null) return counts[clip.track] !== tuningLength(score, cursor.track) ? stringCountMismatch : null;
  if (counts.length !== score.tracks.length) return trackCountMismatch;
  // notes on strings a track lacks have no pitch, and the GP7 writer fails on them
  return counts.some((count, t) => count !== tuningLength(score, t)) ? stringCountMismatch : null;
}

export const beatPasteError = (score: Score, clip: BeatClip, track: number): string | null =>
  clip.stringCount !== tuningLength(score, track) ? stringCountMismatch : null;

// The engine chains voice v of a bar to voice v of the next bar without looking: a staff whose
// bars lose voices along the way cannot be finished. Bars after a richer bar get empty voices.
function padVoices(staff: model.Staff): void {
  for (let b = 1; b < staff.bars.length; b++) {
    const bar = staff.bars[b];
    for (let v = bar.voices.length; v < staff.bars[b - 1].voices.length; v++) addEmptyVoice(bar);
  }
}

// Pasted beats keep meaning what they meant where they were copied. A beat names its chord by a
// key into its staff's chords (without the entry the score view's chord line breaks), and a drum
// note its drum by an index into its track's drum list, which differs between tracks. Called
// while the beats still sit in the rebuilt source.
function adoptBeats(beats: Iterable<model.Beat>, into: model.Staff): void {
  for (const beat of beats) {
    const from = beat.voice.bar.staff;
    if (beat.chordId && !into.hasChord(beat.chordId)) {
      const chord = from.getChord(beat.chordId);
      if (chord) into.addChord(beat.chordId, chord);
    }
    if (!into.isPercussion || !from.isPercussion) continue;
    for (const note of beat.notes)
      if (note.percussionArticulation >= 0)
        note.percussionArticulation = articulationFor(into.track, drumFret(from.track, note.percussionArticulation));
  }
}

/** Puts a copy of the source bar, or an empty bar where the source has none, at the index. */
function placeBar(staff: model.Staff, index: number, bar: model.Bar | undefined): void {
  if (bar) adoptBeats(bar.voices.flatMap((v) => v.beats), staff);
  staff.bars[index] = freshIds(bar ?? newBar());
}

/** Pastes the clip's bars `copies` times from the cursor's bar on, inserting or overwriting. */
export function pasteBarClip(clip: BarClip, mode: PasteMode | string, copies: number): EditOp {
  return (score, cursor) => {
    const n = clip.to - clip.from + 1;
    const total = n * copies;
    const start = cursor.bar;
    if (mode === 'insert') insertBars(score, start, total);
    else if (start + total > score.masterBars.length)
      insertBars(score, score.masterBars.length, start + total - score.masterBars.length);
    for (let k = 0; k < copies; k++) {
      const source = scoreFromSnapshot(clip.source);
      for (let i = 0; i < n; i++) {
        const d = start + k * n + i;
        const s = clip.from + i;
        if (clip.track === null) {
          const master = score.masterBars[d];
          master.timeSignatureNumerator = source.masterBars[s].timeSignatureNumerator;
          master.timeSignatureDenominator = source.masterBars[s].timeSignatureDenominator;
          score.tracks.forEach((track, t) =>
            track.staves.forEach((staff, st) =>
              placeBar(staff, d, source.tracks[t]?.staves[st]?.bars[s]),
            ),
          );
        } else {
          placeBar(staffOf(score, cursor.track), d, source.tracks[clip.track].staves[0].bars[s]);
        }
      }
    }
    const touched = clip.track === null ? score.tracks : [score.tracks[cursor.track]];
    for (const track of touched) for (const staff of track.staves) padVoices(staff);
    return { ...cursor, beat: 0 };
  };
}

/** The clip's beats in score order, placeholders left out, each with new ids. */
export function clipBeats(clip: BeatClip): model.Beat[] {
  const score = scoreFromSnapshot(clip.source);
  const beats: model.Beat[] = [];
  for (let bar = clip.from.bar; bar <= clip.to.bar; bar++) {
    const [first, last] = selectedBeatRange(score, 0, clip.from, clip.to, bar);
    for (const beat of voiceOf(score, 0, bar).beats.slice(first, last + 1)) {
      if (!beat.isEmpty) beats.push(freshBeatIds(beat));
    }
  }
  return beats;
}

/** Puts the clip's beats into the cursor's bar: in place of a placeholder, else before the cursor beat. */
export function pasteBeatClip(clip: BeatClip): EditOp {
  return trackScoped((score, cursor) => {
    const beats = clipBeats(clip);
    if (beats.length === 0) return cursor;
    adoptBeats(beats, staffOf(score, cursor.track));
    const voice = voiceOf(score, cursor.track, cursor.bar);
    const replaced = voice.beats[cursor.beat]?.isEmpty ? 1 : 0;
    voice.beats.splice(cursor.beat, replaced, ...beats);
    return { ...cursor, beat: cursor.beat + beats.length - 1 };
  });
}

/** Removes the selected beats of the cursor's track; emptied bars keep one placeholder. */
export function deleteBeatRange(from: BeatPosition, to: BeatPosition): EditOp {
  return trackScoped((score, cursor, ctx) => {
    for (let bar = from.bar; bar <= to.bar; bar++) {
      const [first, last] = selectedBeatRange(score, cursor.track, from, to, bar);
      const voice = voiceOf(score, cursor.track, bar);
      voice.beats.splice(first, Math.max(0, last - first + 1));
      if (voice.beats.length === 0) voice.beats.push(emptyBeat(ctx.duration));
    }
    const kept = lastBeatIndex(score, cursor.track, from.bar);
    return { ...cursor, bar: from.bar, beat: Math.min(from.beat, kept) };
  });
}
