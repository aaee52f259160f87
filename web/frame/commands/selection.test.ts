import { model } from '@coderline/alphatab';
import { describe, expect, it, vi } from 'vitest';
import { editor } from '../../document/editor';
import { at, scoreOf } from '../../document/testkit';
import { ui } from '../uiStore';
import { runCommand } from './registry';
import { fresh, type } from './testkit';

const full = ['4 1s1', '4', '4', '4 3s1'];
const short = ['4 1s1', '4 2s1'];

/** What the selection covers as [bar, beat] pairs from anchor to head, and where the cursor is. */
const selected = () => {
  const s = editor.selection;
  return {
    selection: s && [s.anchor.bar, s.anchor.beat, s.head.bar, s.head.beat],
    cursor: [editor.cursor.bar, editor.cursor.beat],
  };
};

describe('extending the selection, with selection mode on', () => {
  // [case, bars, cursor before as [bar, beat], chords, selection as anchor..head, cursor after]
  const cases: [string, string[][], [number, number], string[], number[] | null, number[]][] = [
    ['left on the first beat of the score selects that beat', [full], [0, 0], ['Shift+ArrowLeft'], [0, 0, 0, 0], [0, 0]],
    ['left from a bar start reaches the last beat before', [full, full], [1, 0], ['Shift+ArrowLeft'], [1, 0, 0, 3], [0, 3]],
    ['right from the end of a full bar crosses into the next', [full, full], [0, 3], ['Shift+ArrowRight'], [0, 3, 1, 0], [1, 0]],
    ['right from the end of a short bar does nothing', [short, full], [0, 1], ['Shift+ArrowRight'], null, [0, 1]],
    ['right from the last beat of the score does nothing', [full], [0, 3], ['Shift+ArrowRight'], null, [0, 3]],
    ['two rights and a left keep the first anchor', [full], [0, 1], ['Shift+ArrowRight', 'Shift+ArrowRight', 'Shift+ArrowLeft'], [0, 1, 0, 2], [0, 2]],
    ['a left after a right shrinks back to one beat', [full], [0, 1], ['Shift+ArrowRight', 'Shift+ArrowLeft'], [0, 1, 0, 1], [0, 1]],
  ];
  it.each(cases)('%s', (_case, bars, before, chords, selection, cursor) => {
    fresh(scoreOf(bars), at(...before));
    ui().setView({ selection: true });
    const notified = vi.fn();
    const stop = editor.subscribe(notified);
    type(...chords);
    stop();
    expect(selected()).toEqual({ selection, cursor });
    expect(notified).toHaveBeenCalledTimes(selection ? chords.length : 0);
    expect([editor.score.masterBars.length, editor.history.undoStack.length, editor.dirty]).toEqual([bars.length, 0, false]);
  });

  it('turning selection mode off makes the same commands jump between markers at once', () => {
    const score = scoreOf([full, full, full]);
    score.masterBars[2].section = new model.Section();
    fresh(score, at(0, 1));
    ui().setView({ selection: true });
    runCommand('select.right');
    expect(selected()).toEqual({ selection: [0, 1, 0, 2], cursor: [0, 2] });
    ui().setView({ selection: false });
    runCommand('select.right');
    expect(selected()).toEqual({ selection: null, cursor: [2, 0] });
    ui().setView({ selection: true });
    runCommand('select.left');
    expect(selected()).toEqual({ selection: [2, 0, 1, 3], cursor: [1, 3] });
  });
});
