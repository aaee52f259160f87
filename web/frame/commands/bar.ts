// Bar commands: moving from bar to bar, inserting and deleting bars, the bar clipboard's dialogs
// and what belongs to a bar as a whole.

import { editor } from '../../document/editor';
import { deleteBarRange, insertBarAtCursor, toggleDoubleBar, toggleRepeatOpen } from '../../document/ops/bars';
import { frame } from '../services';
import { ui } from '../uiStore';
import { type Command, notAvailableText, openDialogCommand, runEdit, unlessRecording } from './command';

const cursorMasterBar = () => editor.score.masterBars[editor.cursor.bar];

/** Beats copied from a selection are no bars: only a bar clip has anything for the dialog. */
function pasteBarsCommand(): void {
  if (!editor.clip) ui().say('Nothing to paste: copy bars first.');
  else if (frame.hasDialog('pasteBars')) ui().openDialog('pasteBars');
  else ui().say(notAvailableText('Paste Bars…'));
}

export function barCommands(): Command[] {
  return [
    { id: 'bar.first', label: 'First Bar (Start of the Track)', run: () => editor.gotoBar(0) },
    { id: 'bar.prev', label: 'Previous Bar', run: () => editor.gotoBar(editor.cursor.bar - 1) },
    { id: 'bar.next', label: 'Next Bar', run: () => editor.gotoBar(editor.cursor.bar + 1) },
    { id: 'bar.last', label: 'Last Bar', run: () => editor.gotoBar(editor.score.masterBars.length - 1) },
    { id: 'bar.insert', label: 'Insert Bar', run: unlessRecording(runEdit(insertBarAtCursor)) },
    {
      id: 'bar.delete',
      label: 'Delete Bar',
      run: unlessRecording(() => {
        const { bar } = editor.cursor;
        editor.run(deleteBarRange(bar, bar));
      }),
    },
    { id: 'bar.cut', label: 'Cut Bars…', run: unlessRecording(openDialogCommand('cutBars')), once: true },
    { id: 'bar.copy', label: 'Copy Bars…', run: openDialogCommand('copyBars'), once: true },
    { id: 'bar.paste', label: 'Paste Bars…', run: unlessRecording(pasteBarsCommand), once: true },
    { id: 'bar.clear', label: 'Clear Bars…', run: openDialogCommand('clearBars'), once: true },
    { id: 'bar.keySig', label: 'Key Signature…', run: openDialogCommand('keySig'), once: true },
    { id: 'bar.timeSig', label: 'Time Signature…', run: openDialogCommand('timeSig'), once: true },
    {
      id: 'bar.repeatOpen',
      label: 'Repeat Open',
      run: runEdit(toggleRepeatOpen),
      checked: () => cursorMasterBar()?.isRepeatStart,
    },
    { id: 'bar.altEndings', label: 'Alternate Endings…', run: openDialogCommand('altEndings'), once: true },
    {
      id: 'bar.repeatClose',
      label: 'Repeat Close…',
      run: openDialogCommand('repeatClose'),
      checked: () => cursorMasterBar()?.isRepeatEnd,
      once: true,
    },
    {
      id: 'bar.doubleBar',
      label: 'Double Bar',
      run: runEdit(toggleDoubleBar),
      checked: () => cursorMasterBar()?.isDoubleBar,
    },
    { id: 'bar.tempo', label: 'Tempo…', run: openDialogCommand('tempo'), once: true },
  ];
}
