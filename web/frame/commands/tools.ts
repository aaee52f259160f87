// Tools commands: dialogs that look at or change the score as a whole.

import { type Command, openDialogCommand } from './command';

export function toolsCommands(): Command[] {
  return [
    { id: 'tools.scales', label: 'Scales…', run: openDialogCommand('scales'), once: true },
    { id: 'tools.transpose', label: 'Transpose…', run: openDialogCommand('transpose'), once: true },
    { id: 'tools.barCheck', label: 'Check Bar Duration', run: openDialogCommand('barCheck'), once: true },
  ];
}
