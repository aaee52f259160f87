import type { VNode } from 'preact';
import { describe, expect, it, vi } from 'vitest';
import { at, scoreOf } from '../../document/testkit';
import { commandsById } from '../commands/registry';
import { fresh, withParts } from '../commands/testkit';
import { ui } from '../uiStore';
import { CommandItem } from './MenuBar';
import { menus } from './menus';

type Node = VNode<Record<string, unknown>>;

describe('the menu table', () => {
  it('holds twelve menus with their items and separators', () => {
    const shape = menus.map((m) => [m.title, m.items.filter((i) => i !== '-').length, m.items.filter((i) => i === '-').length]);
    expect(shape).toEqual([
      ['File', 11, 3], ['Edit', 10, 2], ['Track', 7, 1], ['Bar', 19, 3], ['Note', 23, 5], ['Effects', 20, 2],
      ['Markers', 3, 0], ['Sound', 15, 6], ['View', 9, 3], ['Tools', 3, 0], ['Options', 1, 0], ['Help', 2, 0],
    ]);
    const entries = menus.flatMap((m) => m.items).filter((i) => i !== '-');
    expect([entries.length, new Set(entries).size]).toEqual([123, 120]);
    expect(entries.filter((id, i) => entries.indexOf(id) !== i)).toEqual(['bar.cut', 'bar.copy', 'bar.paste']);
    // a separator never opens or closes a menu, and never follows another
    for (const { items } of menus) {
      expect([items[0], items.at(-1)]).not.toContain('-');
      expect(items.join(' ')).not.toContain('- -');
    }
  });
});

describe('a menu row', () => {
  /** The row as class: text, with its disabled state and title. */
  const row = (id: string) => {
    const node = CommandItem({ id }) as Node | null;
    if (!node) return null;
    const spans = (node.props.children as Node[]).map((s) => `${s.props.class}:${(s.props.children as string) ?? ''}`);
    return { spans, disabled: node.props.disabled, title: node.props.title };
  };

  it('shows the check mark, the label and the main chord', () => {
    fresh(scoreOf([['4. 3s1', '4']]), at(0, 0, 1));
    expect(row('note.dot')).toEqual({ spans: ['check:✓', 'label:Dotted', 'kbd:Num *'], disabled: false, title: undefined });
    expect(row('note.triplet')?.spans).toEqual(['check:', 'label:Triplet', 'kbd:/']);
    expect(row('bar.repeatOpen')?.spans).toEqual(['check:', 'label:Repeat Open', 'kbd:']);
    expect(row('view.zoomIn')?.spans).toEqual(['check:', 'label:Zoom In', 'kbd:Ctrl++']);
    expect(row('options.preferences')?.spans).toEqual(['check:', 'label:Preferences…', 'kbd:F7']);
    expect(row('no.such')).toBeNull();
  });

  it('is disabled while its command cannot run, and says why', () => {
    withParts({ hasDialog: (id) => id !== 'about' });
    expect(row('help.about')).toMatchObject({ disabled: true, title: '“About Quillmere” is not available in this version.' });
    expect(row('help.shortcuts')).toMatchObject({ disabled: false });
  });

  it('closes the menu before its command runs', () => {
    fresh();
    const order: string[] = [];
    const command = commandsById.get('view.letRing')!;
    const run = vi.spyOn(command, 'run').mockImplementation(() => void order.push('run'));
    try {
      const node = CommandItem({ id: 'view.letRing', onChoose: () => order.push('close') }) as Node;
      (node.props.onClick as () => void)();
      expect(order).toEqual(['close', 'run']);
    } finally {
      run.mockRestore();
    }
    expect(ui().message).toBe('');
  });
});
