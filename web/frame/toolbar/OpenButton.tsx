// The open button: its left half runs Open…, its arrow drops down the newest recent files for
// opening with one click.

import { useLayoutEffect, useRef, useState } from 'preact/hooks';
import { isDesktop } from '../../shell/bridge';
import { clearRecent, loadRecent } from '../../document/files/recent';
import { runCommand } from '../commands/registry';
import { Icon } from '../icons';
import { shortcutLabel } from '../keymap';
import { frame } from '../services';
import { CommandButton, keepFocus } from './CommandButton';
import { type DropPosition, dropPosition, folderText, MAX_RECENT_SHOWN } from './shown';

const emptyText = isDesktop ? 'No recent files yet.' : 'Recent files fill up in the desktop app.';

function RecentDrop({ position, choose }: { position: DropPosition; choose: (act: () => void) => void }) {
  const recent = loadRecent().slice(0, MAX_RECENT_SHOWN);
  const style = Object.fromEntries(Object.entries(position).map(([k, v]) => [k, typeof v === 'number' ? `${v}px` : v]));
  return (
    <div class="menu-list recent-drop" role="menu" style={style}>
      <div class="context-title">Recent files</div>
      {recent.map((entry) => (
        <button
          key={entry.path}
          type="button"
          class="menu-item recent-drop-item"
          role="menuitem"
          title={entry.path}
          onMouseDown={keepFocus}
          onClick={() => choose(() => void Promise.resolve(frame.openFilePath(entry.path)).catch(() => {}))}
        >
          <span class="check" />
          <span class="label">{entry.name}</span>
          <span class="kbd">{folderText(entry.path, entry.name)}</span>
        </button>
      ))}
      {recent.length === 0 && <div class="context-title">{emptyText}</div>}
      <hr />
      <button type="button" class="menu-item" role="menuitem" onMouseDown={keepFocus} onClick={() => choose(() => runCommand('file.recent'))}>
        <span class="check" />
        <span class="label">All recent files…</span>
        <span class="kbd">{shortcutLabel('file.recent')}</span>
      </button>
      {recent.length > 0 && (
        <button type="button" class="menu-item" role="menuitem" onMouseDown={keepFocus} onClick={() => choose(clearRecent)}>
          <span class="check" />
          <span class="label">Clear list</span>
          <span class="kbd" />
        </button>
      )}
    </div>
  );
}

export function OpenButton() {
  const [position, setPosition] = useState<DropPosition | null>(null);
  const wrapper = useRef<HTMLDivElement>(null);
  const open = position !== null;

  // Attached as the list is drawn, not after the paint: a press or an Escape right after opening
  // still closes it.
  useLayoutEffect(() => {
    if (!open) return;
    // Bubbling and not consumed: the same press still acts on what it hit.
    const outside = (e: MouseEvent) => {
      if (!wrapper.current?.contains(e.target as Node)) setPosition(null);
    };
    // Ahead of every other listener: this Escape only closes the drop-down.
    const escape = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      e.stopPropagation();
      setPosition(null);
    };
    window.addEventListener('mousedown', outside);
    window.addEventListener('keydown', escape, true);
    return () => {
      window.removeEventListener('mousedown', outside);
      window.removeEventListener('keydown', escape, true);
    };
  }, [open]);

  const toggle = () => {
    if (open) {
      setPosition(null);
      return;
    }
    const rect = wrapper.current!.getBoundingClientRect();
    setPosition(dropPosition(rect, document.documentElement.dataset.toolbar, window.innerHeight));
  };

  const choose = (act: () => void) => {
    setPosition(null);
    act();
  };

  return (
    <div class="split" ref={wrapper}>
      <CommandButton id="file.open" label={<Icon name="open" />} />
      <button
        type="button"
        class={open ? 'tb split-arrow on' : 'tb split-arrow'}
        data-tip="Open Recent"
        data-kbd={shortcutLabel('file.recent')}
        aria-haspopup="menu"
        aria-expanded={open ? 'true' : 'false'}
        onMouseDown={keepFocus}
        onClick={toggle}
      >
        <Icon name="chevronDown" size={14} />
      </button>
      {position && <RecentDrop position={position} choose={choose} />}
    </div>
  );
}
