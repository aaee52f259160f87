// Drum tracks on a six-line tablature: each note stands on a line (string 1 to 6), shows its MIDI
// key as its fret, and names its drum by an index into the track's articulation list.
import * as alphaTab from '@coderline/alphatab';
import { engineSettings, loadScoreBytes } from './engine';

const { model } = alphaTab;
type Track = alphaTab.model.Track;
type Articulation = alphaTab.model.InstrumentArticulation;

export const drumStringCount = 6;

function drumScore(setUp: (beat: alphaTab.model.Beat) => void): alphaTab.model.Score {
  const score = new model.Score();
  score.addMasterBar(new model.MasterBar());
  const track = new model.Track();
  track.name = 'Drums';
  const staff = new model.Staff();
  staff.isPercussion = true;
  const bar = new model.Bar();
  const voice = new model.Voice();
  const beat = new model.Beat();
  voice.addBeat(beat);
  bar.addVoice(voice);
  staff.addBar(bar);
  track.addStaff(staff);
  score.addTrack(track);
  setUp(beat);
  score.finish(engineSettings);
  return score;
}

let learnedKit: Articulation[] | undefined;

/**
 * The engine's drum kit in the order and form in which its GP7 writer and reader carry one:
 * the list a drum track has after a GP7 round trip. Empty when learning failed.
 */
export function drumArticulationTable(): Articulation[] {
  if (learnedKit) return learnedKit;
  try {
    const score = drumScore(() => {});
    const bytes = new alphaTab.exporter.Gp7Exporter().export(score, engineSettings);
    learnedKit = loadScoreBytes(bytes).tracks[0]?.percussionArticulations ?? [];
  } catch {
    learnedKit = [];
  }
  return learnedKit;
}

// learned as the page loads, before any score exists
drumArticulationTable();

const midiKeys = new Map<number, number>();

/** The MIDI key the engine plays for an articulation value on a track without a drum list. */
export function drumMidiNumber(value: number): number {
  const known = midiKeys.get(value);
  if (known !== undefined) return known;
  let key = value;
  try {
    const score = drumScore((beat) => {
      const note = new model.Note();
      note.percussionArticulation = value;
      beat.addNote(note);
    });
    const handler: alphaTab.midi.IMidiFileHandler = {
      addNote: (_track, _start, _length, played) => {
        key = played;
      },
      addTimeSignature: () => {},
      addRest: () => {},
      addControlChange: () => {},
      addProgramChange: () => {},
      addTempo: () => {},
      addNoteBend: () => {},
      addBend: () => {},
      finishTrack: () => {},
      addTickShift: () => {},
    };
    new alphaTab.midi.MidiFileGenerator(score, engineSettings, handler).generate();
  } catch {
    // the value itself is what the engine falls back to as well
  }
  midiKeys.set(value, key);
  return key;
}

function copyArticulation(a: Articulation): Articulation {
  return new model.InstrumentArticulation(
    a.elementType, a.staffLine, a.outputMidiNumber, a.noteHeadDefault, a.noteHeadHalf,
    a.noteHeadWhole, a.techniqueSymbol, a.techniqueSymbolPlacement, a.id,
  );
}

// A key the kit lacks still gets plain note heads: without them the engine draws bare stems.
const plainArticulation = (list: Articulation[], key: number): Articulation =>
  new model.InstrumentArticulation(
    '', list[0]?.staffLine ?? 0, key,
    model.MusicFontSymbol.NoteheadBlack, model.MusicFontSymbol.NoteheadHalf, model.MusicFontSymbol.NoteheadWhole,
  );

function* trackNotes(track: Track): Generator<alphaTab.model.Note> {
  for (const staff of track.staves)
    for (const bar of staff.bars)
      for (const voice of bar.voices) for (const beat of voice.beats) yield* beat.notes;
}

/** Gives a track without a drum list the learned kit, its notes' values becoming list indexes. */
export function ensureDrumArticulations(track: Track): void {
  if (track.percussionArticulations.length > 0) return;
  const kit = drumArticulationTable();
  if (kit.length === 0) return;
  const list = kit.map(copyArticulation);
  const indexOf = new Map<number, number>();
  for (const note of trackNotes(track)) {
    const value = note.percussionArticulation;
    if (value < 0) continue;
    let index = indexOf.get(value);
    if (index === undefined) {
      index = list.findIndex((a) => a.id === value);
      if (index < 0) {
        const key = drumMidiNumber(value);
        index = list.findIndex((a) => a.outputMidiNumber === key);
        if (index < 0) index = list.push(plainArticulation(list, key)) - 1;
      }
      indexOf.set(value, index);
    }
    note.percussionArticulation = index;
  }
  track.percussionArticulations = list;
}

/** The fret (MIDI key) shown for a drum note of the articulation index. */
export function drumFret(track: Track, index: number): number {
  if (index < 0) return 0;
  return track.percussionArticulations[index]?.outputMidiNumber ?? drumMidiNumber(index);
}

/** The index of the track's articulation that sounds the key, added when missing. */
export function articulationFor(track: Track, key: number): number {
  ensureDrumArticulations(track);
  const list = track.percussionArticulations;
  if (list.length === 0) return key;
  const index = list.findIndex((a) => a.outputMidiNumber === key);
  if (index >= 0) return index;
  const fromKit = drumArticulationTable().find((a) => a.outputMidiNumber === key);
  return list.push(fromKit ? copyArticulation(fromKit) : plainArticulation(list, key)) - 1;
}

/** Brings every percussion staff of the track into the drum shape: six lines, tab, keys as frets. */
export function fixPercussionTrack(track: Track): void {
  const drumStaves = track.staves.filter((s) => s.isPercussion);
  if (drumStaves.length === 0) return;
  ensureDrumArticulations(track);
  for (const staff of drumStaves) {
    if (staff.tuning.length !== drumStringCount) {
      staff.stringTuning = new model.Tuning('', new Array<number>(drumStringCount).fill(0), false);
    }
    staff.showTablature = true;
    for (const bar of staff.bars)
      for (const voice of bar.voices) for (const beat of voice.beats) placeDrumNotes(track, beat);
  }
}

function placeDrumNotes(track: Track, beat: alphaTab.model.Beat): void {
  const onLine = (s: number) => s >= 1 && s <= drumStringCount;
  const used = new Set(beat.notes.map((n) => n.string).filter(onLine));
  for (const note of beat.notes) {
    if (!onLine(note.string)) {
      let line = drumStringCount;
      while (line > 1 && used.has(line)) line--;
      note.string = line;
      used.add(line);
    }
    if (note.percussionArticulation >= 0) note.fret = drumFret(track, note.percussionArticulation);
    else note.fret = note.octave >= 0 ? note.octave * 12 + note.tone : 0;
  }
}
