import { afterEach, describe, expect, it } from 'vitest';
import { editor } from '../../document/editor';
import { relinkScore } from '../../document/model';
import { setRepeatCount } from '../../document/ops/bars';
import { at, beatsText, scoreOf } from '../../document/testkit';
import { playback } from '../../views/playbackSeam';
import { defaultKeymap } from '../keymap';
import { type DialogId, ui, uiStore } from '../uiStore';
import { commandsById, runCommand } from './registry';
import { fresh, press } from './testkit';

/** Three bars: four quarters, a whole, two halves. */
const threeBars = () => scoreOf([['4 1s1', '4 2s1', '4 3s1', '4 4s1'], ['1 5s1'], ['2 6s1', '2 7s1']]);

/** Runs the command by id, and again from a fresh start by each of its default chords. */
const roads = (id: string): string[] => ['runCommand', ...(defaultKeymap[id] ?? [])];
const go = (id: string, road: string) => (road === 'runCommand' ? runCommand(id) : press(road));

function outcome() {
  const { bar, beat, string } = editor.cursor;
  const state = uiStore.getState();
  return {
    cursor: [bar, beat, string],
    firstFrets: editor.score.tracks[0].staves[0].bars.map((b) => beatsText(editor.score, 0, b.index)[0]),
    steps: editor.history.undoStack.length,
    dirty: editor.dirty,
    selected: editor.selection !== null,
    dialog: state.dialog,
    message: state.message,
  };
}

const unchanged = ['4 1s1', '1 5s1', '2 6s1'];
const moved = (cursor: number[]) => ({ cursor, firstFrets: unchanged, steps: 0, dirty: false, selected: false });
const edited = (cursor: number[], firstFrets: string[]) => ({ cursor, firstFrets, steps: 1, dirty: true, selected: false });
const opens = (dialog: DialogId | null, message = '') => ({ firstFrets: unchanged, steps: 0, dirty: false, selected: true, dialog, message });

describe('the bar commands', () => {
  // [id, cursor before as [bar, beat, string], what follows]
  const cases: [string, [number, number, number], Partial<ReturnType<typeof outcome>>][] = [
    ['bar.first', [2, 1, 3], moved([0, 0, 3])],
    ['bar.prev', [1, 0, 2], moved([0, 0, 2])],
    ['bar.prev', [0, 2, 1], moved([0, 0, 1])],
    ['bar.next', [0, 2, 1], moved([1, 0, 1])],
    ['bar.next', [2, 1, 1], moved([2, 0, 1])],
    ['bar.last', [0, 1, 2], moved([2, 0, 2])],
    ['bar.insert', [1, 0, 1], edited([1, 0, 1], ['4 1s1', '_', '1 5s1', '2 6s1'])],
    ['bar.delete', [1, 0, 1], edited([1, 0, 1], ['4 1s1', '2 6s1'])],
    ['bar.delete', [2, 1, 1], edited([1, 0, 1], ['4 1s1', '1 5s1'])],
    ['bar.repeatOpen', [1, 0, 1], edited([1, 0, 1], unchanged)],
    ['bar.doubleBar', [2, 1, 1], edited([2, 1, 1], unchanged)],
    ['bar.paste', [1, 0, 1], opens(null, 'Nothing to paste: copy bars first.')],
    ['bar.cut', [1, 0, 1], opens('cutBars')],
    ['bar.copy', [1, 0, 1], opens('copyBars')],
    ['bar.clear', [1, 0, 1], opens('clearBars')],
    ['bar.keySig', [1, 0, 1], opens('keySig')],
    ['bar.timeSig', [1, 0, 1], opens('timeSig')],
    ['bar.altEndings', [1, 0, 1], opens('altEndings')],
    ['bar.repeatClose', [1, 0, 1], opens('repeatClose')],
    ['bar.tempo', [1, 0, 1], opens('tempo')],
  ];
  it.each(cases.flatMap(([id, before, after]) => roads(id).map((road) => [id, before, road, after] as const)))(
    '%s from %j by %s',
    (id, before, road, after) => {
      fresh(threeBars());
      ui().setView({ selection: true });
      editor.setCursor(at(...before));
      editor.extendTo(at(...before));
      go(id, road);
      expect(outcome()).toMatchObject(after);
    },
  );

  it('flip the repeat-open and double-bar marks of the cursor bar, one undo step a run, with ticks that follow the cursor', () => {
    fresh(threeBars(), at(1, 0));
    const [repeatOpen, doubleBar] = [commandsById.get('bar.repeatOpen')!, commandsById.get('bar.doubleBar')!];
    runCommand('bar.repeatOpen');
    runCommand('bar.doubleBar');
    expect([repeatOpen.checked!(), doubleBar.checked!()]).toEqual([true, true]);
    editor.gotoBar(0);
    expect([repeatOpen.checked!(), doubleBar.checked!()]).toEqual([false, false]);
    editor.gotoBar(1);
    runCommand('bar.repeatOpen');
    expect([editor.score.masterBars[1].isRepeatStart, repeatOpen.checked!()]).toEqual([false, false]);
    expect(editor.history.undoStack.length).toBe(3);
  });

  it('tick Repeat Close on a bar that repeats, and not once its repeat count is 0', () => {
    fresh(threeBars(), at(2, 0));
    editor.score.masterBars[2].repeatCount = 3;
    const repeatClose = commandsById.get('bar.repeatClose')!;
    expect(repeatClose.checked!()).toBe(true);
    editor.run(setRepeatCount(0));
    expect(repeatClose.checked!()).toBe(false);
  });

  it('insert a bar shaped like the cursor bar, leaving its repeat mark on the old bar', () => {
    const score = threeBars();
    score.masterBars[0].timeSignatureNumerator = 3;
    score.masterBars[0].isRepeatStart = true;
    relinkScore(score);
    fresh(score, at(0, 2));
    press('Mod+Insert');
    const [first, second] = editor.score.masterBars;
    expect([first.timeSignatureNumerator, first.isRepeatStart, beatsText(editor.score, 0, 0)]).toEqual([3, false, ['_']]);
    expect([second.timeSignatureNumerator, second.isRepeatStart]).toEqual([3, true]);
    expect(editor.cursor).toEqual(at(0, 0));
  });

  it('delete the only bar, leaving one empty 4/4 bar, and undo brings it back', () => {
    const score = scoreOf([['2. 5s1', '4 3s1']]);
    score.masterBars[0].timeSignatureNumerator = 5;
    relinkScore(score);
    fresh(score, at(0, 1));
    runCommand('bar.delete');
    const only = () => editor.score.masterBars.map((m) => `${m.timeSignatureNumerator}/${m.timeSignatureDenominator}`);
    expect([only(), beatsText(editor.score, 0, 0)]).toEqual([['4/4'], ['_']]);
    press('Mod+KeyZ');
    expect([only(), beatsText(editor.score, 0, 0)]).toEqual([['5/4'], ['2. 5s1', '4 3s1']]);
  });
});

