// Marker commands: naming the bars where a part of the song begins, and jumping between them.

import { editor } from '../../document/editor';
import { type Command, openDialogCommand } from './command';

export function markerCommands(): Command[] {
  return [
    { id: 'marker.insert', label: 'Marker…', run: openDialogCommand('marker'), once: true },
    { id: 'marker.prev', label: 'Previous Marker', run: () => editor.prevMarker() },
    { id: 'marker.next', label: 'Next Marker', run: () => editor.nextMarker() },
  ];
}
