import * as alphaTab from '@coderline/alphatab';
import { describe, expect, it } from 'vitest';
import {
  nothingToPaste,
  stringCountMismatch,
  trackCountMismatch,
} from './clipboard';
import type { EditorStore } from './editor';
import { gp7Text, storeOn } from './editorTestkit';
import { quickScore } from './factories';
import { relinkScore } from './model';
import { setChordName } from './ops/effects';
import { setTrackProperties, toggleDrumNote } from './ops/tracks';
import { orderedSelection } from './selection';
import { presetPitches } from './tunings';
import {
  at,
  beatText,
  beatsText,
  gp7RoundTrip,
  hasCorpus,
  linkProblems,
  loadCorpus,
  noCorpusMessage,
  scoreOf,
  setBeats,
} from './testkit';

type Score = alphaTab.model.Score;



// a guitar, a bass and drums with the given beats on the guitar, relinked
function band(...bars: [number, string[]][]): Score {
  const score = quickScore('band');
  for (const [bar, beats] of bars) setBeats(score, 0, bar, beats);
  relinkScore(score);
  return score;
}

// bars of eighths (or one quarter) on string 1, the frets counting up through the score
const numbered = (bars: number, beatsPerBar = 2) =>
  scoreOf(Array.from({ length: bars }, (_, b) => Array.from({ length: beatsPerBar }, (_, i) => `2 ${b * 10 + i}s1`)));

const textOfVoice = (score: Score, track: number, bar: number, voice: number): string[] =>
  score.tracks[track].staves[0].bars[bar].voices[voice]?.beats.map(beatText) ?? [];

// Relinked, consistent, and the pasted bars read back from GP7 as they are.
function expectSound(score: Score, bars: number[], track: number) {
  expect(linkProblems(score)).toEqual([]);
  const back = gp7RoundTrip(score);
  expect(back.masterBars.length).toBe(score.masterBars.length);
  for (const bar of bars)
    for (const voice of [0, 1])
      expect(textOfVoice(back, track, bar, voice)).toEqual(textOfVoice(score, track, bar, voice));
}

describe('selecting', () => {
  it('orders a selection dragged backwards and copies it as beats', () => {
    const { store } = storeOn(numbered(6, 3), at(4, 2));
    store.extendTo(at(3, 0, 1, 7));
    store.extendTo(at(2, 1));
    expect(orderedSelection(store.selection!)).toEqual({ from: { bar: 2, beat: 1 }, to: { bar: 4, beat: 2 } });
    expect(store.cursor).toEqual(at(2, 1, 1));
    store.copySelection();
    expect([store.clip, store.beatClip?.from, store.beatClip?.to]).toEqual([null, { bar: 2, beat: 1 }, { bar: 4, beat: 2 }]);
    expect(store.selection).not.toBeNull();
  });

  it('copies whole bars as a bar clip of the track, which pastes on every track', () => {
    const { store } = storeOn(band([2, ['2 3s1', '2 5s1']]));
    store.gotoBar(2);
    store.extendTo(at(3, 0));
    store.copySelection();
    expect([store.beatClip, store.clip?.from, store.clip?.to, store.clip?.track]).toEqual([null, 2, 3, 0]);
    store.gotoBar(1);
    expect(store.pasteClipboard()).toBeNull();
    expect(store.score.masterBars.length).toBe(6);
    expect(beatsText(store.score, 0, 1)).toEqual(['2 3s1', '2 5s1']);
    expect(beatsText(store.score, 1, 1)).toEqual(['_']);
    expect(store.cursor).toEqual(at(1, 0, 1));
  });

  it('selects the whole track and copies it as bars', () => {
    const { store } = storeOn(numbered(3), at(1, 1, 2));
    store.selectAll();
    expect([store.selection, store.cursor]).toEqual([
      { track: 0, anchor: { bar: 0, beat: 0 }, head: { bar: 2, beat: 1 } },
      at(2, 1, 2),
    ]);
    store.copySelection();
    expect([store.clip?.from, store.clip?.to, store.clip?.track]).toEqual([0, 2, 0]);
  });

  it('extends left onto the first beat and not right past a short bar', () => {
    const { store, notified } = storeOn(scoreOf([['4 1s1', '4 2s1'], ['_']]), at(0, 1));
    store.selectRight();
    expect([store.selection, notified()]).toEqual([null, 0]);
    store.selectLeft();
    store.selectLeft();
    expect(store.selection).toEqual({ track: 0, anchor: { bar: 0, beat: 1 }, head: { bar: 0, beat: 0 } });
    store.clearSelection();
    store.clearSelection();
    expect(notified()).toBe(3);
  });
});

