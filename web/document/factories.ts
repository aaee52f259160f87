// New tracks and new scores.
import { model } from '@coderline/alphatab';
import { fixPercussionTrack } from './drums';
import { cloneScore } from './engine';
import { newBar, newMasterBar, startTempo } from './model';
import { applyTrackClef, displayTranspositionFor, presetPitches, tuningFromPitches } from './tunings';

type Score = model.Score;

const percussionChannel = 9;

/** The (primary, secondary) MIDI channels for a new pitched track: the first two free ones. */
export function freeChannels(score: Score): [number, number] {
  const taken = new Set<number>([percussionChannel]);
  for (const track of score.tracks) {
    taken.add(track.playbackInfo.primaryChannel);
    taken.add(track.playbackInfo.secondaryChannel);
  }
  const free: number[] = [];
  for (let channel = 0; channel < 16 && free.length < 2; channel++) if (!taken.has(channel)) free.push(channel);
  if (free.length === 0) return [0, 1];
  return [free[0], free[1] ?? free[0]];
}

export interface TrackOptions {
  name: string;
  /** Open-string pitches, highest string first. */
  tuning?: readonly number[];
  percussion?: boolean;
  program?: number;
}

/** A new track with one empty bar per master bar of the score; the caller adds it and relinks. */
export function createTrack(score: Score, options: TrackOptions): model.Track {
  const track = new model.Track();
  track.name = options.name;
  track.shortName = options.name.substring(0, 10);
  const staff = new model.Staff();
  const info = track.playbackInfo;
  if (options.percussion) {
    staff.isPercussion = true;
    staff.showStandardNotation = true;
    info.primaryChannel = percussionChannel;
    info.secondaryChannel = percussionChannel;
    info.program = 0;
  } else {
    staff.stringTuning = tuningFromPitches(options.tuning ?? presetPitches('Guitar standard (E A D G B E)'));
    staff.showTablature = true;
    [info.primaryChannel, info.secondaryChannel] = freeChannels(score);
    info.program = options.program ?? 25;
    staff.displayTranspositionPitch = displayTranspositionFor(info.program);
  }
  // the engine's 0..16 scale: sent as MIDI volume 104 and centre pan
  info.volume = 13;
  info.balance = 8;
  track.addStaff(staff);
  for (let i = 0; i < score.masterBars.length; i++) staff.addBar(newBar());
  applyTrackClef(track);
  fixPercussionTrack(track);
  return track;
}

/** Four empty bars of 4/4 at 120 beats per minute for one standard-tuned guitar, "Track 1". */
export function newScore(): Score {
  const score = new model.Score();
  score.title = '';
  const first = newMasterBar();
  first.tempoAutomations.push(startTempo(120));
  score.addMasterBar(first);
  for (let i = 1; i < 4; i++) score.addMasterBar(newMasterBar(first));
  score.addTrack(createTrack(score, { name: 'Track 1' }));
  return cloneScore(score);
}

export type QuickKind = 'guitar' | 'bass' | 'band';

/** The score of a start-screen tile. */
export function quickScore(kind: QuickKind | string, tuning?: readonly number[]): Score {
  const score = newScore();
  if (kind === 'guitar') {
    if (tuning) score.tracks[0].staves[0].stringTuning = tuningFromPitches(tuning);
  } else if (kind === 'bass') {
    score.tracks = [];
    const pitches = tuning ?? presetPitches('Bass 4 (E A D G)');
    score.addTrack(createTrack(score, { name: 'Bass', tuning: pitches, program: 33 }));
  } else {
    const guitar = score.tracks[0];
    guitar.name = 'Guitar';
    guitar.shortName = 'Guitar';
    score.addTrack(createTrack(score, { name: 'Bass', tuning: presetPitches('Bass 4 (E A D G)'), program: 33 }));
    score.addTrack(createTrack(score, { name: 'Drums', percussion: true }));
  }
  return cloneScore(score);
}
