import * as alphaTab from '@coderline/alphatab';
import { describe, expect, it } from 'vitest';
import { quickScore } from '../factories';
import { barOf, relinkScore } from '../model';
import { at, beatsText, gp7RoundTrip, hasCorpus, linkProblems, loadCorpus, noCorpusMessage, perform, scoreOf, setBeats } from '../testkit';
import {
  appendBar, clearBarRange, deleteBarRange, insertBarAtCursor, setAlternateEndings, setKeySignature, setMarker,
  setRepeatCount, setTempo, setTimeSignature, toggleDoubleBar, toggleRepeatOpen,
} from './bars';

const { model } = alphaTab;
type Score = alphaTab.model.Score;

const numbered = (count: number): Score => scoreOf(Array.from({ length: count }, (_, i) => [`1 ${i}s1`]));
const firstFrets = (score: Score, track = 0) => score.tracks[track].staves[0].bars.map((b) => beatsText(score, track, b.index)[0]);

it('marks no bar operation with a scope, and only repeat signs with a header', () => {
  const ops = [appendBar, insertBarAtCursor, deleteBarRange(0, 0), clearBarRange(0, 0, true), setTimeSignature(3, 4),
    setKeySignature(1, false), setAlternateEndings(1), toggleDoubleBar, setMarker('A'), setTempo(90)];
  expect(ops.map((op) => [op.scope, op.header])).toEqual(ops.map(() => [undefined, undefined]));
  // they change where an earlier bar's ending closes
  const repeats = [toggleRepeatOpen, setRepeatCount(2)];
  expect(repeats.map((op) => [op.scope, op.header])).toEqual(repeats.map(() => [undefined, true]));
});

describe('bar structure', () => {
  it('appends a bar shaped after the last one, with the cursor on it', () => {
    const score = numbered(2);
    score.masterBars[1].timeSignatureNumerator = 3;
    for (const bar of score.tracks[0].staves[0].bars) bar.keySignature = model.KeySignature.D;
    relinkScore(score);
    const cursor = perform(score, at(1, 0, 4), appendBar);
    expect(cursor).toEqual(at(2, 0, 4));
    expect([score.masterBars[2].timeSignatureNumerator, barOf(score, 0, 2).keySignature]).toEqual([3, model.KeySignature.D]);
    expect(beatsText(score, 0, 2)).toEqual(['_']);
  });

  it.each([
    ['insert at the first bar', insertBarAtCursor, at(0, 0), ['_', '1 0s1', '1 1s1', '1 2s1', '1 3s1', '1 4s1'], at(0, 0)],
    ['insert in the middle', insertBarAtCursor, at(2, 0), ['1 0s1', '1 1s1', '_', '1 2s1', '1 3s1', '1 4s1'], at(2, 0)],
    ['delete the last two bars', deleteBarRange(3, 4), at(4, 0), ['1 0s1', '1 1s1', '1 2s1'], at(2, 0)],
    ['delete the cursor bar', deleteBarRange(1, 1), at(1, 0), ['1 0s1', '1 2s1', '1 3s1', '1 4s1'], at(1, 0)],
    ['delete every bar', deleteBarRange(0, 4), at(3, 0), ['_'], at(0, 0)],
    ['delete a range given backwards', deleteBarRange(3, 1), at(4, 0), ['1 0s1', '1 1s1', '1 2s1', '1 3s1', '1 4s1'], at(3, 0)],
    ['clear two bars', clearBarRange(1, 2, true), at(1, 0), ['1 0s1', '_', '_', '1 3s1', '1 4s1'], at(1, 0)],
  ])('%s', (_name, op, cursor, bars, after) => {
    const score = numbered(5);
    expect(perform(score, cursor, op)).toEqual(after);
    expect(firstFrets(score)).toEqual(bars);
    expect(linkProblems(score)).toEqual([]);
  });

  it('clears the cursor track only, every voice, with placeholders of the input duration', () => {
    const score = quickScore('band');
    for (const t of [0, 1]) setBeats(score, t, 1, ['2 3s1', '2 5s2']);
    for (const bar of score.tracks[0].staves[0].bars) {
      const second = new model.Voice();
      second.addBeat(new model.Beat());
      bar.addVoice(second);
    }
    relinkScore(score);
    const cursor = perform(score, at(1, 1, 2, 0), clearBarRange(1, 1, false), { duration: model.Duration.Half });
    expect(cursor).toEqual(at(1, 0, 2, 0));
    expect(barOf(score, 0, 1).voices.map((v) => v.beats.map((b) => [b.isEmpty, b.duration]))).toEqual([
      [[true, model.Duration.Half]],
      [[true, model.Duration.Half]],
    ]);
    expect(beatsText(score, 1, 1)).toEqual(['2 3s1', '2 5s2']);
  });
});

