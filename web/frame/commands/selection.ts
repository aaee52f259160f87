// Selection commands: growing the beat selection one beat at a time. With selection mode off
// their chords (Shift with the arrows) jump between markers, as the classic keyboard workflow has it.

import { editor } from '../../document/editor';
import { ui } from '../uiStore';
import type { Command } from './command';

export function selectionCommands(): Command[] {
  return [
    {
      id: 'select.left',
      label: 'Extend Selection Left',
      run: () => (ui().view.selection ? editor.selectLeft() : editor.prevMarker()),
    },
    {
      id: 'select.right',
      label: 'Extend Selection Right',
      run: () => (ui().view.selection ? editor.selectRight() : editor.nextMarker()),
    },
  ];
}
