// Every key command with its chords, in five fixed groups. The key map is read at each render, so
// stored overrides show the next time the box is drawn.

import { commandsById } from '../../frame/commands/command';
import { formatChord, type Keymap, loadKeymap } from '../../frame/keymap';
import { Dialog } from './Dialog';
import './shortcuts.css';

/** Group titles with their patterns; a pattern ending in "." matches every id it begins. */
export const shortcutGroupTable: readonly { title: string; patterns: readonly string[] }[] = [
  {
    title: 'Edition',
    patterns: ['note.', 'bar.cut', 'bar.copy', 'bar.paste', 'bar.insert', 'track.add', 'track.delete', 'marker.insert', 'file.scoreInfo', 'track.properties'],
  },
  { title: 'Effects', patterns: ['fx.'] },
  {
    title: 'Navigation',
    patterns: ['nav.', 'bar.prev', 'bar.next', 'bar.first', 'bar.last', 'track.next', 'track.prev', 'track.first', 'track.last', 'marker.prev', 'marker.next'],
  },
  { title: 'Sound', patterns: ['sound.'] },
  { title: 'Misc.', patterns: ['file.new', 'file.open', 'file.save', 'file.print', 'help.', 'tools.', 'edit.', 'view.'] },
];

const matches = (pattern: string, id: string): boolean => (pattern.endsWith('.') ? id.startsWith(pattern) : id === pattern);

/** Each group's ids in key-map order; an id goes to the first group that matches it, or none. */
export function shortcutGroups(keymap: Keymap): { title: string; ids: string[] }[] {
  const placed = new Set<string>();
  return shortcutGroupTable.map(({ title, patterns }) => {
    const ids = Object.keys(keymap).filter((id) => !placed.has(id) && patterns.some((p) => matches(p, id)));
    for (const id of ids) placed.add(id);
    return { title, ids };
  });
}

export const digitHint = 'Digits 0–9 enter the fret on the current string; two digits typed quickly make frets 10–30.';

export function ShortcutsDialog() {
  const keymap = loadKeymap();
  return (
    <Dialog title="Keyboard Shortcuts" wide>
      <p class="hint">{digitHint}</p>
      <div class="shortcut-groups">
        {shortcutGroups(keymap).map((g) => (
          <section key={g.title}>
            <h3>{g.title}</h3>
            {g.ids.map((id) => (
              <div key={id} class="shortcut">
                <span>{commandsById.get(id)?.label ?? id}</span>
                <span class="kbd">{keymap[id].map((c) => formatChord(c)).join('  ')}</span>
              </div>
            ))}
          </section>
        ))}
      </div>
    </Dialog>
  );
}
