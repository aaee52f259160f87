import { model } from '@coderline/alphatab';
import { describe, expect, it } from 'vitest';
import { editor } from '../../document/editor';
import { at, beatsText, scoreOf } from '../../document/testkit';
import { defaultKeymap } from '../keymap';
import { type DialogId, ui, uiStore } from '../uiStore';
import { commandsById, runCommand } from './registry';
import { fresh, press } from './testkit';

const { Duration } = model;

// Standard tuning, string 1 the low E: 3s2 is the C on the A string, 0s3 the open D.
const riff = [['4 1s1 3s2', '4', '2 0s3'], ['4 5s1', '4 7s2', '2 7s1']];

/** Runs the command by id, and again from a fresh start by each of its default chords. */
const roads = (id: string): string[] => ['runCommand', ...(defaultKeymap[id] ?? [])];
const go = (id: string, road: string) => (road === 'runCommand' ? runCommand(id) : press(road));

function arrange(bars: string[][], cursor: [number, number, number]): void {
  fresh(scoreOf(bars));
  editor.ctx.duration = Duration.Quarter;
  editor.setCursor(at(...cursor));
}

function outcome() {
  const { bar, beat, string } = editor.cursor;
  const state = uiStore.getState();
  return {
    bars: editor.score.masterBars.map((m) => beatsText(editor.score, 0, m.index)),
    cursor: [bar, beat, string],
    steps: editor.history.undoStack.length,
    message: state.message,
    dialog: state.dialog,
    input: editor.ctx.duration,
  };
}

const noNote = 'Put the cursor on a note first.';

