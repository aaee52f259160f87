import * as alphaTab from '@coderline/alphatab';
import { readSmf, type SmfTrack } from './smf';
import { generalMidiNames } from './generalMidi';
import { cloneScore } from '../engine';
import { newBar, newMasterBar } from '../model';
import { createTrack } from '../factories';
import { presetPitches } from '../tunings';
import { articulationFor } from '../drums';
import { assignStrings, type StringPlace } from '../ops/tracks';

type Score = alphaTab.model.Score;
type Track = alphaTab.model.Track;
type Voice = alphaTab.model.Voice;
const { model } = alphaTab;
const { Duration } = model;

const QUARTER = 960;
const WHOLE = 3840;
const MIN_LENGTH = 120;
const QUARTER_NOTE_REFERENCE = 2; // the engine's tempo reference index of the quarter note
// A file whose notes run past this many bars is broken or not music to put on tablature;
// refusing it keeps a bad tick value from building bars by the million.
export const MAX_BARS = 3_000;

export interface NoteLength {
  ticks: number;
  duration: alphaTab.model.Duration;
  dots: number;
  triplet: boolean;
}

/** The only lengths the import writes, longest first. */
export const noteLengthTable: readonly NoteLength[] = [
  { ticks: 3840, duration: Duration.Whole, dots: 0, triplet: false },
  { ticks: 2880, duration: Duration.Half, dots: 1, triplet: false },
  { ticks: 1920, duration: Duration.Half, dots: 0, triplet: false },
  { ticks: 1440, duration: Duration.Quarter, dots: 1, triplet: false },
  { ticks: 960, duration: Duration.Quarter, dots: 0, triplet: false },
  { ticks: 720, duration: Duration.Eighth, dots: 1, triplet: false },
  { ticks: 640, duration: Duration.Quarter, dots: 0, triplet: true },
  { ticks: 480, duration: Duration.Eighth, dots: 0, triplet: false },
  { ticks: 360, duration: Duration.Sixteenth, dots: 1, triplet: false },
  { ticks: 320, duration: Duration.Eighth, dots: 0, triplet: true },
  { ticks: 240, duration: Duration.Sixteenth, dots: 0, triplet: false },
  { ticks: 160, duration: Duration.Sixteenth, dots: 0, triplet: true },
  { ticks: 120, duration: Duration.ThirtySecond, dots: 0, triplet: false },
  { ticks: 80, duration: Duration.ThirtySecond, dots: 0, triplet: true },
];

export interface NoteGroup {
  start: number;
  end: number;
  pitches: number[];
}

const roundHalfUp = (x: number) => Math.floor(x + 0.5);

/** The nearest sixteenth or sixteenth-triplet point; the straight grid wins unless the triplet is clearly closer. */
export function gridSnap(tick: number): number {
  const straight = roundHalfUp(tick / 240) * 240;
  const triplet = roundHalfUp(tick / 160) * 160;
  return Math.abs(triplet - tick) * 1.5 < Math.abs(straight - tick) ? triplet : straight;
}

/** Table rows adding up to the length; a remainder below the shortest row is dropped. */
export function splitLength(ticks: number): NoteLength[] {
  const rows: NoteLength[] = [];
  const shortest = noteLengthTable[noteLengthTable.length - 1];
  while (ticks >= shortest.ticks) {
    const row =
      noteLengthTable.find((r) => r.ticks <= ticks && (ticks - r.ticks) % shortest.ticks === 0) ?? shortest;
    rows.push(row);
    ticks -= row.ticks;
  }
  return rows;
}

/** A rest of the row's length; notes added to it make it a chord. */
export function beatForLength(row: NoteLength): alphaTab.model.Beat {
  const beat = new model.Beat();
  beat.duration = row.duration;
  beat.dots = row.dots;
  if (row.triplet) {
    beat.tupletNumerator = 3;
    beat.tupletDenominator = 2;
  }
  return beat;
}

/** Turns a Standard MIDI File into a finished tablature score; throws when the file cannot be read. */
export function importMidi(bytes: Uint8Array): Score {
  const file = readSmf(bytes);
  const scale = QUARTER / file.division;
  const score = new model.Score();
  score.title = file.name;

  const signatures = file.timeSignatures.length
    ? file.timeSignatures.map((s) => ({ ...s, tick: roundHalfUp(s.tick * scale) }))
    : [{ tick: 0, numerator: 4, denominator: 4 }];

  let endTick = 1;
  for (const t of file.tracks)
    for (const n of t.notes) endTick = Math.max(endTick, roundHalfUp((n.start + n.length) * scale));

  const starts: number[] = [];
  let position = 0;
  let current = 0;
  while (position < endTick) {
    while (current + 1 < signatures.length && signatures[current + 1].tick <= position) current++;
    if (starts.length === MAX_BARS)
      throw new Error(`the notes run past ${MAX_BARS} bars; the file's times cannot be right`);
    const sig = signatures[current];
    const mb = newMasterBar();
    mb.timeSignatureNumerator = sig.numerator;
    mb.timeSignatureDenominator = sig.denominator;
    score.addMasterBar(mb);
    starts.push(position);
    position += (WHOLE / sig.denominator) * sig.numerator;
  }
  const ends = [...starts.slice(1), position];

  placeTempos(score, file.tempos.length ? file.tempos : [{ tick: 0, bpm: 120 }], scale, starts, ends);

  for (const t of file.tracks) {
    if (t.notes.length > 0) addTrack(score, t, scale, starts, ends);
  }
  if (score.tracks.length === 0) score.addTrack(createTrack(score, { name: 'Track 1' }));
  for (const track of score.tracks)
    for (const staff of track.staves) while (staff.bars.length < score.masterBars.length) staff.addBar(newBar());
  return cloneScore(score);
}

