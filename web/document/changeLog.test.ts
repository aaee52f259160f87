import * as alphaTab from '@coderline/alphatab';
import { describe, expect, it } from 'vitest';
import { changesSince, changeStamp, linkedBars, noteChange } from './changeLog';
import { EditorStore } from './editor';
import { patchSystemReuse } from './layoutReuse';
import { relinkScore } from './model';
import { appendBeat } from './ops/durations';
import { deleteNote, makeRest, setFret } from './ops/notes';
import { at, scoreOf } from './testkit';

type Score = alphaTab.model.Score;

describe('the change log', () => {
  it('says what changed since a stamp, and nothing where a change did not say or the log is gone', () => {
    const score = scoreOf([['_']]);
    expect(changeStamp(score)).toBe(-1);
    expect(changesSince(score, 0)).toBeNull();
    noteChange(score, { track: 0, bars: [2] });
    const stamp = changeStamp(score);
    expect(changesSince(score, stamp)).toEqual([]);
    noteChange(score, { track: 0, bars: [4, 5] });
    expect(changesSince(score, stamp)).toEqual([{ track: 0, bars: [4, 5] }]);
    noteChange(score, null);
    expect(changesSince(score, stamp)).toBeNull();
    for (let i = 0; i < 100; i++) noteChange(score, { track: 0, bars: [i] });
    expect(changesSince(score, stamp)).toBeNull();
  });
});

// A note on string 1 in bar 0, tied through bars 1 to 7: the relink gives every tied note the
// fret of the first, so a fret typed in bar 0 changes all eight bars.
function tiedScore(): Score {
  const score = scoreOf(Array.from({ length: 9 }, () => ['4 5s1', '4 3s2', '2 5s3']));
  for (let b = 1; b < 8; b++) score.tracks[0].staves[0].bars[b].voices[0].beats[0].notes[0].isTieDestination = true;
  relinkScore(score);
  return score;
}
const fretsOnString1 = (score: Score) =>
  score.tracks[0].staves[0].bars.map((bar) => bar.voices[0].beats[0].notes.find((n) => n.string === 1)?.fret);

