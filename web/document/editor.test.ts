import * as alphaTab from '@coderline/alphatab';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Cursor } from './cursor';
import { EditorStore } from './editor';
import { storeOn } from './editorTestkit';
import { quickScore } from './factories';
import { setMarker, setTimeSignature } from './ops/bars';
import { type EditOp, beatAt, trackScoped } from './ops/edit';
import { setFret } from './ops/notes';
import { at, beatsText, linkProblems, scoreOf, setBeats } from './testkit';

const { model } = alphaTab;
type Score = alphaTab.model.Score;

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(0);
});
afterEach(() => {
  vi.useRealTimers();
});


const fretAt = (store: EditorStore): number | undefined =>
  beatAt(store.score, store.cursor)?.notes.find((n) => n.string === store.cursor.string)?.fret;

describe('typing fret digits', () => {
  // [name, drums, digits as [digit, ms after the one before], frets after each, undo steps]
  const cases: [string, boolean, [number, number][], number[], number][] = [
    ['1 then 2 quickly make 12', false, [[1, 0], [2, 100]], [1, 12], 1],
    ['1 then 2 after 800 ms make 2, one step', false, [[1, 0], [2, 800]], [1, 2], 1],
    ['1 then 2 after 1200 ms make two steps', false, [[1, 0], [2, 1200]], [1, 2], 2],
    ['3 then 5 stay apart above 30', false, [[3, 0], [5, 100]], [3, 5], 1],
    ['3 then 0 make 30', false, [[3, 0], [0, 100]], [3, 30], 1],
    ['1, 2, 5 make 1, 12, 5', false, [[1, 0], [2, 100], [5, 100]], [1, 12, 5], 1],
    ['drums join up to 127', true, [[1, 0], [2, 100], [7, 100]], [1, 12, 127], 1],
    ['drums 3, 8 make 38', true, [[3, 0], [8, 100]], [3, 38], 1],
    ['drums 1, 2, 8 make 1, 12, 8', true, [[1, 0], [2, 100], [8, 100]], [1, 12, 8], 1],
  ];
  it.each(cases)('%s', (_name, drums, digits, frets, steps) => {
    const score = quickScore(drums ? 'band' : 'guitar');
    const { store } = storeOn(score, at(0, 0, 3, drums ? 2 : 0));
    const seen: (number | undefined)[] = [];
    for (const [digit, after] of digits) {
      vi.advanceTimersByTime(after);
      store.typeDigit(digit);
      seen.push(fretAt(store));
    }
    expect(seen).toEqual(frets);
    expect(store.history.undoStack.length).toBe(steps);
    for (let i = 0; i < steps; i++) store.undo();
    expect(beatsText(store.score, store.cursor.track, 0)).toEqual(['_']);
  });

  it('starts anew at another position and joins again when the cursor comes back in time', () => {
    const { store } = storeOn(scoreOf([['_'], ['_']]), at(0, 0, 1));
    store.typeDigit(1);
    store.gotoBar(1);
    store.typeDigit(2);
    store.gotoBar(0);
    vi.advanceTimersByTime(300);
    store.typeDigit(3);
    expect([beatsText(store.score, 0, 0), beatsText(store.score, 0, 1)]).toEqual([['4 3s1'], ['4 2s1']]);
    expect(store.history.undoStack.length).toBe(3);
  });

  it('ignores anything but a digit', () => {
    const { store, notified } = storeOn(scoreOf([['_']]));
    for (const d of [10, -1, 1.5, Number.NaN]) store.typeDigit(d);
    expect(notified()).toBe(0);
  });
});

describe('notifications', () => {
  it('notifies once per run, once per move and not for refusals', () => {
    const { store, notified } = storeOn(scoreOf([['1'], ['_']]));
    store.run(setFret(3));
    expect(notified()).toBe(1);
    store.right();
    expect([notified(), store.cursor.bar]).toEqual([2, 1]);
    store.right(); // the last bar is empty: nothing to add
    store.clearSelection();
    store.undo();
    store.redo();
    store.undo();
    expect(store.paste('insert', 1)).toBe('Nothing to paste.');
    expect(notified()).toBe(5);
  });

  it('calls a listener subscribed twice once, and no more after it unsubscribed', () => {
    const store = new EditorStore(scoreOf([['_']]));
    const calls: string[] = [];
    const a = () => calls.push('a');
    const stop = store.subscribe(a);
    store.subscribe(a);
    store.subscribe(() => calls.push('b'));
    store.markDirty();
    stop();
    store.markSaved();
    expect(calls).toEqual(['a', 'b', 'b']);
    expect(store.version).toBe(2);
  });
});

