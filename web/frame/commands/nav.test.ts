import { describe, expect, it, vi } from 'vitest';
import { editor } from '../../document/editor';
import { at, beatsText, scoreOf } from '../../document/testkit';
import { fresh, press } from './testkit';

const full = ['4 0s1', '4', '4', '4'];

describe('moving the cursor with the keys', () => {
  // [case, bars, cursor before, chord, cursor after as [bar, beat, string], undo steps]
  const cases: [string, string[][], ReturnType<typeof at>, string, [number, number, number], number][] = [
    ['Next Beat goes to the next beat of the bar', [full], at(0, 1), 'ArrowRight', [0, 2, 1], 0],
    ['Next Beat crosses into the next bar', [full, ['1']], at(0, 3), 'ArrowRight', [1, 0, 1], 0],
    ['Next Beat grows a short bar by a rest like its last beat', [['8. 3s1']], at(0, 0), 'ArrowRight', [0, 1, 1], 1],
    ['Next Beat on a full last bar appends a bar', [full], at(0, 3), 'ArrowRight', [1, 0, 1], 1],
    ['Enter is Next Beat too', [full], at(0, 0), 'Enter', [0, 1, 1], 0],
    ['Previous Beat from a bar start goes to the last beat before', [full, ['1']], at(1, 0), 'ArrowLeft', [0, 3, 1], 0],
    ['Previous Beat stays on the first beat of the score', [full], at(0, 0), 'ArrowLeft', [0, 0, 1], 0],
    ['String Up goes one line up', [full], at(0, 0, 3), 'ArrowUp', [0, 0, 4], 0],
    ['String Up stays on the top string', [full], at(0, 0, 6), 'ArrowUp', [0, 0, 6], 0],
    ['String Down stays on string 1', [full], at(0, 0, 1), 'ArrowDown', [0, 0, 1], 0],
    ['Home goes to the first beat of the bar', [full], at(0, 2), 'Home', [0, 0, 1], 0],
    ['End goes to the last beat of the bar', [full], at(0, 1), 'End', [0, 3, 1], 0],
    ['Shift+Home is End too', [full], at(0, 1), 'Shift+Home', [0, 3, 1], 0],
    ['End of the Track goes to the last beat of the last bar', [['1'], full], at(0, 0, 2), 'Mod+Shift+Home', [1, 3, 2], 0],
  ];
  it.each(cases)('%s', (_case, bars, before, chord, [bar, beat, string], steps) => {
    fresh(scoreOf(bars), before);
    editor.extendTo(before);
    expect(press(chord)).toBe(true);
    expect(editor.cursor).toEqual({ track: 0, bar, beat, string });
    expect(editor.history.undoStack.length).toBe(steps);
    expect(editor.selection).toBeNull();
  });

  it('grows a short bar with a rest of the last beat’s duration and dots', () => {
    fresh(scoreOf([['8. 3s1']]), at(0, 0));
    press('ArrowRight');
    expect(beatsText(editor.score, 0, 0)).toEqual(['8. 3s1', '8.']);
  });

  it('undoes an appended bar, back to the beat it came from', () => {
    fresh(scoreOf([full]), at(0, 3));
    press('ArrowRight');
    expect(editor.score.masterBars.length).toBe(2);
    press('Mod+KeyZ');
    expect(editor.score.masterBars.length).toBe(1);
    expect(editor.cursor).toEqual(at(0, 3));
  });

  it('does nothing at all on a last bar of empty beats', () => {
    fresh(scoreOf([full, ['_']]), at(1, 0));
    const notified = vi.fn();
    const stop = editor.subscribe(notified);
    press('ArrowRight');
    stop();
    expect(notified).not.toHaveBeenCalled();
    expect(editor.score.masterBars.length).toBe(2);
  });
});
