// Track edits (adding, deleting, properties, transposing), the fingering that gives pitches strings
// and frets, and the notes clicked on the fretboard, drum map and keyboard panels.
import { model } from '@coderline/alphatab';
import { clampCursor } from '../cursor';
import { articulationFor } from '../drums';
import { createTrack, type TrackOptions } from '../factories';
import { openPitch, staffOf, stringCount } from '../model';
import { applyTrackClef, tuningFromPitches } from '../tunings';
import { type EditOp, beatAt, fillEmptyBeat, trackScoped } from './edit';
import { maxFret, setFret } from './notes';

type Staff = model.Staff;
type Beat = model.Beat;

/** A string and fret for a pitch, or null when no string can play it. */
export type StringPlace = { string: number; fret: number } | null;

/**
 * Strings for a set of pitches: the highest pitch first takes the string that plays it at the
 * lowest fret, each lower pitch chooses among the strings left (greedy, no backtracking).
 * Strings are numbered from 1, the lowest; the tuning lists the highest string first.
 */
export function assignStrings(
  pitches: readonly number[],
  tuning: readonly number[],
  capo = 0,
  highestFret = 24,
): StringPlace[] {
  const n = tuning.length;
  // sort is stable: equal pitches keep the order given
  const order = pitches.map((_, i) => i).sort((a, b) => pitches[b] - pitches[a]);
  const taken = new Set<number>();
  const result: StringPlace[] = pitches.map(() => null);
  for (const i of order) {
    let best: StringPlace = null;
    for (let s = n; s >= 1; s--) {
      if (taken.has(s)) continue;
      const fret = pitches[i] - (tuning[n - s] + capo);
      if (fret >= 0 && fret <= highestFret && (!best || fret < best.fret)) best = { string: s, fret };
    }
    if (best) {
      taken.add(best.string);
      result[i] = best;
    }
  }
  return result;
}

// The pitch of a fretted note counted without the capo, so that frets stay counted from it.
const bareOpenPitch = (tuning: readonly number[], string: number): number => tuning[tuning.length - string];

/** Gives every note of the beat the string and fret of its new pitch; notes without one go. */
function refinger(beat: Beat, pitches: number[], tuning: readonly number[], highestFret: number): void {
  const places = assignStrings(pitches, tuning, 0, highestFret);
  [...beat.notes].forEach((note, i) => {
    const place = places[i];
    if (!place) {
      beat.removeNote(note);
      return;
    }
    note.string = place.string;
    note.fret = place.fret;
  });
}

const beatsOf = (staff: Staff): Beat[] => staff.bars.flatMap((bar) => bar.voices.flatMap((voice) => voice.beats));

/** A new track at the index, with the cursor on its top string in the same bar. */
export function addTrackAt(options: TrackOptions, index: number): EditOp {
  return (score, cursor) => {
    const track = createTrack(score, options);
    const at = Math.max(0, Math.min(index, score.tracks.length));
    score.tracks.splice(at, 0, track);
    return { track: at, bar: cursor.bar, beat: 0, string: stringCount(track.staves[0]) };
  };
}

/** Removes the cursor's track unless it is the only one. */
export const deleteTrack: EditOp = (score, cursor) => {
  if (score.tracks.length <= 1) return cursor;
  score.tracks.splice(cursor.track, 1);
  return clampCursor(score, { ...cursor, track: Math.min(cursor.track, score.tracks.length - 1), beat: 0 });
};

export interface TrackProperties {
  name: string;
  /** General MIDI program, 0 to 127. */
  program: number;
  /** Open-string pitches, highest string first. */
  tuning: readonly number[];
  capo: number;
  /** "#rrggbb"; none keeps the colour. */
  color?: string | null;
}

/**
 * Sets the track's instrument. The engine gives the first beat of every track an instrument change
 * holding the program the track started with, and both the player and the GP7 writer take that
 * change over the track's own program: it has to follow, or a new instrument is neither heard nor
 * saved. Program changes later in the track stay as they are.
 */
export function setProgram(track: model.Track, program: number): void {
  track.playbackInfo.program = program;
  const sound = track.staves[0]?.bars[0]?.voices[0]?.beats[0]?.getAutomation(model.AutomationType.Instrument);
  if (sound) sound.value = program;
}

const samePitches = (a: readonly number[], b: readonly number[]): boolean =>
  a.length === b.length && a.every((p, i) => p === b[i]);

/**
 * Name, instrument, tuning, capo and colour of the cursor's track. A new string count refingers
 * every note at its pitch; a new tuning of as many strings keeps every string and fret.
 */