describe('the note commands', () => {
  // [id, bars (riff when null), cursor before, bars after (riff's second bar when only one is given),
  //  cursor after (unchanged when null), undo steps, message]
  type Case = [string, string[][] | null, [number, number, number], string[][], [number, number, number] | null, number, string];
  const cases: Case[] = [
    ['note.insertBeat', null, [0, 0, 1], [['4', '4 1s1 3s2', '4', '2 0s3']], null, 1, ''],
    ['note.insertBeat', [['_']], [0, 0, 1], [['4']], null, 1, ''],
    ['note.deleteBeat', null, [0, 2, 3], [['4 1s1 3s2', '4']], [0, 1, 3], 1, ''],
    ['note.deleteBeat', [['1 3s1']], [0, 0, 1], [['_']], null, 1, ''],
    ['note.deleteNote', null, [0, 0, 2], [['4 1s1', '4', '2 0s3']], null, 1, ''],
    ['note.deleteNote', null, [0, 1, 2], [['4 1s1 3s2', '2 0s3']], null, 1, ''],
    ['note.deleteNote', null, [0, 0, 4], [riff[0]], null, 1, ''],
    ['note.backspace', null, [1, 0, 1], [riff[0], ['4 7s2', '2 7s1']], [0, 2, 1], 1, ''],
    ['note.backspace', null, [0, 0, 1], [['4', '2 0s3']], null, 1, ''],
    ['note.copyBeatToEnd', null, [0, 0, 1], [['4 1s1 3s2', '4', '2 0s3', '4 1s1 3s2']], [0, 3, 1], 1, ''],
    ['note.tieBeat', null, [1, 0, 1], [riff[0], ['4 0s3', '4 7s2', '2 7s1']], null, 1, ''],
    ['note.tieBeat', null, [0, 0, 1], [riff[0]], null, 1, ''],
    ['note.tieNote', null, [1, 1, 1], [riff[0], ['4 5s1', '4 7s2 5s1', '2 7s1']], null, 1, ''],
    ['note.tieNote', null, [0, 1, 4], [riff[0]], null, 1, ''],
    ['note.rest', null, [0, 0, 4], [['4', '4', '2 0s3']], null, 1, ''],
    ['note.durShorter', null, [0, 2, 1], [['4 1s1 3s2', '4', '4 0s3']], null, 1, ''],
    ['note.durShorter', [['64 2s1']], [0, 0, 1], [['64 2s1']], null, 1, ''],
    ['note.durLonger', null, [0, 2, 1], [['4 1s1 3s2', '4', '1 0s3']], null, 1, ''],
    ['note.durLonger', [['1 2s1']], [0, 0, 1], [['1 2s1']], null, 1, ''],
    ['note.dot', null, [0, 0, 1], [['4. 1s1 3s2', '4', '2 0s3']], null, 1, ''],
    ['note.dot', [['4.. 2s1']], [0, 0, 1], [['4 2s1']], null, 1, ''],
    ['note.triplet', null, [0, 1, 1], [['4 1s1 3s2', '4t', '2 0s3']], null, 1, ''],
    ['note.triplet', [['8t 2s1', '8t', '8t']], [0, 0, 1], [['8 2s1', '8t', '8t']], null, 1, ''],
    ['note.semitoneUp', null, [0, 0, 2], [['4 1s1 4s2', '4', '2 0s3']], null, 1, ''],
    ['note.semitoneUp', [['4 30s1']], [0, 0, 1], [['4 30s1']], null, 1, ''],
    ['note.semitoneUp', null, [0, 0, 3], [riff[0]], null, 0, noNote],
    ['note.semitoneDown', null, [0, 0, 2], [['4 1s1 2s2', '4', '2 0s3']], null, 1, ''],
    ['note.semitoneDown', null, [0, 2, 3], [riff[0]], null, 1, ''],
    ['note.semitoneDown', null, [0, 1, 1], [riff[0]], null, 0, noNote],
    ['note.stringDown', [['4 0s4']], [0, 0, 4], [['4 5s3']], [0, 0, 3], 1, ''],
    ['note.stringDown', null, [0, 0, 2], [riff[0]], null, 1, ''],
    ['note.stringDown', null, [0, 1, 2], [riff[0]], null, 0, noNote],
    ['note.stringUp', null, [0, 2, 3], [riff[0]], null, 1, ''],
    ['note.stringUp', [['4 3s6']], [0, 0, 6], [['4 3s6']], null, 1, ''],
    ['note.stringUp', null, [0, 0, 1], [riff[0]], null, 1, ''],
    ['note.stringUp', [['4 5s5']], [0, 0, 5], [['4 0s6']], [0, 0, 6], 1, ''],
    ['note.stringUp', null, [1, 1, 4], [riff[0]], null, 0, noNote],
  ];
  it.each(cases.flatMap(([id, ...rest]) => roads(id).map((road) => [id, rest[1], road, ...rest] as const)))(
    '%s from %j by %s',
    (id, _from, road, bars, before, after, afterCursor, steps, message) => {
      arrange(bars ?? riff, before);
      go(id, road);
      const expected = after.length === 1 && !bars ? [after[0], riff[1]] : after;
      expect(outcome()).toMatchObject({ bars: expected, cursor: afterCursor ?? before, steps, message });
    },
  );

  // [id, dialog]
  it.each([
    ['note.chord', 'chord'],
    ['note.text', 'text'],
    ['note.mixTable', 'tempo'],
    ['bar.tempo', 'tempo'],
  ])('%s opens the %s dialog on an empty beat too, changing nothing', (id, dialog) => {
    for (const road of roads(id)) {
      arrange([['_']], [0, 0, 1]);
      go(id, road);
      expect(outcome()).toMatchObject({ bars: [['_']], steps: 0, dialog: dialog as DialogId });
    }
  });

  it('make the tied notes ties to the notes before them', () => {
    arrange(riff, [1, 0, 3]);
    runCommand('note.tieBeat');
    editor.setCursor(at(1, 1, 3));
    runCommand('note.tieNote');
    const tied = (bar: number, beat: number) =>
      editor.score.tracks[0].staves[0].bars[bar].voices[0].beats[beat].notes.map((n) => n.isTieDestination);
    expect([tied(1, 0), tied(1, 1)]).toEqual([[true], [false, true]]);
    runCommand('note.tieNote');
    expect(tied(1, 1)).toEqual([false, false]);
  });

  it('make a changed duration the input duration, also at either end of the ladder', () => {
    for (const [bars, id, input] of [
      [[['64 2s1']], 'note.durShorter', Duration.SixtyFourth],
      [[['1 2s1']], 'note.durLonger', Duration.Whole],
      [[['8 2s1']], 'note.durLonger', Duration.Quarter],
    ] as const) {
      arrange(bars.map((b) => [...b]), [0, 0, 1]);
      editor.ctx.duration = Duration.Half;
      runCommand(id);
      expect(editor.ctx.duration).toBe(input);
    }
  });

  it('tick Dotted for one or two dots and Triplet for any tuplet of three', () => {
    arrange([['4. 1s1', '4.. 1s1', '4', '8t 1s1']], [0, 0, 1]);
    const [dot, triplet] = [commandsById.get('note.dot')!, commandsById.get('note.triplet')!];
    const ticks = () => [0, 1, 2, 3].map((beat) => (editor.setCursor(at(0, beat)), [dot.checked!(), triplet.checked!()]));
    editor.score.tracks[0].staves[0].bars[0].voices[0].beats[2].tupletNumerator = 3;
    editor.score.tracks[0].staves[0].bars[0].voices[0].beats[2].tupletDenominator = 4;
    expect(ticks()).toEqual([[true, false], [true, false], [false, true], [false, true]]);
  });

  describe('the delete keys with a selection', () => {
    // [case, selection mode, chord, bar after, cursor after]
    const cases: [string, boolean, string, string[], [number, number]][] = [
      ['Delete takes the selected beats', true, 'Delete', ['4 1s1 3s2'], [0, 0]],
      ['Backspace takes the selected beats', true, 'Backspace', ['4 1s1 3s2'], [0, 0]],
      ['Delete ignores a selection left from before selection mode went off', false, 'Delete', ['4 1s1 3s2', '2 0s3'], [0, 1]],
    ];
    it.each(cases)('%s', (_case, mode, chord, bar, [b, beat]) => {
      arrange(riff, [0, 2, 3]);
      ui().setView({ selection: true });
      editor.extendTo(at(0, 1, 3));
      ui().setView({ selection: mode });
      press(chord);
      expect(outcome()).toMatchObject({ bars: [bar, riff[1]], steps: 1 });
      expect([editor.cursor.bar, editor.cursor.beat, editor.selection]).toEqual([b, beat, null]);
    });
  });
});
