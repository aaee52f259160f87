import type { VNode } from 'preact';
import { describe, expect, it, vi } from 'vitest';
import { commandsById } from '../commands/registry';
import { fresh, withParts } from '../commands/testkit';
import { ui } from '../uiStore';
import { CommandButton, type CommandButtonProps } from './CommandButton';

type Props = Record<string, unknown>;

/** The button's attributes as it renders them. */
function attrs(props: CommandButtonProps): Props {
  const { props: p } = CommandButton(props) as VNode<Props>;
  const { onClick, onMouseDown, children, ...rest } = p;
  return Object.fromEntries(Object.entries(rest).filter(([, v]) => v !== undefined));
}

describe('a command button', () => {
  it('takes its tooltip from the title, else the label without its ellipsis, else the id', () => {
    fresh();
    expect(attrs({ id: 'file.open', label: 'o' })).toEqual({
      type: 'button', class: 'tb', 'data-tip': 'Open', 'data-kbd': 'Ctrl+O', 'aria-label': 'Open', disabled: false,
    });
    expect(attrs({ id: 'note.dot', label: '•', title: 'Dotted' })).toMatchObject({ 'data-tip': 'Dotted', 'data-kbd': 'Num *' });
    expect(attrs({ id: 'bar.repeatOpen', label: 'r' })).toMatchObject({ 'data-tip': 'Repeat Open', 'data-kbd': '' });
    expect(attrs({ id: 'no.such', label: 'x' })).toMatchObject({ 'data-tip': 'no.such', 'aria-label': 'no.such', disabled: false });
  });

  it.each([
    [{ className: 'text' }, 'tb text', undefined],
    [{ className: '', on: false }, 'tb', 'false'],
    [{ className: 'rec live', on: true }, 'tb rec live on', 'true'],
  ])('with %j has the classes “%s” and aria-pressed %s', (extra, cls, ariaPressed) => {
    fresh();
    const a = attrs({ id: 'sound.recordGuitar', label: '●', ...extra });
    expect([a.class, a['aria-pressed']]).toEqual([cls, ariaPressed]);
  });

  it('runs its command on a click, and nothing for an id the table lacks', () => {
    fresh();
    const command = commandsById.get('view.letRing')!;
    const run = vi.spyOn(command, 'run').mockImplementation(() => {});
    try {
      ((CommandButton({ id: 'view.letRing', label: 'l' }) as VNode<Props>).props.onClick as () => void)();
      ((CommandButton({ id: 'no.such', label: 'x' }) as VNode<Props>).props.onClick as () => void)();
      expect(run).toHaveBeenCalledTimes(1);
    } finally {
      run.mockRestore();
    }
    expect(ui().message).toBe('');
  });

  it('shows disabled, saying why, while its part is missing from the program', () => {
    fresh();
    withParts({ toggleRecording: null, hasDialog: (id) => id !== 'tempo' });
    expect(attrs({ id: 'sound.recordGuitar', label: '●' })).toMatchObject({
      disabled: true,
      title: '“Record from Guitar” is not available in this version.',
    });
    expect(attrs({ id: 'bar.tempo', label: '♩' })).toMatchObject({ disabled: true });
    withParts({ toggleRecording: () => {} });
    expect(attrs({ id: 'sound.recordGuitar', label: '●' })).toMatchObject({ disabled: false });
  });
});
