import * as alphaTab from '@coderline/alphatab';
import { describe, expect, it } from 'vitest';
import { newScore, quickScore } from './factories';
import {
  barFillState, barOf, beatOf, deleteBars, insertBars, openPitch, relinkScore, staffOf, voiceFill,
} from './model';
import {
  beatsText, corpusScores, gp7RoundTrip, hasCorpus, linkProblems, loadCorpus, noCorpusMessage, setBeats,
} from './testkit';
import { fixPercussionTrack } from './drums';

const { model } = alphaTab;
type Score = alphaTab.model.Score;

const threeFourWithTempo = (): Score => {
  const score = newScore();
  for (const m of score.masterBars) m.timeSignatureNumerator = 3;
  score.masterBars[0].tempoAutomations[0].value = 90;
  relinkScore(score);
  return score;
};

describe('inserting and deleting bars', () => {
  it('inserts before bar 0 with its time signature but without its tempo', () => {
    const score = threeFourWithTempo();
    insertBars(score, 0);
    relinkScore(score);
    const [first, second] = score.masterBars;
    expect([first.timeSignatureNumerator, first.tempoAutomations.length]).toEqual([3, 0]);
    expect(second.tempoAutomations[0].value).toBe(90);
    expect(score.tempo).toBe(120);
    expect(linkProblems(score)).toEqual([]);
  });

  it('appends bars shaped after the last: time, triplet feel, clef and key', () => {
    const score = newScore();
    const last = score.masterBars[3];
    last.timeSignatureNumerator = 6;
    last.timeSignatureDenominator = 8;
    last.tripletFeel = model.TripletFeel.Triplet8th;
    const bar = barOf(score, 0, 3);
    bar.clef = model.Clef.F4;
    bar.keySignature = model.KeySignature.D;
    insertBars(score, 4, 2);
    relinkScore(score);
    for (const i of [4, 5]) {
      const m = score.masterBars[i];
      expect([m.timeSignatureNumerator, m.timeSignatureDenominator, m.tripletFeel]).toEqual([6, 8, model.TripletFeel.Triplet8th]);
      expect([barOf(score, 0, i).clef, barOf(score, 0, i).keySignature]).toEqual([model.Clef.F4, model.KeySignature.D]);
      expect(beatsText(score, 0, i)).toEqual(['_']);
    }
    expect(linkProblems(score)).toEqual([]);
  });

  it('gives a bar inserted before a two-voice bar two voices of one placeholder each', () => {
    const score = newScore();
    for (const bar of staffOf(score, 0).bars) {
      const voice = new model.Voice();
      voice.addBeat(new model.Beat());
      bar.addVoice(voice);
    }
    relinkScore(score);
    insertBars(score, 2);
    relinkScore(score);
    expect(barOf(score, 0, 2).voices.map((v) => v.beats.map((b) => b.isEmpty))).toEqual([[true], [true]]);
    expect(linkProblems(score)).toEqual([]);
  });

  it('leaves one 4/4 bar in treble clef and C major on every track when all bars go', () => {
    const score = quickScore('band');
    for (const track of score.tracks) for (const bar of track.staves[0].bars) bar.keySignature = model.KeySignature.G;
    deleteBars(score, 0, 3);
    relinkScore(score);
    expect(score.masterBars.length).toBe(1);
    const m = score.masterBars[0];
    expect([m.timeSignatureNumerator, m.timeSignatureDenominator, m.tempoAutomations.length]).toEqual([4, 4, 0]);
    for (const track of score.tracks) {
      expect(track.staves[0].bars.map((b) => [b.clef, b.keySignature])).toEqual([[model.Clef.G2, model.KeySignature.C]]);
    }
    expect(linkProblems(score)).toEqual([]);
  });

  it('removes nothing for a range that ends before it starts', () => {
    const score = newScore();
    deleteBars(score, 2, 1);
    expect(score.masterBars.length).toBe(4);
  });
});

