// A tool bar button bound to a command id. Its pressed state comes from the tool bar, never from
// the command's check mark; a command whose part this program lacks shows disabled and says why.

import type { ComponentChildren } from 'preact';
import { commandsById, runCommand, unavailableText } from '../commands/registry';
import { shortcutLabel } from '../keymap';
import { withoutEllipsis } from './shown';

export interface CommandButtonProps {
  id: string;
  label: ComponentChildren;
  title?: string;
  on?: boolean;
  className?: string;
}

/**
 * A press must not take the focus: a focused button would answer Space and Enter, which belong to
 * the score.
 */
export const keepFocus = (e: MouseEvent): void => e.preventDefault();

export function CommandButton({ id, label, title, on, className }: CommandButtonProps) {
  const command = commandsById.get(id);
  const text = withoutEllipsis(title ?? command?.label ?? id);
  const why = command ? unavailableText(command) : null;
  const classes = ['tb', className, on ? 'on' : ''].filter((c) => c).join(' ');
  return (
    <button
      type="button"
      class={classes}
      data-tip={text}
      data-kbd={shortcutLabel(id)}
      aria-label={text}
      aria-pressed={on === undefined ? undefined : on ? 'true' : 'false'}
      disabled={why !== null}
      title={why ?? undefined}
      onMouseDown={keepFocus}
      onClick={() => runCommand(id)}
    >
      {label}
    </button>
  );
}
