// Help commands: the key map and the program's own page.

import { type Command, openDialogCommand } from './command';

export function helpCommands(): Command[] {
  return [
    { id: 'help.shortcuts', label: 'Keyboard Shortcuts', run: openDialogCommand('shortcuts'), once: true },
    { id: 'help.about', label: 'About Quillmere', run: openDialogCommand('about'), once: true },
  ];
}
