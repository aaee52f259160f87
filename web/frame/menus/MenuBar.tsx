// The strip across the top of the window: the brand and the twelve menus. A menu opens on a
// press of its title and follows the pointer to the next title while open; an outside press or
// Escape closes it. Choosing an item runs its command; the bar itself changes nothing.

import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { useEditor } from '../../document/editor';
import { commandsById, unavailableText } from '../commands/registry';
import { Logo } from '../icons';
import { shortcutLabel } from '../keymap';
import { ui, useUi } from '../uiStore';
import { menus } from './menus';
import './menus.css';

// A press on a title or an item must not take the focus: a focused button would answer Space
// and Enter, which belong to the score.
const keepFocus = (e: MouseEvent) => e.preventDefault();

/**
 * One command as a row of a drop-down list: its check mark, label and main chord. While the
 * command cannot run in this program the row is disabled and tells why.
 */
export function CommandItem({ id, onChoose }: { id: string; onChoose?: () => void }) {
  const command = commandsById.get(id);
  if (!command) return null;
  const why = unavailableText(command);
  return (
    <button
      type="button"
      class="menu-item"
      disabled={why !== null}
      title={why ?? undefined}
      onMouseDown={keepFocus}
      onClick={() => {
        onChoose?.();
        command.run();
      }}
    >
      <span class="check">{command.checked?.() ? '✓' : ''}</span>
      <span class="label">{command.label}</span>
      <span class="kbd">{shortcutLabel(id)}</span>
    </button>
  );
}

/** The items of a menu: separators and command rows, ids without a command left out. */
function MenuList({ items, close }: { items: readonly string[]; close: () => void }) {
  return (
    <div class="menu-list">
      {items.map((item, i) => (item === '-' ? <hr key={i} /> : <CommandItem key={i} id={item} onChoose={close} />))}
    </div>
  );
}

export function MenuBar() {
  // Check marks follow the document, the player and the view while a list stays open.
  useEditor();
  useUi((s) => s.player);
  useUi((s) => s.view);
  const [open, setOpen] = useState<number | null>(null);
  const bar = useRef<HTMLDivElement>(null);
  const close = () => setOpen(null);

  useEffect(() => {
    // Bubbling and not consumed: the same press still acts on what it hit.
    const outside = (e: MouseEvent) => {
      if (!bar.current?.contains(e.target as Node)) close();
    };
    window.addEventListener('mousedown', outside);
    return () => window.removeEventListener('mousedown', outside);
  }, []);

  // Attached as the list is drawn, not after the paint: an Escape pressed at once still closes it.
  useLayoutEffect(() => {
    if (open === null) return;
    // Ahead of the key dispatch, so that this Escape only closes the menu; a dialog or the
    // context menu opened meanwhile keeps its own Escape.
    const escape = (e: KeyboardEvent) => {
      if (e.key !== 'Escape' || ui().dialog || ui().menu) return;
      e.preventDefault();
      e.stopPropagation();
      close();
    };
    window.addEventListener('keydown', escape, true);
    return () => window.removeEventListener('keydown', escape, true);
  }, [open]);

  return (
    <div class="menubar" ref={bar}>
      <span class="brand">
        <Logo />
        Quillmere
      </span>
      {menus.map((menu, i) => (
        <div
          key={menu.title}
          class={open === i ? 'menu open' : 'menu'}
          onMouseEnter={() => {
            if (open !== null && open !== i) setOpen(i);
          }}
        >
          <button
            type="button"
            class="menu-title"
            onMouseDown={(e) => {
              keepFocus(e);
              setOpen(open === i ? null : i);
            }}
          >
            {menu.title}
          </button>
          {open === i && <MenuList items={menu.items} close={close} />}
        </div>
      ))}
    </div>
  );
}
