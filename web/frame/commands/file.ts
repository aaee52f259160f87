// File commands: the document's file flows, the start screen, the file dialogs and printing.

import * as files from '../../document/files/flows';
import { printScore } from '../../document/print/print';
import { diagLog } from '../../document/io/diagLog';
import { errorText } from '../../document/files/storage';
import { ui } from '../uiStore';
import { type Action, type Command, openDialogCommand, unlessRecording } from './command';

let running: (() => Promise<unknown>) | null = null;
// A flow that asked to wait for the running one, and runs as soon as that ends.
let waiting: (() => void) | null = null;

function runFlow(start: () => Promise<unknown>): void {
  running = start;
  void (async () => {
    try {
      await start();
    } catch (error) {
      // The flows report their own failures; one that still escapes goes to the log.
      diagLog('command', `file flow failed: ${errorText(error)}`);
    } finally {
      running = null;
      const next = waiting;
      waiting = null;
      next?.();
    }
  })();
}

/**
 * Starts a file flow unless one is still running: a save question or file dialog is open, and a
 * second one on top of it could save or drop the wrong document. A flow started with `waits` (the
 * quit flow) is not dropped but runs once the other one ends, so a close request or a SIGTERM
 * that comes while an Open dialog is up is still answered; a repeat of the running flow itself
 * is ignored.
 */
export function fileFlow(start: () => Promise<unknown>, { waits = false } = {}): Action {
  return () => {
    if (running === null) return runFlow(start);
    if (waits && running !== start && waiting === null) waiting = () => runFlow(start);
  };
}

export function fileCommands(): Command[] {
  return [
    // a document replaced under a running take would lose the take's bars or take its notes
    { id: 'file.new', label: 'New', run: unlessRecording(fileFlow(files.newFile)), once: true },
    { id: 'file.newFromTemplate', label: 'New from Template…', run: unlessRecording(() => ui().setStart(true, true)), once: true },
    { id: 'file.open', label: 'Open…', run: unlessRecording(fileFlow(files.openFile)), once: true },
    { id: 'file.recent', label: 'Open Recent…', run: unlessRecording(openDialogCommand('recent')), once: true },
    { id: 'file.save', label: 'Save', run: fileFlow(() => files.saveFile()), once: true },
    { id: 'file.saveAs', label: 'Save As…', run: fileFlow(() => files.saveFile(true)), once: true },
    { id: 'file.saveTemplate', label: 'Save as Template…', run: openDialogCommand('saveTemplate'), once: true },
    { id: 'file.scoreInfo', label: 'Score Information…', run: openDialogCommand('scoreInfo'), once: true },
    { id: 'file.importMidi', label: 'Import MIDI…', run: unlessRecording(fileFlow(files.importMidiFile)), once: true },
    { id: 'file.exportMidi', label: 'Export MIDI…', run: fileFlow(files.exportMidiFile), once: true },
    { id: 'file.print', label: 'Print…', run: printScore, once: true },
  ];
}