function placeTempos(
  score: Score,
  tempos: { tick: number; bpm: number }[],
  scale: number,
  starts: number[],
  ends: number[],
): void {
  for (const tempo of tempos) {
    const tick = roundHalfUp(tempo.tick * scale);
    // The last bar whose start is at or before the tick.
    let lo = 0;
    let hi = starts.length - 1;
    while (lo < hi) {
      const mid = (lo + hi + 1) >> 1;
      if (starts[mid] <= tick) lo = mid;
      else hi = mid - 1;
    }
    // A tempo at or past the last bar's end changes nothing that sounds.
    if (tick < starts[lo] || tick >= ends[lo]) continue;
    const ratio = (tick - starts[lo]) / (ends[lo] - starts[lo]);
    score.masterBars[lo].tempoAutomations.push(
      model.Automation.buildTempoAutomation(false, ratio, roundHalfUp(tempo.bpm), QUARTER_NOTE_REFERENCE, true),
    );
  }
}

function trackName(t: SmfTrack, percussion: boolean): string {
  if (t.name) return t.name;
  if (percussion) return 'Drums';
  return generalMidiNames[t.program] ?? 'Track';
}

function addTrack(score: Score, t: SmfTrack, scale: number, starts: number[], ends: number[]): void {
  const percussion = t.channel === 9;
  const bass = !percussion && ((t.program >= 32 && t.program <= 39) || /bass/i.test(t.name));
  const tuning = presetPitches(bass ? 'Bass 4 (E A D G)' : 'Guitar standard (E A D G B E)');
  const track = createTrack(score, {
    name: trackName(t, percussion),
    tuning,
    percussion,
    program: t.program,
  });
  score.addTrack(track);
  const staff = track.staves[0];
  staff.bars.splice(0);

  const low = Math.min(...tuning);
  const high = Math.max(...tuning) + 24;
  const byStart = new Map<number, NoteGroup>();
  for (const n of t.notes) {
    const start = gridSnap(n.start * scale);
    const end = Math.max(start + MIN_LENGTH, gridSnap((n.start + n.length) * scale));
    let pitch = n.key;
    if (!percussion) {
      while (pitch < low) pitch += 12;
      while (pitch > high) pitch -= 12;
    }
    let group = byStart.get(start);
    if (!group) byStart.set(start, (group = { start, end, pitches: [] }));
    group.end = Math.max(group.end, end);
    if (!group.pitches.includes(pitch)) group.pitches.push(pitch);
  }
  const groups = [...byStart.values()].sort((a, b) => a.start - b.start);

  const writer = new GroupWriter(track, percussion, tuning);
  let next = 0;
  for (let i = 0; i < starts.length; i++) {
    const S = starts[i];
    const E = ends[i];
    const bar = newBar();
    const voice = bar.voices[0];
    voice.beats.splice(0);
    let P = S;
    const last = next > 0 ? groups[next - 1] : undefined;
    if (!percussion && last && last.end > S) {
      P = Math.min(last.end, groups[next]?.start ?? E, E);
      writer.writeGroup(voice, last, P - S, true);
    }
    while (next < groups.length && groups[next].start < E) {
      const group = groups[next];
      const following = groups[next + 1]?.start ?? Infinity;
      if (group.start > P) writer.writeRests(voice, group.start - P);
      const stop = percussion ? Math.min(following, E) : Math.min(group.end, following, E);
      const from = Math.max(group.start, P);
      const length = Math.max(MIN_LENGTH, stop - from);
      writer.writeGroup(voice, group, length, false);
      P = from + length;
      next++;
    }
    if (P < E) writer.writeRests(voice, E - P);
    if (voice.beats.length === 0) voice.addBeat(beatForLength(noteLengthTable[0]));
    staff.addBar(bar);
  }
}

class GroupWriter {
  private places = new WeakMap<NoteGroup, StringPlace[]>();

  constructor(
    private track: Track,
    private percussion: boolean,
    private tuning: number[],
  ) {}

  writeRests(voice: Voice, ticks: number): void {
    for (const row of splitLength(ticks)) voice.addBeat(beatForLength(row));
  }

  writeGroup(voice: Voice, group: NoteGroup, ticks: number, continued: boolean): void {
    splitLength(ticks).forEach((row, i) => {
      const beat = beatForLength(row);
      const tied = continued || i > 0;
      if (this.percussion) {
        for (const pitch of group.pitches) {
          const note = new model.Note();
          note.string = -1;
          note.fret = -1;
          note.isTieDestination = tied;
          note.percussionArticulation = articulationFor(this.track, pitch);
          beat.addNote(note);
        }
      } else {
        this.placesOf(group).forEach((place) => {
          if (!place) return;
          const note = new model.Note();
          note.string = place.string;
          note.fret = place.fret;
          note.isTieDestination = tied;
          beat.addNote(note);
        });
      }
      voice.addBeat(beat);
    });
  }

  // One fingering per group, so that tied beats join notes on the same strings.
  private placesOf(group: NoteGroup): StringPlace[] {
    let places = this.places.get(group);
    if (!places) this.places.set(group, (places = assignStrings(group.pitches, this.tuning, 0, 24)));
    return places;
  }
}
