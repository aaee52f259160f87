import type { VNode } from 'preact';
import { describe, expect, it } from 'vitest';
import { editor } from '../document/editor';
import { at, scoreOf } from '../document/testkit';
import { fresh } from './commands/testkit';
import {
  contextBarItems,
  contextItems,
  contextTitle,
  fitInWindow,
  menuPlacement,
  MenuRow,
  SEPARATOR,
} from './contextMenu';
import { commandsById } from './commands/registry';
import { ui, uiStore } from './uiStore';

describe('the context menu lists', () => {
  it('names every item a command the table holds, with the labels of the menu', () => {
    const labels = contextItems(true, false)
      .filter((id) => id !== SEPARATOR)
      .map((id) => commandsById.get(id)?.label);
    expect(labels).toEqual([
      'Cut', 'Copy', 'Paste', 'Delete Selection',
      'Time Signature…', 'Key Signature…', 'Tempo…',
      'Repeat Open', 'Repeat Close…', 'Alternate Endings…', 'Double Bar', 'Marker…',
      'Insert Bar', 'Delete Bar', 'Clear Bars…', 'Cut Bars…', 'Copy Bars…', 'Paste Bars…',
      'Insert a Beat', 'Delete the Beat', 'Rest', 'Text…', 'Chord…',
    ]);
  });

  it.each([
    ['a selection', true, false, 'edit.cut', 27],
    ['a selection and copied beats: no second paste', true, true, 'edit.cut', 27],
    ['copied beats alone', false, true, 'edit.paste', 24],
    ['neither', false, false, 'bar.timeSig', 22],
  ])('with %s the menu starts with %s and holds %i rows', (_, selection, clip, first, rows) => {
    const items = contextItems(selection, clip);
    expect([items[0], items.length]).toEqual([first, rows]);
    expect(items.slice(-contextBarItems.length)).toEqual(contextBarItems);
    if (clip && !selection) expect(items[1]).toBe(SEPARATOR);
  });

  it.each([
    [true, 4, 'Selection'],
    [false, 0, 'Bar 1'],
    [false, 11, 'Bar 12'],
  ])('titles a selection %s at bar index %i "%s"', (selection, bar, title) => {
    expect(contextTitle(selection, bar)).toBe(title);
  });
});

describe('placing the menu', () => {
  it.each([
    ['in the open', { x: 100, y: 100 }, 1280, 800, { left: 100, top: 100 }],
    ['near the right edge', { x: 1200, y: 100 }, 1280, 800, { left: 980, top: 100 }],
    ['near the bottom edge', { x: 100, y: 700 }, 1280, 800, { left: 100, top: 280 }],
    ['in a window less than 528 high', { x: 100, y: 300 }, 1280, 500, { left: 100, top: 8 }],
  ])('%s it goes where the clamp says', (_, at, w, h, place) => {
    expect(menuPlacement(at, w, h)).toEqual(place);
  });

  // The clamp assumes at most 300 by 520 pixels; a taller list or a narrow window is held inside.
  it.each([
    ['a list taller than the room under it', { left: 100, top: 280 }, { width: 290, height: 650 }, 1280, 800, { left: 100, top: 150 }],
    ['a list wider than the room beside it', { left: 980, top: 10 }, { width: 340, height: 300 }, 1280, 800, { left: 940, top: 10 }],
    ['a window narrower than the list', { left: -100, top: 8 }, { width: 290, height: 300 }, 200, 800, { left: 0, top: 8 }],
    ['a window shorter than the list', { left: 10, top: 8 }, { width: 290, height: 500 }, 1280, 400, { left: 10, top: 0 }],
    ['a list that fits', { left: 100, top: 100 }, { width: 290, height: 500 }, 1280, 800, { left: 100, top: 100 }],
  ])('%s stays inside the window', (_, place, size, w, h, fitted) => {
    expect(fitInWindow(place, size, w, h)).toEqual(fitted);
  });
});

type Node = VNode<Record<string, unknown>>;
const spans = (row: Node) => (row.props.children as Node[]).map((s) => s.props.children);

describe('a row of the menu', () => {
  it('ticks Repeat Open after the cursor bar, and shows the chord beside the label', () => {
    fresh(scoreOf([['4'], ['4']]), at(1, 0, 6));
    const row = () => MenuRow({ id: 'bar.repeatOpen' }) as Node;
    expect(spans(row())[0]).toBe('');
    editor.score.masterBars[1].isRepeatStart = true;
    expect(spans(row())[0]).toBe('✓');
    editor.gotoBar(0);
    expect(spans(row())[0]).toBe('');
    expect(spans(MenuRow({ id: 'bar.insert' }) as Node).slice(1)).toEqual(['Insert Bar', 'Ctrl+Ins']);
  });

  it('closes the menu before its command runs', () => {
    fresh(scoreOf([['4'], ['4']]), at(0, 0, 6));
    ui().setMenu({ x: 5, y: 5 });
    let menuWhenRun: unknown = 'not run';
    const insert = commandsById.get('bar.insert')!;
    const run = insert.run;
    insert.run = () => {
      menuWhenRun = uiStore.getState().menu;
      run();
    };
    try {
      const row = MenuRow({ id: 'bar.insert' }) as Node;
      (row.props.onClick as (e: { button: number }) => void)({ button: 0 });
    } finally {
      insert.run = run;
    }
    expect(menuWhenRun).toBeNull();
    expect(editor.score.masterBars.length).toBe(3);
  });

  it('renders a separator as a rule and an id the table lacks as nothing', () => {
    expect((MenuRow({ id: SEPARATOR }) as Node).type).toBe('hr');
    expect(MenuRow({ id: 'no.such' })).toBeNull();
  });
});
