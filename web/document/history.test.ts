import * as alphaTab from '@coderline/alphatab';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Cursor } from './cursor';
import { EditorStore } from './editor';
import { gp7Text } from './editorTestkit';
import { quickScore } from './factories';
import { EditHistory, historyBytesLimit, historyLimit, snapshotBytes, takeSnapshot } from './history';
import { contentPrint } from './layoutReuse';
import { appendBar, insertBarAtCursor, setTimeSignature } from './ops/bars';
import { setFret } from './ops/notes';
import { relinkScore } from './model';
import { at, beatsText, hasCorpus, linkProblems, loadCorpus, noCorpusMessage, scoreOf } from './testkit';

type Score = alphaTab.model.Score;


beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(0);
});
afterEach(() => {
  vi.useRealTimers();
});

// A store on a small guitar score, with the verbs the tests speak in.
function editing(score: Score = scoreOf([['_'], ['_'], ['_']])) {
  const store = new EditorStore(score);
  store.load(score);
  return {
    store,
    fret: (fret: number, cursor = store.cursor, key: string | null = null) => {
      store.setCursor(cursor);
      store.run(setFret(fret), key);
    },
    addBar: () => store.run(insertBarAtCursor),
    wait: (ms: number) => vi.advanceTimersByTime(ms),
    steps: () => [store.history.undoStack.length, store.history.redoStack.length],
  };
}

describe('merging keyed steps', () => {
  // [name, first (key, track), second (key, track), gap in ms, merged]
  const cases: [string, string | null, number | null, string | null, number | null, number, boolean][] = [
    ['same key and track, quickly', 'k', 0, 'k', 0, 999, true],
    ['same key and track, a second later', 'k', 0, 'k', 0, 1000, false],
    ['another key', 'k', 0, 'j', 0, 10, false],
    ['same key on another track', 'k', 0, 'k', 1, 10, false],
    ['same key on the whole score', 'k', null, 'k', null, 10, true],
    ['one-track and whole-score', 'k', 0, 'k', null, 10, false],
    ['no key', null, 0, null, 0, 10, false],
    ['an empty key', '', 0, '', 0, 10, false],
  ];
  it.each(cases)('%s', (_name, key1, track1, key2, track2, gap, merged) => {
    const score = quickScore('band');
    const history = new EditHistory();
    history.record(score, at(0, 0), key1, track1);
    vi.advanceTimersByTime(gap);
    expect(history.record(score, at(0, 0), key2, track2)).toBe(!merged);
    expect(history.undoStack.length).toBe(merged ? 1 : 2);
  });

  it('counts the window from the last merged edit, however long the run lasts', () => {
    const history = new EditHistory();
    const score = quickScore('guitar');
    for (let i = 0; i < 5; i++) {
      history.record(score, at(0, 0), 'k', 0);
      vi.advanceTimersByTime(900);
    }
    expect(history.undoStack.length).toBe(1);
  });

  it('never merges into the step that a redo pushed', () => {
    const e = editing();
    e.fret(1, at(0, 0), 'k');
    e.store.undo();
    e.store.redo();
    e.fret(2, at(0, 0), 'k');
    expect(e.steps()).toEqual([2, 0]);
  });
});

