// The whole recent-files list with a filter: open an entry, remove one, or clear the list.

import { useState } from 'preact/hooks';
import { Dialog, closeDialog } from '../../views/dialogs/Dialog';
import { Field } from '../../views/dialogs/Field';
import { isDesktop } from '../files/access';
import { openFilePath } from '../files/flows';
import { clearRecent, loadRecent, removeRecent } from '../files/recent';
import './recent.css';
import { filterRecent, folderOf, noRowsText, recentTitle, usedAt } from './rows';

export function RecentFilesDialog() {
  const [list, setList] = useState(loadRecent);
  const [filter, setFilter] = useState('');
  const shown = filterRecent(list, filter);

  const open = (path: string) => {
    // closed first, so the save question and any error box come without the dialog
    closeDialog();
    void openFilePath(path);
  };
  const remove = (path: string) => {
    removeRecent(path);
    setList(loadRecent());
  };
  const clear = () => {
    clearRecent();
    setList([]);
  };

  return (
    <Dialog title={recentTitle(list.length)} wide>
      {!isDesktop && <p class="hint">In the browser files have no path; the recent list fills up in the desktop app.</p>}
      <Field label="Find">
        <input type="text" placeholder="Name or folder" value={filter} autofocus onInput={(e) => setFilter(e.currentTarget.value)} />
        {list.length > 0 && (
          <button type="button" class="small" onClick={clear}>
            Clear list
          </button>
        )}
      </Field>
      <div class="list recent-files">
        {shown.map((entry) => (
          <div class="recent-file" key={entry.path}>
            <button type="button" class="list-item recent-open" title={entry.path} onClick={() => open(entry.path)}>
              <b>{entry.name}</b>
              <span class="recent-folder">{folderOf(entry)}</span>
              <span class="recent-time">{usedAt(entry.time)}</span>
            </button>
            <button type="button" class="small" title="Remove from the list" onClick={() => remove(entry.path)}>
              ✕
            </button>
          </div>
        ))}
      </div>
      {shown.length === 0 && <p class="hint">{noRowsText(filter)}</p>}
    </Dialog>
  );
}