describe('bar fill state', () => {
  it.each([
    ['a placeholder', ['_'], 'empty'],
    ['a whole rest', ['1'], 'full'],
    ['three quarter rests', ['4', '4', '4'], 'short'],
    ['five quarters', ['4 0s1', '4', '4', '4', '4'], 'over'],
    ['a dotted half and a quarter', ['2. 3s2', '4 5s1'], 'full'],
    ['three eighth triplets and a dotted half', ['8t 1s1', '8t', '8t', '2.'], 'full'],
  ])('%s in 4/4 reads %s', (_name, beats, state) => {
    const score = newScore();
    setBeats(score, 0, 1, beats);
    relinkScore(score);
    expect(barFillState(barOf(score, 0, 1))).toBe(state);
  });

  it.each([
    ['before the third beat', 2, model.GraceType.BeforeBeat],
    ['on the third beat', 2, model.GraceType.OnBeat],
    ['before the first beat', 0, model.GraceType.BeforeBeat],
  ])('reads full with four quarters and a grace note %s: grace notes take no time', (_name, at, kind) => {
    const score = newScore();
    const beats = ['4 0s1', '4 2s1', '4 4s1', '4 5s1'];
    beats.splice(at, 0, '8 3s1');
    setBeats(score, 0, 0, beats);
    barOf(score, 0, 0).voices[0].beats[at].graceType = kind;
    relinkScore(score);
    expect(barFillState(barOf(score, 0, 0))).toBe('full');
    expect(voiceFill(barOf(score, 0, 0).voices[0])).toBe(4 * 960);
  });

  it('counts a septuplet sixteenth at the engine\u2019s whole ticks', () => {
    const score = newScore();
    setBeats(score, 0, 0, ['4 0s1', '4', '2']);
    const beats = barOf(score, 0, 0).voices[0].beats;
    const septuplets = Array.from({ length: 7 }, () => {
      const b = new model.Beat();
      b.duration = model.Duration.Sixteenth;
      b.tupletNumerator = 7;
      b.tupletDenominator = 4;
      return b;
    });
    beats.splice(0, 1, ...septuplets);
    relinkScore(score);
    expect(septuplets[0].playbackDuration).toBe(137);
    expect(barFillState(barOf(score, 0, 0))).toBe('short');
  });
});

describe('access helpers', () => {
  it('probes positions safely', () => {
    const score = newScore();
    setBeats(score, 0, 0, ['4', '4']);
    relinkScore(score);
    expect(beatOf(score, 0, 0, 1)).toBeDefined();
    expect(beatOf(score, 0, 0, 2)).toBeUndefined();
    expect(beatOf(score, 0, 4, 0)).toBeUndefined();
    expect(barOf(score, 0, 4)).toBeUndefined();
  });

  it.each([
    [1, 0, 40],
    [1, 2, 42],
    [6, 2, 66],
    [3, 0, 50],
  ])('open pitch of string %i with capo %i is %i', (string, capo, pitch) => {
    const staff = staffOf(newScore(), 0);
    staff.capo = capo;
    expect(openPitch(staff, string)).toBe(pitch);
  });
});