describe('undo and redo', () => {
  it('keeps the newest 100 steps', () => {
    const e = editing();
    for (let i = 0; i <= historyLimit; i++) e.fret(i % 20, at(0, 0, 1 + (i % 6)));
    expect(e.steps()).toEqual([historyLimit, 0]);
    for (let i = 0; i < historyLimit; i++) e.store.undo();
    // the state before the first edit is gone: its first fret stays
    expect(beatsText(e.store.score, 0, 0)).toEqual(['4 0s1']);
    expect(e.store.history.canUndo()).toBe(false);
  });

  it('keeps whole-score steps of a long song only up to the memory budget, the newest always', () => {
    if (!hasCorpus) return console.warn(noCorpusMessage);
    const score = loadCorpus('guitarpro5/canon.gp5');
    const stepBytes = snapshotBytes(takeSnapshot(score, null));
    const fit = Math.floor(historyBytesLimit / stepBytes);
    expect(fit).toBeGreaterThan(0);
    expect(fit).toBeLessThan(historyLimit);
    const e = editing(score);
    for (let i = 0; i < fit + 5; i++) e.addBar();
    const [undo] = e.steps();
    expect(undo).toBeGreaterThanOrEqual(fit - 1);
    expect(undo).toBeLessThanOrEqual(fit);
    const held = e.store.history.undoStack.reduce((sum, s) => sum + s.bytes, 0);
    expect(held).toBeLessThanOrEqual(historyBytesLimit);
    // every kept step still undoes exactly
    const bars = e.store.score.masterBars.length;
    for (let i = 0; i < undo; i++) e.store.undo();
    expect(e.store.score.masterBars.length).toBe(bars - undo);
    expect(linkProblems(e.store.score)).toEqual([]);
  });

  it('empties the redo stack with a new step; redo then does nothing', () => {
    const e = editing();
    e.fret(3, at(0, 0));
    e.store.undo();
    e.fret(5, at(1, 0));
    expect(e.steps()).toEqual([1, 0]);
    const version = e.store.version;
    e.store.redo();
    expect(e.store.version).toBe(version);
  });

  it('on empty stacks changes nothing and notifies nobody', () => {
    const e = editing();
    const listener = vi.fn();
    e.store.subscribe(listener);
    e.store.undo();
    e.store.redo();
    expect(listener).not.toHaveBeenCalled();
    expect([e.store.revision, e.store.dirty]).toEqual([1, false]);
  });

  it('gives back the state after the edit on redo, with the cursor where it stood before the undo', () => {
    const e = editing();
    e.fret(7, at(1, 0, 2));
    e.store.setCursor(at(2, 0, 5));
    e.store.undo();
    expect(beatsText(e.store.score, 0, 1)).toEqual(['_']);
    expect(e.store.cursor).toEqual(at(1, 0, 2));
    e.store.setCursor(at(0, 0, 1));
    e.store.redo();
    expect(beatsText(e.store.score, 0, 1)).toEqual(['4 7s2']);
    expect(e.store.cursor).toEqual(at(2, 0, 5));
  });

  it('leaves the document dirty also when undo returns to the saved state', () => {
    const e = editing();
    e.fret(1, at(0, 0));
    e.store.markSaved();
    e.store.undo();
    e.store.redo();
    e.store.undo();
    expect(e.store.dirty).toBe(true);
  });

  it('clears both stacks on load', () => {
    const e = editing();
    e.fret(1, at(0, 0));
    e.store.undo();
    e.store.load(quickScore('guitar'));
    expect([e.store.history.canUndo(), e.store.history.canRedo()]).toEqual([false, false]);
  });
});

describe('restoring exactly the score before', () => {
  const corpusIt = hasCorpus ? it : it.skip;
  if (!hasCorpus) console.warn(noCorpusMessage);

  // [name, edit, one-track step]
  const edits: [string, (e: ReturnType<typeof editing>) => void, boolean][] = [
    ['a fret on one track', (e) => e.fret(12, at(3, 0, 2, 1)), true],
    ['a bar inserted on every track', (e) => e.addBar(), false],
    ['a time signature', (e) => e.store.run(setTimeSignature(7, 8)), false],
  ];
  corpusIt.each(edits)('after %s', (_name, edit, oneTrack) => {
    const e = editing(loadCorpus('guitarpro5/serenade.gp5'));
    e.store.setCursor(at(3, 0, 2, 1));
    const before = gp7Text(e.store.score);
    const scoreObject = e.store.score;
    edit(e);
    const after = gp7Text(e.store.score);
    expect(after).not.toBe(before);
    e.store.undo();
    expect(e.store.score === scoreObject).toBe(oneTrack);
    expect(linkProblems(e.store.score)).toEqual([]);
    expect(gp7Text(e.store.score)).toBe(before);
    e.store.redo();
    expect(gp7Text(e.store.score)).toBe(after);
  });

  it('brings back the mixer settings of the step\'s track or of every track', () => {
    const e = editing(quickScore('band'));
    const mix = () => e.store.score.tracks.map((t) => [t.playbackInfo.isMute, t.playbackInfo.volume]);
    const before = mix();
    e.fret(3, at(0, 0, 1, 1));
    e.addBar();
    for (const track of e.store.score.tracks) {
      track.playbackInfo.isMute = true;
      track.playbackInfo.volume = 2;
    }
    e.store.undo(); // the bar, a whole-score step
    expect(mix()).toEqual(before);
    e.store.score.tracks[1].playbackInfo.isMute = true;
    e.store.undo(); // the fret, a step of track 1
    expect(mix()[1]).toEqual(before[1]);
  });

  it('lays out from one bar before the earlier cursor bar after a one-track undo, from the start after a whole-score one', () => {
    const e = editing(scoreOf([['_'], ['_'], ['_'], ['_'], ['_']]));
    e.store.setCursor(at(4, 0));
    e.addBar();
    e.fret(2, at(3, 0));
    e.store.setCursor(at(4, 0));
    e.store.undo();
    expect(e.store.firstChangedBar).toBe(2);
    e.store.undo();
    expect(e.store.firstChangedBar).toBe(0);
  });
});

