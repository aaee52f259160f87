import { describe, expect, it } from 'vitest';
import { editor } from '../../document/editor';
import { quickScore } from '../../document/factories';
import { at, beatsText, scoreOf, setBeats } from '../../document/testkit';
import { ui, uiStore } from '../uiStore';
import { boxes } from './boxes';
import { runCommand } from './registry';
import { fresh, fretAtCursor, press, type } from './testkit';

const message = () => uiStore.getState().message;
const twoBars = () => scoreOf([['4 1s1', '4 2s1', '4 3s1', '4 4s1'], ['2 5s1', '2 6s1']]);

describe('undo and redo', () => {
  it('take back a typed fret and bring it again, with every redo chord', () => {
    fresh(scoreOf([['1']]), at(0, 0));
    type('Digit1', 'Digit2');
    expect(fretAtCursor()).toBe(12);
    for (const redo of ['Mod+KeyY', 'Mod+Shift+KeyZ']) {
      press('Mod+KeyZ');
      expect(fretAtCursor()).toBeUndefined();
      press(redo);
      expect(fretAtCursor()).toBe(12);
    }
  });

  it('do nothing and say nothing with an empty history', () => {
    fresh();
    ui().say('kept');
    const { version } = editor;
    runCommand('edit.undo');
    runCommand('edit.redo');
    expect(editor.version).toBe(version);
    expect(message()).toBe('kept');
  });
});

describe('the selection commands', () => {
  // [case, selection mode, selected from..to on track 0 (or none), command, message, clip made]
  const cases: [string, boolean, [number, number, number, number] | null, string, string, 'bars' | 'beats' | null][] = [
    ['copy of whole bars', true, [0, 0, 1, 1], 'edit.copy', 'Copied the selected bars.', 'bars'],
    ['copy of part of a bar', true, [0, 1, 0, 2], 'edit.copy', 'Copied the selected beats.', 'beats'],
    ['delete with nothing selected', true, null, 'edit.deleteSelection', 'Nothing is selected.', null],
    ['delete with selection mode off', false, [0, 1, 0, 2], 'edit.deleteSelection', 'Nothing is selected.', null],
    ['select all with selection mode off', false, null, 'edit.selectAll', 'Turn on selection in Options → Preferences → Editing.', null],
  ];
  it.each(cases)('%s', (_case, mode, range, id, said, clip) => {
    fresh(twoBars());
    ui().setView({ selection: mode });
    if (range) {
      editor.setCursor(at(range[0], range[1]));
      editor.extendTo(at(range[2], range[3]));
    }
    const before = editor.score;
    runCommand(id);
    expect(message()).toBe(said);
    expect([editor.clip !== null, editor.beatClip !== null]).toEqual([clip === 'bars', clip === 'beats']);
    expect(editor.history.undoStack.length).toBe(0);
    expect(editor.score).toBe(before);
  });

  it('cut of whole bars copies them and leaves each bar one empty beat, as one undo step', () => {
    fresh(twoBars());
    ui().setView({ selection: true });
    editor.setCursor(at(0, 0));
    editor.extendTo(at(1, 1));
    press('Mod+KeyX');
    expect(editor.clip?.track).toBe(0);
    expect([beatsText(editor.score, 0, 0), beatsText(editor.score, 0, 1)]).toEqual([['_'], ['_']]);
    expect(editor.history.undoStack.length).toBe(1);
    expect(message()).toBe('');
  });

  it('delete of a selection removes its beats as one undo step', () => {
    fresh(twoBars());
    ui().setView({ selection: true });
    editor.setCursor(at(0, 1));
    editor.extendTo(at(0, 2));
    runCommand('edit.deleteSelection');
    expect(beatsText(editor.score, 0, 0)).toEqual(['4 1s1', '4 4s1']);
    expect(editor.history.undoStack.length).toBe(1);
  });

  it('select all takes the whole track and puts the cursor on its last beat', () => {
    fresh(twoBars(), at(0, 2));
    ui().setView({ selection: true });
    press('Mod+KeyA');
    expect(editor.selection).toEqual({ track: 0, anchor: { bar: 0, beat: 0 }, head: { bar: 1, beat: 1 } });
    expect(editor.cursor).toMatchObject({ bar: 1, beat: 1 });
  });
});

describe('paste', () => {
  /** Copies bar 1 of the first track (or of all tracks), or its beats 2 and 3, then moves to bar 2. */
  function copied(kind: 'beats' | 'track bar' | 'all bars', mode: boolean, score = scoreOf([['4 1s1', '4 2s1', '4 3s1', '4 4s1'], ['1']])) {
    fresh(score);
    ui().setView({ selection: true });
    editor.setCursor(at(0, kind === 'beats' ? 1 : 0));
    editor.extendTo(at(0, kind === 'beats' ? 2 : 3));
    if (kind === 'all bars') editor.copy(0, 0, true);
    else editor.copySelection();
    ui().setView({ selection: mode });
    editor.setCursor(at(1, 0));
  }

  // [case, clip, selection mode, pasted at once]
  const cases: [string, 'beats' | 'track bar' | 'all bars', boolean, boolean][] = [
    ['a beat clip pastes with selection mode off', 'beats', false, true],
    ['a beat clip pastes with selection mode on', 'beats', true, true],
    ['a one-track bar clip pastes with selection mode on', 'track bar', true, true],
    ['a one-track bar clip asks how with selection mode off', 'track bar', false, false],
    ['a bar clip of all tracks always asks how', 'all bars', true, false],
  ];
  it.each(cases)('%s', (_case, kind, mode, direct) => {
    copied(kind, mode);
    press('Mod+KeyV');
    expect(editor.history.undoStack.length).toBe(direct ? 1 : 0);
    expect(beatsText(editor.score, 0, 1)[0]).toBe(direct ? (kind === 'beats' ? '4 2s1' : '4 1s1') : '1');
    expect(boxes.errorBox).not.toHaveBeenCalled();
  });

  it('with nothing copied pastes nothing', () => {
    fresh();
    ui().setView({ selection: true });
    press('Mod+KeyV');
    expect(editor.history.undoStack.length).toBe(0);
    expect(boxes.errorBox).not.toHaveBeenCalled();
  });

  it('refuses beats of a six-string track on a four-string one in an error box, changing nothing', () => {
    const band = quickScore('band');
    setBeats(band, 0, 0, ['4 1s1', '4 2s1', '4 3s1', '4 4s1']);
    copied('beats', false, band);
    editor.gotoTrack(1);
    const before = beatsText(editor.score, 1, 1);
    press('Mod+KeyV');
    expect(boxes.errorBox).toHaveBeenCalledWith('The source and destination tracks must have the same number of strings.');
    expect(beatsText(editor.score, 1, 1)).toEqual(before);
    expect(editor.history.undoStack.length).toBe(0);
    expect(editor.beatClip).not.toBeNull();
  });
});