describe('the first changed bar', () => {
  const scoped = (op: EditOp) => trackScoped(op);
  const touch: EditOp = (_s, c) => c;
  const header: EditOp = Object.assign((_s: Score, c: Cursor) => c, { header: true });
  // [name, cursor bar, operation, first changed bar]
  const cases: [string, number, EditOp, number][] = [
    ['a track-scoped edit at bar 5', 5, scoped((_s, c) => c), 5],
    ['an edit without scope at bar 5', 5, touch, 4],
    ['an edit at bar 0', 0, touch, 0],
    ['a header edit', 5, header, 0],
    ['an edit that moves the cursor back', 5, scoped((_s, c) => ({ ...c, bar: 2 })), 2],
  ];
  it.each(cases)('%s', (_name, bar, op, first) => {
    const { store } = storeOn(scoreOf(Array.from({ length: 8 }, () => ['_'])), at(bar, 0));
    store.run(op);
    expect(store.firstChangedBar).toBe(first);
    store.gotoBar(bar);
    store.patch(op);
    expect(store.firstChangedBar).toBe(first);
    store.patch(op, 0);
    expect(store.firstChangedBar).toBe(0);
  });

  it('counts revisions of the document, not of moves', () => {
    const { store } = storeOn(scoreOf([['_'], ['_']]));
    store.run(setFret(1));
    store.patch(setFret(2));
    store.gotoBar(1);
    store.undo();
    store.markDirty();
    expect([store.revision, store.history.undoStack.length]).toEqual([4, 0]);
  });
});

describe('an edit that fails half done', () => {
  const failing = (scope: 'track' | undefined): EditOp =>
    Object.assign(
      (score: Score, cursor: Cursor) => {
        setBeats(score, 0, 0, ['2 5s1', '2 7s2']);
        if (!scope) score.masterBars[1].timeSignatureNumerator = 3;
        throw new Error('broken');
      },
      scope ? { scope } : {},
    );

  it.each([['one-track', 'track'], ['whole-score', undefined]] as const)(
    'puts the %s step back, keeps the earlier history and reports the error',
    (_name, scope) => {
      const { store, notified } = storeOn(scoreOf([['1 3s1'], ['_']]));
      store.run(setMarker('A'));
      const before = JSON.stringify([beatsText(store.score, 0, 0), store.score.masterBars[1].timeSignatureNumerator]);
      const error = store.run(failing(scope));
      expect(error).toBe('The edit failed and was undone: broken');
      expect(JSON.stringify([beatsText(store.score, 0, 0), store.score.masterBars[1].timeSignatureNumerator])).toBe(
        before,
      );
      expect(linkProblems(store.score)).toEqual([]);
      expect(store.history.undoStack.length).toBe(1);
      expect(notified()).toBe(2);
      store.undo();
      expect(store.score.masterBars[0].section).toBeNull();
    },
  );

  it('lets the error of a patch reach the caller without notifying', () => {
    const { store, notified } = storeOn(scoreOf([['_'], ['_']]));
    expect(() => store.patch(failing('track'))).toThrow('broken');
    expect([notified(), store.revision]).toEqual([0, 1]);
  });
});

describe('loading', () => {
  it('keeps clipboards and input duration, clears history and selection, leaves the document clean', () => {
    const { store, notified } = storeOn(scoreOf([['4 1s1 2s2'], ['_']]));
    store.ctx.duration = model.Duration.Eighth;
    store.selectRight();
    store.copySelection();
    store.run(setFret(5));
    const clip = store.beatClip;
    store.load(quickScore('bass'));
    expect([store.beatClip, store.ctx.duration, store.selection, store.dirty]).toEqual([
      clip,
      model.Duration.Eighth,
      null,
      false,
    ]);
    expect(store.cursor).toEqual(at(0, 0, 4));
    const seen = notified();
    store.undo();
    expect(notified()).toBe(seen);
  });
});

describe('cursor moves', () => {
  it('adds a rest in a short bar and moves on from an empty one', () => {
    const { store } = storeOn(scoreOf([['4 1s1'], ['_'], ['_']]));
    store.right();
    expect([store.cursor.beat, beatsText(store.score, 0, 0), store.history.undoStack.length]).toEqual([
      1,
      ['4 1s1', '4'],
      1,
    ]);
    store.gotoBar(1);
    store.right();
    expect(store.cursor).toEqual(at(2, 0, 6));
  });

  it('adds a bar after a full last bar, with one undo step', () => {
    const { store } = storeOn(scoreOf([['1 0s1']]));
    store.right();
    expect([store.score.masterBars.length, store.cursor.bar, store.history.undoStack.length]).toEqual([2, 1, 1]);
  });

  it('clears a selection also where the position stays', () => {
    const { store, notified } = storeOn(scoreOf([['4 1s1', '4'], ['_']]));
    store.selectLeft();
    expect(store.selection).not.toBeNull();
    store.left();
    expect([store.selection, store.cursor, notified()]).toEqual([null, at(0, 0, 6), 2]);
  });

  it('goes to the last track for an index past it and keeps the place on its own track', () => {
    const { store } = storeOn(quickScore('band'), at(2, 0, 5));
    store.gotoTrack(9);
    expect(store.cursor).toEqual(at(2, 0, 5, 2));
    store.selectRight();
    store.gotoTrack(2);
    expect([store.cursor, store.selection]).toEqual([at(3, 0, 5, 2), null]);
  });

  it('moves strings within the track and between markers', () => {
    const { store } = storeOn(scoreOf([['_'], ['_'], ['_'], ['_']]));
    store.up();
    expect(store.cursor.string).toBe(6);
    store.down();
    expect(store.cursor.string).toBe(5);
    store.gotoBar(2);
    store.run(setMarker('Solo'));
    store.run(setTimeSignature(3, 4));
    store.gotoBar(0);
    store.nextMarker();
    expect(store.cursor.bar).toBe(2);
    store.gotoBar(3);
    store.prevMarker();
    expect(store.cursor.bar).toBe(2);
  });
});