describe('refusals', () => {
  // [name, set up the store, paste, expected message]
  const cases: [string, (s: EditorStore) => void, (s: EditorStore) => string | null, string][] = [
    ['paste without a bar clip', () => {}, (s) => s.paste('insert', 1), nothingToPaste],
    ['paste of the clipboard without a clip', () => {}, (s) => s.pasteClipboard(), nothingToPaste],
    [
      'a six-string bar clip on a seven-string track',
      (s) => {
        s.copy(0, 0, false);
        s.run(setTrackProperties({ name: 'Seven', program: 25, tuning: presetPitches('7-string guitar (B)'), capo: 0 }));
      },
      (s) => s.paste('replace', 1),
      stringCountMismatch,
    ],
    [
      'a guitar beat clip on the bass track',
      (s) => {
        s.extendTo(at(0, 0));
        s.copySelection();
        s.gotoTrack(1);
      },
      (s) => s.pasteClipboard(),
      stringCountMismatch,
    ],
    [
      'bars of all tracks onto a track of fewer strings',
      (s) => {
        s.copy(0, 1, true);
        s.gotoTrack(0);
        s.run(setTrackProperties({ name: 'Five', program: 25, tuning: presetPitches('Banjo 5 (open G)'), capo: 0 }));
      },
      (s) => s.paste('insert', 1),
      stringCountMismatch,
    ],
    [
      'bars of all tracks into fewer tracks',
      (s) => {
        s.copy(0, 1, true);
        s.load(quickScore('guitar'));
      },
      (s) => s.paste('insert', 2),
      trackCountMismatch,
    ],
  ];
  it.each(cases)('%s', (_name, setUp, paste, message) => {
    const { store, notified } = storeOn(band([0, ['2 3s1', '4 5s1', '4']]));
    setUp(store);
    const [before, steps, seen] = [gp7Text(store.score), store.history.undoStack.length, notified()];
    expect(paste(store)).toBe(message);
    expect([gp7Text(store.score), store.history.undoStack.length, notified()]).toEqual([before, steps, seen]);
  });
});