export function setTrackProperties(properties: TrackProperties): EditOp {
  const op: EditOp = (score, cursor) => {
    const track = score.tracks[cursor.track];
    track.name = properties.name;
    track.shortName = properties.name.substring(0, 10);
    const programChanged = track.playbackInfo.program !== properties.program;
    setProgram(track, properties.program);
    if (programChanged) applyTrackClef(track);
    const staff = track.staves[0];
    if (!staff.isPercussion) {
      const old = [...staff.tuning];
      const pitches = [...properties.tuning];
      if (!samePitches(old, pitches) || staff.capo !== properties.capo) {
        staff.stringTuning = tuningFromPitches(pitches);
        staff.capo = properties.capo;
      }
      if (old.length !== pitches.length) {
        for (const beat of beatsOf(staff)) {
          const sounding = beat.notes.map((n) => bareOpenPitch(old, n.string) + n.fret);
          refinger(beat, sounding, pitches, 24);
        }
      }
    }
    if (properties.color) {
      const color = model.Color.fromJson(properties.color);
      if (color) track.color = color;
    }
    return clampCursor(score, cursor);
  };
  op.header = true;
  return op;
}

/** Moves every note of the cursor's track by the semitones, refingering beats that leave the neck. */
export function transposeTrack(semitones: number): EditOp {
  return trackScoped((score, cursor) => {
    const staff = staffOf(score, cursor.track);
    if (staff.isPercussion) return cursor;
    const tuning = [...staff.tuning];
    for (const beat of beatsOf(staff)) {
      const moved = beat.notes.map((n) => n.fret + semitones);
      if (moved.every((f) => f >= 0 && f <= maxFret)) {
        beat.notes.forEach((n, i) => {
          n.fret = moved[i];
        });
      } else {
        refinger(beat, beat.notes.map((n) => bareOpenPitch(tuning, n.string) + n.fret + semitones), tuning, maxFret);
      }
    }
    return cursor;
  });
}

/** A fretboard click: removes the note at exactly that string and fret, else sets the fret there. */
export function toggleFretboardNote(string: number, fret: number): EditOp {
  return trackScoped((score, cursor, ctx) => {
    const target = { ...cursor, string };
    const beat = beatAt(score, cursor);
    const note = beat?.notes.find((n) => n.string === string && n.fret === fret);
    if (note) beat!.removeNote(note);
    else setFret(fret)(score, target, ctx);
    return target;
  });
}

const drumLines = [6, 5, 4, 3, 2, 1];

/** A drum-map click: removes that drum from the cursor beat, else adds it on a free line. */
export function toggleDrumNote(drum: number): EditOp {
  return trackScoped((score, cursor, ctx) => {
    const staff = staffOf(score, cursor.track);
    const beat = beatAt(score, cursor);
    if (!staff.isPercussion || !beat) return cursor;
    const same = beat.notes.find((n) => n.fret === drum);
    if (same) {
      beat.removeNote(same);
      return cursor;
    }
    const taken = (line: number) => beat.notes.some((n) => n.string === line);
    const line = taken(cursor.string) ? drumLines.find((l) => !taken(l)) : cursor.string;
    if (line === undefined) return cursor;
    fillEmptyBeat(beat, ctx);
    const note = new model.Note();
    note.string = line;
    note.fret = drum;
    note.percussionArticulation = articulationFor(score.tracks[cursor.track], drum);
    beat.addNote(note);
    return { ...cursor, string: line };
  });
}

/** A keyboard click: removes a note sounding the pitch, else adds it where the hand is. */
export function toggleKeyboardPitch(pitch: number): EditOp {
  return trackScoped((score, cursor, ctx) => {
    const staff = staffOf(score, cursor.track);
    if (staff.isPercussion) return setFret(pitch)(score, cursor, ctx);
    const beat = beatAt(score, cursor);
    if (!beat) return cursor;
    const sounding = beat.notes.find((n) => openPitch(staff, n.string) + n.fret === pitch);
    if (sounding) {
      beat.removeNote(sounding);
      return cursor;
    }
    const fretted = (b: Beat | null | undefined) => (b?.notes ?? []).map((n) => n.fret).filter((f) => f > 0);
    const frets = fretted(beat).length > 0 ? fretted(beat) : fretted(beat.previousBeat);
    const hand = frets.length > 0 ? frets.reduce((a, b) => a + b, 0) / frets.length : 0;
    let best: { string: number; fret: number; cost: number } | null = null;
    for (let s = 1; s <= staff.tuning.length; s++) {
      const fret = pitch - openPitch(staff, s);
      if (fret < 0 || fret > maxFret || beat.notes.some((n) => n.string === s)) continue;
      let cost = fret === 0 ? Math.min(hand, 3) : Math.abs(fret - hand);
      if (fret > 12) cost += 2 * (fret - 12);
      if (s === cursor.string) cost -= 0.5;
      if (!best || cost < best.cost) best = { string: s, fret, cost };
    }
    if (!best) return cursor;
    const target = { ...cursor, string: best.string };
    setFret(best.fret)(score, target, ctx);
    return target;
  });
}
