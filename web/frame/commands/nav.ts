// Cursor movements. The editor store keeps the cursor inside the score and clears the selection.

import { editor } from '../../document/editor';
import type { Command } from './command';

export function navCommands(): Command[] {
  return [
    { id: 'nav.right', label: 'Next Beat', run: () => editor.right() },
    { id: 'nav.left', label: 'Previous Beat', run: () => editor.left() },
    { id: 'nav.up', label: 'String Up', run: () => editor.up() },
    { id: 'nav.down', label: 'String Down', run: () => editor.down() },
    { id: 'nav.barStart', label: 'First Beat of the Bar', run: () => editor.barStart() },
    { id: 'nav.barEnd', label: 'Last Beat of the Bar', run: () => editor.barEnd() },
    {
      id: 'nav.trackEnd',
      label: 'End of the Track',
      run: () => {
        editor.gotoBar(editor.score.masterBars.length - 1);
        editor.barEnd();
      },
    },
  ];
}
