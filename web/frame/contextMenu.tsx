// The floating menu a right click on the score opens at the pointer: the bar commands, and the
// clipboard commands when beats are selected or copied. It changes nothing itself; each item runs
// its command by id.

import type { JSX } from 'preact';
import { useLayoutEffect, useRef } from 'preact/hooks';
import { editor, useEditor } from '../document/editor';
import { commandsById } from './commands/registry';
import { unavailableText } from './commands/command';
import { shortcutLabel } from './keymap';
import { type MenuPosition, ui, useUi } from './uiStore';
import './menus/menus.css';

export const SEPARATOR = '-';

export const contextSelectionItems: readonly string[] = Object.freeze([
  'edit.cut',
  'edit.copy',
  'edit.paste',
  'edit.deleteSelection',
  SEPARATOR,
]);

export const contextBarItems: readonly string[] = Object.freeze([
  'bar.timeSig',
  'bar.keySig',
  'bar.tempo',
  SEPARATOR,
  'bar.repeatOpen',
  'bar.repeatClose',
  'bar.altEndings',
  'bar.doubleBar',
  'marker.insert',
  SEPARATOR,
  'bar.insert',
  'bar.delete',
  'bar.clear',
  'bar.cut',
  'bar.copy',
  'bar.paste',
  SEPARATOR,
  'note.insertBeat',
  'note.deleteBeat',
  'note.rest',
  'note.text',
  'note.chord',
]);

/** The rows under the title: selection items first, or a lone paste while beats are copied. */
export function contextItems(hasSelection: boolean, hasBeatClip: boolean): readonly string[] {
  if (hasSelection) return [...contextSelectionItems, ...contextBarItems];
  if (hasBeatClip) return ['edit.paste', SEPARATOR, ...contextBarItems];
  return contextBarItems;
}

export function contextTitle(hasSelection: boolean, cursorBar: number): string {
  return hasSelection ? 'Selection' : `Bar ${cursorBar + 1}`;
}

/** Where the menu's top left corner goes first, from the pointer and the window's inner size. */
export function menuPlacement(at: MenuPosition, innerWidth: number, innerHeight: number): { left: number; top: number } {
  return { left: Math.min(at.x, innerWidth - 300), top: Math.max(8, Math.min(at.y, innerHeight - 520)) };
}

/**
 * The placement moved so the menu's measured box lies inside the window on all four sides. The
 * first placement assumes a menu at most 520 pixels tall and 300 wide; a longer list (the
 * selection items, larger fonts) or a window narrower than that would otherwise run off an edge.
 */
export function fitInWindow(
  place: { left: number; top: number },
  size: { width: number; height: number },
  innerWidth: number,
  innerHeight: number,
): { left: number; top: number } {
  const fit = (start: number, length: number, room: number) => Math.max(0, Math.min(start, room - length));
  return { left: fit(place.left, size.width, innerWidth), top: fit(place.top, size.height, innerHeight) };
}

export function MenuRow({ id }: { id: string }) {
  if (id === SEPARATOR) return <hr />;
  const command = commandsById.get(id);
  if (!command) return null;
  const choose = (e: JSX.TargetedMouseEvent<HTMLButtonElement>) => {
    if (e.button !== 0) return;
    ui().setMenu(null);
    command.run();
  };
  // a command whose part is missing shows greyed, with the reason, and never runs
  const why = unavailableText(command);
  return (
    <button type="button" class="menu-item" disabled={why !== null} title={why ?? undefined} onClick={choose}>
      <span class="check">{command.checked?.() ? '✓' : ''}</span>
      <span class="label">{command.label}</span>
      <span class="kbd">{shortcutLabel(id)}</span>
    </button>
  );
}

/** Closes the open menu on a press outside it and on Escape; neither event is consumed. */
function useClosers(menu: MenuPosition | null, root: { current: HTMLElement | null }): void {
  // listening before the menu is painted: an Escape pressed as soon as it shows must close it
  useLayoutEffect(() => {
    if (!menu) return;
    const press = (e: MouseEvent) => {
      if (!(e.target instanceof Node && root.current?.contains(e.target))) ui().setMenu(null);
    };
    const key = (e: KeyboardEvent) => {
      if (e.key === 'Escape') ui().setMenu(null);
    };
    window.addEventListener('mousedown', press);
    window.addEventListener('keydown', key);
    return () => {
      window.removeEventListener('mousedown', press);
      window.removeEventListener('keydown', key);
    };
  }, [menu]);
}

export function ContextMenu() {
  const menu = useUi((s) => s.menu);
  useEditor();
  const root = useRef<HTMLDivElement>(null);
  useClosers(menu, root);

  // Placed before paint: the Part's clamp first, then held inside the window by the real size.
  useLayoutEffect(() => {
    const el = root.current;
    if (!el || !menu) return;
    const first = menuPlacement(menu, window.innerWidth, window.innerHeight);
    const { width, height } = el.getBoundingClientRect();
    const place = fitInWindow(first, { width, height }, window.innerWidth, window.innerHeight);
    el.style.left = `${place.left}px`;
    el.style.top = `${place.top}px`;
  });

  if (!menu) return null;
  const hasSelection = editor.selection !== null;
  const first = menuPlacement(menu, window.innerWidth, window.innerHeight);
  return (
    <div ref={root} class="menu-list context" role="menu" style={{ left: `${first.left}px`, top: `${first.top}px` }}>
      <div class="context-title">{contextTitle(hasSelection, editor.cursor.bar)}</div>
      {contextItems(hasSelection, editor.beatClip !== null).map((id, i) => (
        <MenuRow key={`${i}:${id}`} id={id} />
      ))}
    </div>
  );
}