describe('steps sharing the bars an edit left alone', () => {
  type JsNode = Map<string, unknown>;
  // a snapshot as plain data, to compare states by value
  const plain = (v: unknown): unknown =>
    v instanceof Map ? Object.fromEntries([...v].map(([k, x]) => [k, plain(x)])) : Array.isArray(v) ? v.map(plain) : v;
  const trackState = (score: Score, track = 0) => plain(takeSnapshot(score, track));
  const stepBars = (step: { snap: JsNode }) =>
    ((((step.snap.get('tracks') as JsNode[])[0].get('staves') as JsNode[])[0]).get('bars') as JsNode[]);

  it('gives back every state of a run of frets over a long song, each step sharing the untouched bars', () => {
    if (!hasCorpus) return console.warn(noCorpusMessage);
    const e = editing(loadCorpus('guitarpro5/canon.gp5'));
    e.store.history.bytesLimit = Infinity;
    const places = [at(5, 0, 2), at(40, 1, 3), at(5, 0, 2), at(120, 0, 1), at(200, 2, 4), at(0, 0, 1)];
    const states = [trackState(e.store.score)];
    for (const [i, place] of places.entries()) {
      e.fret(i + 3, place);
      states.push(trackState(e.store.score));
    }
    const steps = e.store.history.undoStack;
    for (let s = 1; s < steps.length; s++) {
      const [earlier, later] = [stepBars(steps[s - 1]), stepBars(steps[s])];
      const edited = places[s - 1].bar;
      earlier.forEach((bar, b) => expect(later[b] === bar, `bar ${b} of step ${s}`).toBe(b !== edited));
    }
    for (let s = places.length - 1; s >= 0; s--) {
      e.store.undo();
      expect(trackState(e.store.score), `undo to state ${s}`).toEqual(states[s]);
    }
    for (let s = 1; s <= places.length; s++) {
      e.store.redo();
      expect(trackState(e.store.score), `redo to state ${s}`).toEqual(states[s]);
    }
    expect(linkProblems(e.store.score)).toEqual([]);
  });

  // The view lays out again only the bars whose objects changed: an undo or redo keeps the others.
  const barEdits: [string, (score: Score) => void, boolean][] = [
    ['a fret in bar 1', (s) => (s.tracks[0].staves[0].bars[1].voices[0].beats[0].notes[0].fret = 9), true],
    ['the staff’s capo', (s) => (s.tracks[0].staves[0].capo = 2), false],
    ['the track’s name', (s) => (s.tracks[0].name = 'Lead'), false],
  ];
  it.each(barEdits)('puts back only the bars an undo or redo changes, after %s', (_name, change, inPlace) => {
    const e = editing(scoreOf([['4 5s1'], ['4 5s1'], ['4 5s1'], ['4 5s1']]));
    const edit = Object.assign((score: Score, cursor: Cursor) => {
      change(score);
      return cursor;
    }, { scope: 'track' as const });
    e.store.setCursor(at(3, 0));
    const states = [trackState(e.store.score)];
    e.store.run(edit);
    states.push(trackState(e.store.score));
    for (const [step, state] of [[() => e.store.undo(), states[0]], [() => e.store.redo(), states[1]]] as const) {
      const track = e.store.score.tracks[0];
      const bars = [...track.staves[0].bars];
      step();
      expect(trackState(e.store.score)).toEqual(state);
      expect(linkProblems(e.store.score)).toEqual([]);
      const now = e.store.score.tracks[0];
      expect(now === track).toBe(inPlace);
      if (inPlace) {
        expect(now.staves[0].bars.map((bar, b) => bar === bars[b])).toEqual([true, false, true, true]);
        expect(e.store.firstChangedBar).toBe(0);
      }
    }
  });

  it('puts back a bar between a tie, a slide and a hammer-on as it was, the bars around it kept', () => {
    const score = scoreOf([['4 5s1'], ['4 5s1', '4 7s1'], ['4 9s1'], ['4 10s1'], ['4 5s2'], ['4 5s2']]);
    const note = (bar: number, beat = 0) => score.tracks[0].staves[0].bars[bar].voices[0].beats[beat].notes[0];
    note(1).isTieDestination = true;
    note(1, 1).slideOutType = alphaTab.model.SlideOutType.Legato;
    note(2).isHammerPullOrigin = true;
    note(5).isTieDestination = true;
    relinkScore(score);
    const e = editing(score);
    const edit = Object.assign((s: Score, cursor: Cursor) => {
      s.tracks[0].staves[0].bars[1].voices[0].beats[1].text = 'x';
      s.tracks[0].staves[0].bars[2].voices[0].beats[0].notes[0].fret = 8;
      return cursor;
    }, { scope: 'track' as const });
    const states = [trackState(e.store.score)];
    e.store.run(edit);
    states.push(trackState(e.store.score));
    for (const [step, state] of [[() => e.store.undo(), states[0]], [() => e.store.redo(), states[1]]] as const) {
      const bars = [...e.store.score.tracks[0].staves[0].bars];
      step();
      expect(trackState(e.store.score)).toEqual(state);
      expect(linkProblems(e.store.score)).toEqual([]);
      expect(e.store.score.tracks[0].staves[0].bars.map((bar, b) => bar === bars[b])).toEqual([true, false, false, true, true, true]);
      expect(note(1).tieOrigin).toBe(note(0));
      expect(note(1, 1).slideTarget).toBe(note(2));
      expect(note(2).hammerPullDestination).toBe(note(3));
    }
  });

  // Changes made straight in the model, as an edit without its own step does: the next step must
  // see them, not share the bar as it was.
  const changes: [string, (score: Score) => void][] = [
    ['a note\u2019s fret', (s) => (s.tracks[0].staves[0].bars[1].voices[0].beats[0].notes[0].fret = 9)],
    ['a beat\u2019s lyrics', (s) => (s.tracks[0].staves[0].bars[1].voices[0].beats[0].lyrics = ['la'])],
    ['a beat\u2019s text', (s) => (s.tracks[0].staves[0].bars[1].voices[0].beats[0].text = 'x')],
    ['a beat\u2019s duration', (s) => (s.tracks[0].staves[0].bars[1].voices[0].beats[0].duration = alphaTab.model.Duration.Half)],
    ['a bar\u2019s clef', (s) => (s.tracks[0].staves[0].bars[1].clef = alphaTab.model.Clef.F4)],
    [
      'a tie into the bar',
      (s) => {
        s.tracks[0].staves[0].bars[1].voices[0].beats[0].notes[0].isTieDestination = true;
      },
    ],
  ];
  it.each(changes)('takes a fresh copy of a bar after a change of %s', (_name, change) => {
    const score = scoreOf([['4 5s1', '4 5s1', '2 5s1'], ['4 5s1', '4 7s2', '2 5s1'], ['1 3s1']]);
    const history = new EditHistory();
    history.record(score, at(0, 0), null, 0);
    const first = trackState(score);
    change(score);
    relinkScore(score, 0);
    const second = trackState(score);
    expect(second).not.toEqual(first);
    history.record(score, at(0, 0), null, 0);
    score.tracks[0].staves[0].bars[2].voices[0].beats[0].notes[0].fret = 1;
    relinkScore(score, 0);
    let restored = history.undo(score, at(0, 0))!;
    expect(trackState(restored.score)).toEqual(second);
    restored = history.undo(restored.score, at(0, 0))!;
    expect(trackState(restored.score)).toEqual(first);
  });

  it('shares every untouched bar of every track in whole-score steps, and gives back each score exactly', () => {
    if (!hasCorpus) return console.warn(noCorpusMessage);
    const e = editing(loadCorpus('guitarpro5/serenade.gp5'));
    const scores = [gp7Text(e.store.score)];
    const bars = e.store.score.masterBars.length;
    for (let i = 0; i < 3; i++) {
      e.store.setCursor(at(bars - 1 + i, 0, 1, 1));
      e.store.run(appendBar);
      e.fret(i + 2, at(bars + i, 0, 1, 1));
      scores.push(gp7Text(e.store.score));
    }
    const [first, , second] = e.store.history.undoStack; // two appends, with a fret between
    const tracks = (step: { snap: Map<string, unknown> }) => step.snap.get('tracks') as Map<string, unknown>[];
    tracks(first).forEach((track, t) => {
      const staves = (node: Map<string, unknown>) => node.get('staves') as Map<string, unknown>[];
      staves(track).forEach((staff, s) => {
        const earlier = staff.get('bars') as unknown[];
        const later = staves(tracks(second)[t])[s].get('bars') as unknown[];
        // the second append's step holds one bar more, filled by the fret between; the last bar
        // before the append links to it now
        earlier.forEach((bar, b) => expect(later[b] === bar, `track ${t} bar ${b}`).toBe(b < bars - 1));
      });
    });
    for (let i = 3; i > 0; i--) {
      e.store.undo();
      e.store.undo();
      expect(gp7Text(e.store.score), `undo to score ${i - 1}`).toBe(scores[i - 1]);
    }
    for (let i = 1; i <= 3; i++) {
      e.store.redo();
      e.store.redo();
      expect(gp7Text(e.store.score), `redo to score ${i}`).toBe(scores[i]);
    }
    expect(linkProblems(e.store.score)).toEqual([]);
  });

  it('lets no change in place of a beat\u2019s lyrics reach a kept step, before or after an undo', () => {
    const e = editing(scoreOf([['4 5s1'], ['_'], ['_']]));
    const lyrics = () => e.store.score.tracks[0].staves[0].bars[0].voices[0].beats[0].lyrics!;
    e.store.score.tracks[0].staves[0].bars[0].voices[0].beats[0].lyrics = ['a'];
    e.fret(1, at(1, 0));
    lyrics()[0] = 'b'; // the model's own array, which the step before must not hold
    e.fret(2, at(2, 0));
    e.store.undo(); // bar 0 of this state comes back from a serialised bar the first step shares
    expect(lyrics()).toEqual(['b']);
    lyrics()[0] = 'c';
    e.store.undo();
    expect(lyrics()).toEqual(['a']);
    e.store.redo(); // the state the undo left, with its change in place
    expect(lyrics()).toEqual(['c']);
    e.store.redo(); // the state after the second fret, which shares its bar 0 with the steps before
    expect(lyrics()).toEqual(['b']);
    expect(beatsText(e.store.score, 0, 2)).toEqual(['4 2s1']);
  });
});