describe('relinking', () => {
  it('finds a note under its new string only after relinking', () => {
    const score = newScore();
    setBeats(score, 0, 0, ['1 3s2']);
    relinkScore(score);
    const beat = beatOf(score, 0, 0, 0)!;
    beat.notes[0].string = 4;
    expect(beat.noteStringLookup.get(4)).toBeUndefined();
    relinkScore(score, 0);
    expect(beat.noteStringLookup.get(4)).toBe(beat.notes[0]);
    expect(beat.noteStringLookup.has(2)).toBe(false);
  });

  it('ties a destination to the nearest note on its string, else drops the tie', () => {
    const score = newScore();
    setBeats(score, 0, 0, ['2 5s3', '2 7s2']);
    setBeats(score, 0, 1, ['2 9s3', '2 1s4']);
    const [tied, lonely] = barOf(score, 0, 1).voices[0].beats.map((b) => b.notes[0]);
    tied.isTieDestination = true;
    lonely.isTieDestination = true;
    relinkScore(score);
    expect([tied.isTieDestination, tied.fret, tied.tieOrigin?.fret]).toEqual([true, 5, 5]);
    expect([lonely.isTieDestination, lonely.tieOrigin]).toEqual([false, null]);
    expect(linkProblems(score)).toEqual([]);
  });

  it('relinks one track but re-indexes every track and master bar', () => {
    const score = quickScore('band');
    const guitarBeat = beatOf(score, 0, 0, 0)!;
    const before = guitarBeat.nextBeat;
    score.tracks.reverse();
    score.masterBars[1].isRepeatStart = true;
    setBeats(score, 1, 0, ['2 0s1', '2 3s1']);
    relinkScore(score, 1);
    expect(score.tracks.map((t) => t.index)).toEqual([0, 1, 2]);
    expect(score.masterBars.map((m) => m.index)).toEqual([0, 1, 2, 3]);
    expect(guitarBeat.nextBeat).toBe(before);
    expect(beatsText(score, 1, 0)).toEqual(['2 0s1', '2 3s1']);
    expect(beatOf(score, 1, 0, 0)!.nextBeat).toBe(beatOf(score, 1, 0, 1));
  });

  it('leaves drum notes out of the string lookup', () => {
    const score = quickScore('band');
    const beat = beatOf(score, 2, 0, 0)!;
    for (const articulation of [0, 1]) {
      const note = new model.Note();
      note.string = 2;
      note.percussionArticulation = articulation;
      beat.addNote(note);
    }
    beat.isEmpty = false;
    relinkScore(score);
    expect(beat.noteStringLookup.size).toBe(0);
    expect(beat.notes.map((n) => n.string)).toEqual([2, 2]);
  });
});

describe.skipIf(!hasCorpus)('relinking real scores', () => {
  it.each(['guitarpro5/canon.gp5', 'guitarpro5/nightwish.gp5', 'guitarpro7/multi-voice.gp'].filter((f) => corpusScores().includes(f)))(
    'keeps %s consistent through bar inserts and deletes and a GP7 round trip',
    (file) => {
      const score = loadCorpus(file);
      relinkScore(score);
      expect(linkProblems(score)).toEqual([]);
      const bars = score.masterBars.length;
      insertBars(score, 0, 2);
      insertBars(score, Math.floor(bars / 2), 1);
      insertBars(score, score.masterBars.length);
      relinkScore(score);
      expect(linkProblems(score)).toEqual([]);
      deleteBars(score, 1, 3);
      deleteBars(score, score.masterBars.length - 2, score.masterBars.length - 1);
      relinkScore(score, 0);
      relinkScore(score);
      expect(linkProblems(score)).toEqual([]);
      expect(score.masterBars.length).toBe(bars - 1);
      const back = gp7RoundTrip(score);
      expect(back.masterBars.length).toBe(bars - 1);
      expect(back.tracks.map((t) => t.staves.length)).toEqual(score.tracks.map((t) => t.staves.length));
      expect(linkProblems(back)).toEqual([]);
    },
  );

  it('keeps a drum track on six lines with its articulations after relinking and a GP7 round trip', () => {
    const score = loadCorpus('guitarpro5/percussion-all.gp5');
    for (const track of score.tracks) fixPercussionTrack(track);
    relinkScore(score);
    const drums = score.tracks[0];
    const shape = (s: Score) => {
      const staff = s.tracks[0].staves[0];
      const notes = staff.bars.flatMap((b) => b.voices[0].beats.flatMap((x) => x.notes));
      return {
        lines: staff.tuning.length,
        tab: staff.showTablature,
        keys: notes.map((n) => s.tracks[0].percussionArticulations[n.percussionArticulation]?.outputMidiNumber),
        frets: notes.map((n) => n.fret),
        strings: notes.every((n) => n.string >= 1 && n.string <= 6),
      };
    };
    const before = shape(score);
    expect(drums.percussionArticulations.length).toBeGreaterThan(0);
    expect(before.keys).toEqual(before.frets);
    relinkScore(score, 0);
    expect(shape(score)).toEqual(before);
    const back = gp7RoundTrip(score);
    for (const track of back.tracks) fixPercussionTrack(track);
    relinkScore(back);
    expect(shape(back)).toEqual(before);
  });

  it.each(corpusScores())('loads %s', (file) => {
    const score = loadCorpus(file);
    expect(score.masterBars.length).toBeGreaterThan(0);
  });
});
if (!hasCorpus) it.skip(noCorpusMessage, () => {});