describe('signatures', () => {
  const times = (score: Score) => score.masterBars.map((m) => `${m.timeSignatureNumerator}/${m.timeSignatureDenominator}`);
  const timeScore = () => {
    const score = numbered(4);
    score.masterBars[2].timeSignatureNumerator = 3;
    relinkScore(score);
    return score;
  };

  it.each([
    ['from bar 1 up to the 3/4 bar', 0, ['6/8', '6/8', '3/4', '4/4']],
    ['on the last bar alone', 3, ['4/4', '4/4', '3/4', '6/8']],
    ['on the 3/4 bar up to the end of its run', 2, ['4/4', '4/4', '6/8', '4/4']],
  ])('sets 6/8 %s', (_name, bar, expected) => {
    const score = timeScore();
    perform(score, at(bar, 0), setTimeSignature(6, 8));
    expect(times(score)).toEqual(expected);
    expect(linkProblems(score)).toEqual([]);
  });

  it('drops the common-time sign when 4/4 is set again', () => {
    const score = numbered(2);
    score.masterBars[0].timeSignatureCommon = true;
    perform(score, at(0, 0), setTimeSignature(4, 4));
    expect(score.masterBars[0].timeSignatureCommon).toBe(false);
  });

  const keys = (score: Score, track: number) => score.tracks[track].staves[0].bars.map((b) => [b.keySignature, b.keySignatureType]);

  it('writes the key on every track up to the first track\u2019s next key number, from any track', () => {
    const score = quickScore('band');
    score.tracks.forEach((t, i) => {
      t.staves[0].bars[2].keySignature = model.KeySignature.G;
      if (i === 1) t.staves[0].bars[1].keySignature = model.KeySignature.F;
    });
    relinkScore(score);
    perform(score, at(0, 0, 1, 1), setKeySignature(0, true));
    const minorC = [0, model.KeySignatureType.Minor];
    const g = [model.KeySignature.G, model.KeySignatureType.Major];
    for (const t of [0, 1, 2]) expect(keys(score, t)).toEqual([minorC, minorC, g, [0, model.KeySignatureType.Major]]);
  });

  it('stops at a key number change, not at a change between major and minor', () => {
    const score = numbered(4);
    barOf(score, 0, 1).keySignatureType = model.KeySignatureType.Minor;
    barOf(score, 0, 3).keySignature = model.KeySignature.A;
    relinkScore(score);
    perform(score, at(0, 0), setKeySignature(-2, false));
    expect(keys(score, 0).map(([k]) => k)).toEqual([-2, -2, -2, model.KeySignature.A]);
  });
});

describe('repeats, endings, markers and tempo', () => {
  it.each([
    ['opens a repeat', toggleRepeatOpen, (m: alphaTab.model.MasterBar) => m.isRepeatStart, true],
    ['closes a repeat to play three times', setRepeatCount(3), (m: alphaTab.model.MasterBar) => m.repeatCount, 3],
    ['marks endings 1 and 3', setAlternateEndings(0b101), (m: alphaTab.model.MasterBar) => m.alternateEndings, 5],
    ['draws a double bar', toggleDoubleBar, (m: alphaTab.model.MasterBar) => m.isDoubleBar, true],
    ['sets a marker', setMarker('Chorus'), (m: alphaTab.model.MasterBar) => [m.section?.text, m.section?.marker], ['Chorus', '']],
  ])('%s on the cursor bar', (_name, op, read, value) => {
    const score = numbered(3);
    expect(perform(score, at(1, 0, 3), op)).toEqual(at(1, 0, 3));
    expect(read(score.masterBars[1])).toEqual(value);
    expect([read(score.masterBars[0]), read(score.masterBars[2])]).not.toContainEqual(value);
  });

  it('takes repeats, endings and markers back', () => {
    const score = numbered(3);
    for (const op of [toggleRepeatOpen, setRepeatCount(2), setAlternateEndings(3), toggleDoubleBar, setMarker('A')]) {
      perform(score, at(1, 0), op);
    }
    for (const op of [toggleRepeatOpen, setRepeatCount(0), setAlternateEndings(0), toggleDoubleBar, setMarker('')]) {
      perform(score, at(1, 0), op);
    }
    const m = score.masterBars[1];
    expect([m.isRepeatStart, m.isRepeatEnd, m.alternateEndings, m.isDoubleBar, m.section]).toEqual([false, false, 0, false, null]);
  });

  it('changes the tempo at a bar start, or adds one there', () => {
    const score = numbered(3);
    perform(score, at(0, 0), setTempo(96));
    perform(score, at(2, 0), setTempo(140));
    expect(score.tempo).toBe(96);
    expect(score.masterBars.map((m) => m.tempoAutomations.map((a) => [a.ratioPosition, a.value, a.isLinear]))).toEqual([
      [[0, 96, false]],
      [],
      [[0, 140, false]],
    ]);
    const back = gp7RoundTrip(score);
    expect(back.masterBars.map((m) => m.tempoAutomations.map((a) => a.value))).toEqual([[96], [], [140]]);
  });

  it.skipIf(!hasCorpus)('keeps alternate endings of a real score through edits and a GP7 round trip', () => {
    const score = loadCorpus('guitarpro5/repeat-close-alternate-endings.gp5');
    const endings = score.masterBars.map((m) => [m.isRepeatStart, m.repeatCount, m.alternateEndings]);
    perform(score, at(0, 0), insertBarAtCursor);
    perform(score, at(0, 0), deleteBarRange(0, 0));
    perform(score, at(score.masterBars.length - 1, 0), appendBar);
    perform(score, at(score.masterBars.length - 1, 0), deleteBarRange(score.masterBars.length - 1, score.masterBars.length - 1));
    expect(linkProblems(score)).toEqual([]);
    expect(gp7RoundTrip(score).masterBars.map((m) => [m.isRepeatStart, m.repeatCount, m.alternateEndings])).toEqual(endings);
  });
});
if (!hasCorpus) it.skip(noCorpusMessage, () => {});