describe('the bars an edit of one bar touches', () => {
  it('follow chains of links beyond the bars either side', () => {
    const score = tiedScore();
    expect([...linkedBars(score, 0, [0])].sort((a, b) => a - b)).toEqual([0, 1, 2, 3, 4, 5, 6, 7]);
    expect([...linkedBars(score, 0, [8])].sort((a, b) => a - b)).toEqual([0, 1, 2, 3, 4, 5, 6, 7, 8]);
    const untied = scoreOf(Array.from({ length: 9 }, () => ['1 5s1']));
    expect([...linkedBars(untied, 0, [8])].sort((a, b) => a - b)).toEqual([5, 6, 7, 8]);
  });

  it('reach along runs of rests where they carry let ring or palm mute', () => {
    const score = scoreOf([['1 5s1'], ...Array.from({ length: 6 }, () => ['1']), ['1 5s1'], ['1 5s1']]);
    const bars = (at: number) => [...linkedBars(score, 0, [at])].sort((a, b) => a - b);
    expect(bars(7)).toEqual([4, 5, 6, 7, 8]);
    score.tracks[0].staves[0].bars[0].voices[0].beats[0].notes[0].isPalmMute = true;
    relinkScore(score);
    expect(bars(7)).toEqual([1, 2, 3, 4, 5, 6, 7, 8]);
  });

  // A grace note before the beat at the start of a bar takes its time from the last beat of the
  // bar before: a relink of the bar alone takes it twice.
  it('are relinked as a whole relink would, with a grace note before the first bar relinked', () => {
    const score = scoreOf(Array.from({ length: 9 }, () => ['4 5s1', '4 3s2', '2 5s3']));
    const grace = score.tracks[0].staves[0].bars[2].voices[0].beats[0];
    grace.graceType = alphaTab.model.GraceType.BeforeBeat;
    grace.duration = alphaTab.model.Duration.Eighth;
    relinkScore(score);
    const lastBefore = score.tracks[0].staves[0].bars[1].voices[0].beats[2];
    const playback = lastBefore.playbackDuration;
    const store = new EditorStore(score);
    store.load(score);
    for (const fret of [7, 8]) {
      store.setCursor(at(5, 1, 1));
      store.run(setFret(fret));
    }
    expect(lastBefore.playbackDuration).toBe(playback);
  });

  // The unit suites check every print the history and the layout take over against a fresh one,
  // so a bar a change touched that its log misses fails here.
  it('are printed again by the history and the layout, also after undo and redo, which stay exact', () => {
    patchSystemReuse();
    const score = tiedScore();
    const store = new EditorStore(score);
    store.load(score);
    const settings = new alphaTab.Settings();
    settings.core.engine = 'svg';
    settings.core.useWorkers = false;
    const renderer = new alphaTab.rendering.ScoreRenderer(settings);
    renderer.width = 400;
    const render = (hints?: alphaTab.rendering.RenderHints) => renderer.renderScore(store.score, [0], hints);
    render();
    const states: string[] = [];
    const state = () => JSON.stringify([fretsOnString1(store.score), store.score.tracks[0].staves[0].bars.map((b) => b.voices[0].beats.length)]);
    states.push(state());
    const edits: [number, () => void][] = [
      [0, () => store.run(setFret(7))],
      [8, () => store.run(appendBeat)],
      [0, () => store.run(setFret(9))],
      [3, () => store.run(makeRest)],
      [0, () => store.run(deleteNote)],
    ];
    for (const [bar, edit] of edits) {
      store.setCursor(at(bar, 0, 0, 1));
      edit();
      render({ firstChangedMasterBar: store.firstChangedBar, reuseViewport: true });
      states.push(state());
    }
    expect(fretsOnString1(store.score).slice(0, 3)).toEqual([undefined, 9, 9]);
    // undo and redo put back only the bars that changed, and say which, as the edits do
    const named = (step: () => void) => {
      const stamp = changeStamp(store.score);
      step();
      expect(changesSince(store.score, stamp)).not.toBeNull();
    };
    for (let i = states.length - 2; i >= 0; i--) {
      named(() => store.undo());
      render({ firstChangedMasterBar: store.firstChangedBar, reuseViewport: true });
      expect(state()).toBe(states[i]);
    }
    for (let i = 1; i < states.length; i++) {
      named(() => store.redo());
      render({ firstChangedMasterBar: store.firstChangedBar, reuseViewport: true });
      expect(state()).toBe(states[i]);
    }
    store.setCursor(at(4, 0, 0, 1));
    store.run(setFret(5));
    render({ firstChangedMasterBar: store.firstChangedBar, reuseViewport: true });
  });

  // A bar put back by one undo is the same as in the older steps: the next undo leaves it alone.
  it('are, for each undo, those around the bar that undo puts back', () => {
    const score = scoreOf(Array.from({ length: 40 }, () => ['4 5s1', '4 3s2', '2 5s3']));
    const store = new EditorStore(score);
    store.load(score);
    const typed = [4, 12, 20, 28, 36];
    for (const bar of typed) {
      store.setCursor(at(bar, 1, 1));
      store.run(setFret(9));
    }
    for (const bar of [...typed].reverse()) {
      const stamp = changeStamp(store.score);
      store.undo();
      const named = changesSince(store.score, stamp)?.flatMap((c) => c.bars) ?? null;
      expect(named && [...new Set(named)].sort((a, b) => a - b)).toEqual([-3, -2, -1, 0, 1, 2, 3].map((d) => bar + d));
    }
    expect(store.score.tracks[0].staves[0].bars.map((b) => b.voices[0].beats[1].notes[0].fret)).toEqual(Array(40).fill(3));
  });
});