describe('the bar clipboard from the edit keys', () => {
  // [case, what was copied, chord, dialog, message]
  const cases: [string, 'nothing' | 'beats' | 'bars', string, DialogId | null, string][] = [
    ['Cut without a selection asks for the bars', 'nothing', 'Mod+KeyX', 'cutBars', ''],
    ['Copy without a selection asks for the bars', 'nothing', 'Mod+KeyC', 'copyBars', ''],
    ['Paste with nothing copied says so', 'nothing', 'Mod+KeyV', null, 'Nothing to paste: copy bars first.'],
    ['Paste of bars of all tracks asks how', 'bars', 'Mod+KeyV', 'pasteBars', ''],
  ];
  it.each(cases)('%s', (_case, copied, chord, dialog, message) => {
    fresh(threeBars());
    if (copied === 'bars') editor.copy(0, 1, true);
    press(chord);
    expect([uiStore.getState().dialog, uiStore.getState().message]).toEqual([dialog, message]);
    expect(editor.history.undoStack.length).toBe(0);
  });

  it('Paste Bars finds no bars once beats were copied from a selection', () => {
    fresh(threeBars());
    editor.copy(0, 1, true);
    ui().setView({ selection: true });
    editor.extendTo(at(0, 2));
    editor.copySelection();
    runCommand('bar.paste');
    expect([uiStore.getState().dialog, uiStore.getState().message]).toEqual([null, 'Nothing to paste: copy bars first.']);
  });
});

describe('while a guitar take records', () => {
  afterEach(() => playback.guitarInputStore.setState({ recording: false }));

  it.each(['bar.insert', 'bar.delete', 'bar.cut', 'bar.paste'])('%s is refused and changes nothing', (id) => {
    fresh(threeBars(), at(1, 0));
    editor.copy(0, 0, true);
    playback.guitarInputStore.setState({ recording: true });
    runCommand(id);
    expect(outcome()).toMatchObject({ firstFrets: unchanged, steps: 0, dialog: null, message: 'Stop the guitar recording first.' });
  });

  // the document itself: replacing it or stepping through its history would pull the take's bars away
  it.each(['edit.undo', 'edit.redo', 'track.delete', 'file.new', 'file.newFromTemplate', 'file.open', 'file.recent', 'file.importMidi'])(
    '%s is refused and leaves the document as it is',
    async (id) => {
      fresh(threeBars(), at(1, 0));
      editor.run(setRepeatCount(2));
      editor.undo();
      const score = editor.score;
      playback.guitarInputStore.setState({ recording: true });
      runCommand(id);
      await Promise.resolve();
      expect({ same: editor.score === score, undo: editor.history.undoStack.length, redo: editor.history.redoStack.length }).toEqual({
        same: true,
        undo: 0,
        redo: 1,
      });
      expect([ui().dialog, ui().start, ui().message]).toEqual([null, false, 'Stop the guitar recording first.']);
    },
  );
});
