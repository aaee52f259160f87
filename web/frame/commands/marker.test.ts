import { model } from '@coderline/alphatab';
import { describe, expect, it } from 'vitest';
import { editor } from '../../document/editor';
import { at, beatsText, scoreOf } from '../../document/testkit';
import { uiStore } from '../uiStore';
import { runCommand } from './registry';
import { fresh, press } from './testkit';

const full = ['4 1s1', '4', '4', '4 3s1'];

/** Five full bars, with markers on bars 2 and 4 unless told otherwise. */
function markedScore(markers: number[] = [1, 3]): model.Score {
  const score = scoreOf([full, full, full, full, full]);
  for (const bar of markers) {
    const section = new model.Section();
    section.text = `Part ${bar}`;
    score.masterBars[bar].section = section;
  }
  return score;
}

// [id, markers, cursor before as [bar, beat, string], cursor after]
const markerMoves: [string, number[], [number, number, number], [number, number, number]][] = [
  ['next', [1, 3], [0, 2, 3], [1, 0, 3]],
  ['next', [1, 3], [1, 0, 1], [3, 0, 1]],
  ['next', [1, 3], [3, 1, 1], [3, 1, 1]],
  ['prev', [1, 3], [3, 0, 2], [1, 0, 2]],
  ['prev', [1, 3], [2, 3, 1], [1, 0, 1]],
  ['prev', [1, 3], [1, 2, 1], [1, 2, 1]],
  ['prev', [], [2, 1, 1], [2, 1, 1]],
  ['next', [], [2, 1, 1], [2, 1, 1]],
];

// With selection mode off the selection commands and their chords jump between markers too.
const roads = (way: string) =>
  way === 'next' ? ['marker.next', 'select.right', 'Shift+ArrowRight'] : ['marker.prev', 'select.left', 'Shift+ArrowLeft'];

describe('the marker commands', () => {
  it.each(markerMoves.flatMap(([way, ...rest]) => roads(way).map((road) => [road, ...rest] as const)))(
    '%s with markers on %j from %j goes to %j, clearing the selection',
    (road, markers, before, after) => {
      fresh(markedScore(markers));
      editor.setCursor(at(...before));
      editor.extendTo(at(...before));
      if (road.includes('+')) expect(press(road)).toBe(true);
      else runCommand(road);
      expect(editor.cursor).toEqual(at(...after));
      expect([editor.selection, editor.history.undoStack.length, editor.dirty]).toEqual([null, 0, false]);
    },
  );

  it.each(['Shift+Insert', 'Shift+KeyM'])('%s opens the marker dialog on a rest and on an empty bar alike', (chord) => {
    for (const cursor of [at(0, 1), at(1, 0)]) {
      fresh(scoreOf([full, ['_']]), cursor);
      expect(press(chord)).toBe(true);
      expect([uiStore.getState().dialog, editor.history.undoStack.length]).toEqual(['marker', 0]);
      expect(beatsText(editor.score, 0, 1)).toEqual(['_']);
    }
  });
});
