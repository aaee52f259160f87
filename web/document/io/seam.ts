// SEAM: the score document's engine set-up, model helpers, factories and track edits are being
// written beside this folder. Until each lands, the file I/O reaches it through this module, with
// its final name and signature and the least behaviour the readers and writers here rely on.
// Each stand-in is replaced by a re-export from its own module as soon as that exists.
import * as alphaTab from '@coderline/alphatab';

type Score = alphaTab.model.Score;
type Track = alphaTab.model.Track;
type Bar = alphaTab.model.Bar;
type MasterBar = alphaTab.model.MasterBar;

const { model } = alphaTab;

export const engineSettings = new alphaTab.Settings();

export function cloneScore(score: Score): Score {
  return alphaTab.model.JsonConverter.jsObjectToScore(
    alphaTab.model.JsonConverter.scoreToJsObject(score),
    engineSettings,
  );
}

export function loadScoreBytes(bytes: Uint8Array): Score {
  return alphaTab.importer.ScoreLoader.loadScoreFromBytes(bytes, engineSettings);
}

export function newMasterBar(modelBar?: MasterBar): MasterBar {
  const mb = new model.MasterBar();
  if (modelBar) {
    mb.timeSignatureNumerator = modelBar.timeSignatureNumerator;
    mb.timeSignatureDenominator = modelBar.timeSignatureDenominator;
    mb.timeSignatureCommon = modelBar.timeSignatureCommon;
    mb.tripletFeel = modelBar.tripletFeel;
  }
  return mb;
}

export function newBar(modelBar?: Bar): Bar {
  const bar = new model.Bar();
  const voices = Math.max(1, modelBar?.voices.length ?? 1);
  for (let i = 0; i < voices; i++) {
    const voice = new model.Voice();
    const beat = new model.Beat();
    beat.isEmpty = true;
    beat.duration = model.Duration.Quarter;
    voice.addBeat(beat);
    bar.addVoice(voice);
  }
  if (modelBar) {
    bar.clef = modelBar.clef;
    bar.clefOttava = modelBar.clefOttava;
    bar.keySignature = modelBar.keySignature;
    bar.keySignatureType = modelBar.keySignatureType;
  }
  return bar;
}

export const tuningPresets: { name: string; pitches: number[] }[] = [
  { name: 'Guitar standard (E A D G B E)', pitches: [64, 59, 55, 50, 45, 40] },
  { name: 'Bass 4 (E A D G)', pitches: [43, 38, 33, 28] },
];

const bassClefPrograms = new Set([32, 33, 34, 35, 36, 37, 38, 39, 42, 43, 57, 58, 70]);

export function clefForTrack(track: Track): alphaTab.model.Clef {
  if (track.staves[0]?.isPercussion) return model.Clef.Neutral;
  return bassClefPrograms.has(track.playbackInfo.program) ? model.Clef.F4 : model.Clef.G2;
}

export function applyTrackClef(track: Track): void {
  const clef = clefForTrack(track);
  for (const staff of track.staves) for (const bar of staff.bars) bar.clef = clef;
}

export function articulationFor(track: Track, key: number): number {
  const list = track.percussionArticulations;
  const found = list.findIndex((a) => a.outputMidiNumber === key);
  if (found >= 0) return found;
  list.push(new model.InstrumentArticulation('', list[0]?.staffLine ?? 0, key));
  return list.length - 1;
}

export function fixPercussionTrack(track: Track): void {
  for (const staff of track.staves) {
    if (!staff.isPercussion) continue;
    if (staff.tuning.length !== 6) staff.stringTuning = new model.Tuning('', [0, 0, 0, 0, 0, 0], false);
    staff.showTablature = true;
    for (const bar of staff.bars)
      for (const voice of bar.voices)
        for (const beat of voice.beats) {
          const used = new Set(beat.notes.map((n) => n.string).filter((s) => s >= 1 && s <= 6));
          for (const note of beat.notes) {
            if (note.string < 1 || note.string > 6) {
              let s = 6;
              while (s > 1 && used.has(s)) s--;
              note.string = s;
              used.add(s);
            }
            const a = note.percussionArticulation;
            note.fret = a >= 0 ? (track.percussionArticulations[a]?.outputMidiNumber ?? a) : 0;
          }
        }
  }
}

export function createTrack(
  score: Score,
  options: { name: string; tuning?: number[]; percussion?: boolean; program?: number },
): Track {
  const track = new model.Track();
  track.name = options.name;
  track.shortName = options.name.substring(0, 10);
  const staff = new model.Staff();
  track.addStaff(staff);
  const info = track.playbackInfo;
  if (options.percussion) {
    staff.isPercussion = true;
    staff.showStandardNotation = true;
    info.primaryChannel = 9;
    info.secondaryChannel = 9;
    info.program = 0;
  } else {
    staff.stringTuning = new model.Tuning('', [...(options.tuning ?? tuningPresets[0].pitches)], false);
    staff.showTablature = true;
    const used = new Set(score.tracks.flatMap((t) => [t.playbackInfo.primaryChannel, t.playbackInfo.secondaryChannel]));
    const free = [...Array(16).keys()].filter((c) => c !== 9 && !used.has(c));
    info.primaryChannel = free[0] ?? 0;
    info.secondaryChannel = free[1] ?? free[0] ?? 1;
    info.program = options.program ?? 25;
  }
  info.volume = 13;
  info.balance = 8;
  for (let i = 0; i < score.masterBars.length; i++) staff.addBar(newBar());
  applyTrackClef(track);
  fixPercussionTrack(track);
  return track;
}

export type StringPlace = { string: number; fret: number } | null;

export function assignStrings(pitches: number[], tuning: number[], capo = 0, highestFret = 24): StringPlace[] {
  const n = tuning.length;
  const order = pitches.map((p, i) => i).sort((a, b) => pitches[b] - pitches[a]);
  const taken = new Set<number>();
  const result: StringPlace[] = pitches.map(() => null);
  for (const i of order) {
    let best: StringPlace = null;
    for (let s = n; s >= 1; s--) {
      if (taken.has(s)) continue;
      const fret = pitches[i] - (tuning[n - s] + capo);
      if (fret < 0 || fret > highestFret) continue;
      if (!best || fret < best.fret) best = { string: s, fret };
    }
    if (best) {
      taken.add(best.string);
      result[i] = best;
    }
  }
  return result;
}