describe('a bar put back by an undo', () => {
  it('holds its own copy of its lyrics, not the step\u2019s', () => {
    const e = editing(scoreOf([['4 5s1'], ['_'], ['_']]));
    const beat = () => e.store.score.tracks[0].staves[0].bars[0].voices[0].beats[0];
    beat().lyrics = ['a'];
    e.fret(1, at(0, 0));
    e.store.undo();
    expect(beat().lyrics).toEqual(['a']);
    beat().lyrics![0] = 'z';
    beat().lyrics = ['a'];
    e.fret(2, at(2, 0)); // a new step, which shares the bars the undo put back where they print the same
    const held = (snap: unknown): boolean =>
      snap instanceof Map ? [...snap.values()].some(held) : Array.isArray(snap) && (snap.includes('z') || snap.some(held));
    expect([...e.store.history.undoStack, ...e.store.history.redoStack].some((step) => held(step.snap))).toBe(false);
  });
});

describe('the print that tells a changed bar', () => {
  type JsNode = Map<string, unknown>;
  // Every plain value the engine's serialiser writes of a bar, its voice, beat and note, or of a
  // master bar, changed one at a time: the print must change with each, or a step would keep the
  // serialised bar from before.
  it('changes with every plain value the serialised form holds', () => {
    const score = scoreOf([['4 5s1', '4 7s2', '2 5s1'], ['1 3s1']]);
    const bar = score.tracks[0].staves[0].bars[0];
    const master = score.masterBars[0];
    const snap = takeSnapshot(score, 0);
    const barNode = ((((snap.get('tracks') as JsNode[])[0].get('staves') as JsNode[])[0].get('bars') as JsNode[])[0]);
    const voiceNode = (barNode.get('voices') as JsNode[])[0];
    const beatNode = (voiceNode.get('beats') as JsNode[])[0];
    const objects: [string, object, JsNode, alphaTab.model.Bar | alphaTab.model.MasterBar][] = [
      ['bar', bar, barNode, bar],
      ['voice', bar.voices[0], voiceNode, bar],
      ['beat', bar.voices[0].beats[0], beatNode, bar],
      ['note', bar.voices[0].beats[0].notes[0], (beatNode.get('notes') as JsNode[])[0], bar],
      ['master bar', master, (snap.get('masterbars') as JsNode[])[0], master],
    ];
    const unseen: string[] = [];
    let checked = 0;
    for (const [name, object, node, printed] of objects) {
      const fields = object as Record<string, unknown>;
      const property = (key: string) => Object.keys(object).find((p) => p.toLowerCase() === key);
      for (const [key, value] of node) {
        const p = property(key);
        if (p === undefined || fields[p] !== value) continue; // a nested or derived entry
        const changed =
          value === null ? 'x'
          : typeof value === 'number' ? value + 1
          : typeof value === 'boolean' ? !value
          : typeof value === 'string' ? `${value}x`
          : undefined;
        if (changed === undefined) continue;
        const before = contentPrint(printed);
        fields[p] = changed;
        if (contentPrint(printed) === before) unseen.push(`${name}.${p}`);
        fields[p] = value;
        checked++;
      }
    }
    expect(checked).toBeGreaterThan(90);
    expect(unseen).toEqual([]);
  });
});
