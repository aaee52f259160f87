// Edit commands: undo and redo, the clipboard and the selection.

import { editor } from '../../document/editor';
import { ui } from '../uiStore';
import { type Command, copiedMessage, pasteCommand, runCommand, selectionActive, unlessRecording } from './command';

export function editCommands(): Command[] {
  return [
    { id: 'edit.undo', label: 'Undo', run: unlessRecording(() => editor.undo()) },
    { id: 'edit.redo', label: 'Redo', run: unlessRecording(() => editor.redo()) },
    // Without a selection the clipboard commands work on bars and ask for the range first.
    {
      id: 'edit.cut',
      label: 'Cut',
      run: () => (selectionActive() ? editor.cutSelection() : runCommand('bar.cut')),
      once: true,
    },
    {
      id: 'edit.copy',
      label: 'Copy',
      run: () => {
        if (!selectionActive()) return runCommand('bar.copy');
        editor.copySelection();
        ui().say(copiedMessage());
      },
      once: true,
    },
    // may answer with an error box or the Paste Bars dialog
    { id: 'edit.paste', label: 'Paste', run: pasteCommand, once: true },
    {
      id: 'edit.deleteSelection',
      label: 'Delete Selection',
      run: () => (selectionActive() ? editor.deleteSelection() : ui().say('Nothing is selected.')),
    },
    {
      id: 'edit.selectAll',
      label: 'Select All',
      run: () =>
        ui().view.selection ? editor.selectAll() : ui().say('Turn on selection in Options → Preferences → Editing.'),
    },
  ];
}