describe('pasting bars', () => {
  it('replaces three times from the second-last bar, adding the bars missing at the end', () => {
    const { store } = storeOn(numbered(4));
    store.copy(0, 1, false);
    store.gotoBar(2);
    store.setCursor(at(2, 1, 3));
    expect(store.paste('replace', 3)).toBeNull();
    expect(store.score.masterBars.length).toBe(8);
    expect([2, 3, 4, 5, 6, 7].map((b) => beatsText(store.score, 0, b)[0])).toEqual(
      ['2 0s1', '2 10s1', '2 0s1', '2 10s1', '2 0s1', '2 10s1'],
    );
    expect(store.cursor).toEqual(at(2, 0, 3));
    expect(store.history.undoStack[0].track).toBeNull();
    store.undo();
    expect(store.score.masterBars.length).toBe(4);
  });

  it.each([0, -2, 1])('pastes once for %i copies', (copies) => {
    const { store } = storeOn(numbered(2));
    store.copy(1, 1, true);
    store.paste('insert', copies);
    expect(store.score.masterBars.length).toBe(3);
    expect(beatsText(store.score, 0, 0)).toEqual(['2 10s1', '2 11s1']);
  });

  it('takes the time signature of the source bars and nothing else of their master bars', () => {
    const source = numbered(2);
    source.masterBars[1].timeSignatureNumerator = 3;
    source.masterBars[1].isRepeatStart = true;
    const { store } = storeOn(source);
    store.copy(1, 1, true);
    store.load(numbered(2));
    store.paste('replace', 1);
    const m = store.score.masterBars[0];
    expect([m.timeSignatureNumerator, m.isRepeatStart]).toEqual([3, false]);
  });

  it('carries the chord names of pasted bars and beats into another score', () => {
    const { store } = storeOn(scoreOf([['2 0s1', '2 2s1']]));
    store.run(setChordName('Em'));
    store.copy(0, 0, false);
    store.selectRight();
    store.copySelection();
    const clip = store.clip;
    store.load(scoreOf([['_'], ['_']]));
    store.pasteClipboard();
    store.clip = clip;
    store.beatClip = null;
    store.gotoBar(1);
    store.paste('replace', 1);
    const back = gp7RoundTrip(store.score).tracks[0].staves[0].bars;
    expect([back[0].voices[0].beats[0].chord?.name, back[1].voices[0].beats[0].chord?.name]).toEqual(['Em', 'Em']);
  });
  it('keeps pasted drums the same drums on a track whose drum list is in another order', () => {
    const { store } = storeOn(quickScore('band'), at(0, 0, 6, 2));
    store.run(toggleDrumNote(42));
    store.run(toggleDrumNote(38));
    store.right(); // a rest after the drums, so that one beat is not the whole bar
    store.copy(0, 0, false);
    const clip = store.clip;
    store.left();
    store.extendTo(at(0, 0, 6, 2));
    store.copySelection();
    const beatClip = store.beatClip;
    const other = quickScore('band');
    other.tracks[2].percussionArticulations = [...store.score.tracks[2].percussionArticulations].reverse();
    store.load(other);
    store.gotoTrack(2);
    store.clip = clip;
    expect(store.paste('replace', 1)).toBeNull();
    store.clip = null;
    store.beatClip = beatClip;
    store.gotoBar(1);
    store.pasteClipboard();
    const drums = (bar: number) => store.score.tracks[2].staves[0].bars[bar].voices[0].beats[0].notes.map((n) => n.fret);
    expect([drums(0), drums(1), store.score.tracks[2].staves[0].bars[1].voices[0].beats.length]).toEqual([[42, 38], [42, 38], 1]);
    const back = gp7RoundTrip(store.score).tracks[2].staves[0].bars[1].voices[0].beats[0].notes;
    expect(back.map((n) => n.percussionArticulation)).toEqual(drums(1).map((key) => other.tracks[2].percussionArticulations.findIndex((a) => a.outputMidiNumber === key)));
  });
});

describe('beats', () => {
  it('pastes five beats from two bars in place of a placeholder, the cursor on the fifth', () => {
    const { store } = storeOn(scoreOf([['4 1s1', '4 2s1', '4 3s1', '4 4s1'], ['4 5s1', '4 6s1', '_'], ['_']]), at(0, 2));
    store.extendTo(at(1, 2));
    store.copySelection();
    store.gotoBar(2);
    expect(store.pasteClipboard()).toBeNull();
    expect(beatsText(store.score, 0, 2)).toEqual(['4 3s1', '4 4s1', '4 5s1', '4 6s1']);
    expect(store.cursor).toEqual(at(2, 3, 1));
    expect(store.history.undoStack[0].track).toBe(0);
    expect(linkProblems(store.score)).toEqual([]);
  });

  it('inserts before a beat that is not a placeholder', () => {
    const { store } = storeOn(scoreOf([['4 1s1', '4 2s1', '2 9s1']]), at(0, 0));
    store.selectRight();
    store.copySelection();
    store.barEnd();
    store.pasteClipboard();
    expect([beatsText(store.score, 0, 0), store.cursor.beat]).toEqual([['4 1s1', '4 2s1', '4 1s1', '4 2s1', '2 9s1'], 3]);
  });

  it('deletes whole selected bars down to a placeholder of the input duration', () => {
    const { store } = storeOn(numbered(3), at(0, 1));
    store.ctx.duration = alphaTab.model.Duration.Eighth;
    store.extendTo(at(1, 1));
    store.deleteSelection();
    expect([beatsText(store.score, 0, 0), beatsText(store.score, 0, 1), store.cursor]).toEqual([
      ['2 0s1'],
      ['_'],
      at(0, 0, 1),
    ]);
    expect(store.score.tracks[0].staves[0].bars[1].voices[0].beats[0].duration).toBe(alphaTab.model.Duration.Eighth);
  });

  it('cuts a selection of whole bars by emptying them, and bars by removing them on every track', () => {
    const { store, notified } = storeOn(band([1, ['1 3s1']]));
    const seen = notified();
    store.gotoBar(1);
    store.extendTo(at(1, 0));
    store.cutSelection();
    expect([store.clip?.track, beatsText(store.score, 0, 1), store.score.masterBars.length]).toEqual([0, ['_'], 4]);
    expect([notified() - seen, store.history.undoStack.length]).toEqual([4, 1]);
    store.cut(0, 1);
    expect([store.clip?.track, store.score.masterBars.length, store.history.undoStack.length]).toEqual([null, 2, 2]);
    expect(linkProblems(store.score)).toEqual([]);
  });

  it('does nothing without a selection', () => {
    const { store, notified } = storeOn(numbered(1));
    store.copySelection();
    store.deleteSelection();
    store.cutSelection();
    expect([notified(), store.clip, store.beatClip, store.history.undoStack.length]).toEqual([0, null, null, 0]);
  });
});

describe('bars of real scores', () => {
  const corpusIt = hasCorpus ? it : it.skip;
  if (!hasCorpus) console.warn(noCorpusMessage);

  // Every bar the reader makes holds two voices; a new score's bars hold one.
  corpusIt('pads the voices of the bars after a pasted two-voice bar', () => {
    const { store } = storeOn(loadCorpus('guitarpro5/nightwish.gp5'));
    store.gotoTrack(10);
    store.copy(45, 46, false);
    store.load(quickScore('guitar'));
    expect(store.paste('replace', 1)).toBeNull();
    expect(store.score.tracks[0].staves[0].bars.map((b) => b.voices.length)).toEqual([2, 2, 2, 2]);
    expect(textOfVoice(store.score, 0, 0, 1).some((b) => b !== '_')).toBe(true);
    expectSound(store.score, [0, 1], 0);
  });

  // [name, source, source track, bars, destination, destination track, mode, copies]
  const pastes: [string, string, number | null, [number, number], () => Score, number, 'insert' | 'replace', number][] = [
    ['a real second voice into a new score, twice', 'guitarpro5/nightwish.gp5', 10, [45, 47], () => quickScore('guitar'), 0, 'insert', 2],
    ['a real second voice over the last bar, three times', 'guitarpro5/nightwish.gp5', 0, [85, 85], () => quickScore('band'), 0, 'replace', 3],
    ['a bass line onto another score\'s bass', 'guitarpro5/nightwish.gp5', 6, [10, 13], () => loadCorpus('guitarpro5/serenade.gp5'), 2, 'replace', 2],
    ['a bass line into a new bass score', 'guitarpro5/serenade.gp5', 2, [20, 23], () => quickScore('bass'), 0, 'insert', 3],
    ['bars of all tracks into the same score', 'guitarpro5/nightwish.gp5', null, [84, 86], () => loadCorpus('guitarpro5/nightwish.gp5'), 0, 'insert', 2],
    ['bars of all tracks over the end', 'guitarpro5/serenade.gp5', null, [3, 5], () => loadCorpus('guitarpro5/serenade.gp5'), 1, 'replace', 3],
  ];
  corpusIt.each(pastes)('%s', (_name, file, track, [from, to], destination, onTrack, mode, copies) => {
    const { store } = storeOn(loadCorpus(file));
    store.gotoTrack(track ?? 0);
    store.copy(from, to, track === null);
    const source = store.score;
    store.load(destination());
    const start = mode === 'replace' ? store.score.masterBars.length - 1 : 0;
    store.setCursor(at(start, 0, 1, onTrack));
    const bars = store.score.masterBars.length;
    expect(store.paste(mode, copies)).toBeNull();
    const n = to - from + 1;
    expect(store.score.masterBars.length).toBe(mode === 'insert' ? bars + n * copies : start + n * copies);
    const sourceTrack = track ?? onTrack;
    for (let i = 0; i < n * copies; i++)
      expect(textOfVoice(store.score, onTrack, start + i, 1)).toEqual(textOfVoice(source, sourceTrack, from + (i % n), 1));
    expectSound(store.score, [start, start + n * copies - 1], onTrack);
  });

  corpusIt('refuses bars of the seven-string track on a six-string one', () => {
    const { store } = storeOn(loadCorpus('guitarpro5/nightwish.gp5'));
    store.gotoTrack(7);
    store.copy(3, 4, false);
    store.gotoTrack(0);
    expect(store.paste('insert', 1)).toBe(stringCountMismatch);
  });
});
