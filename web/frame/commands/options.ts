// The options command: the preferences dialog.

import { type Command, openDialogCommand } from './command';

export function optionsCommands(): Command[] {
  return [{ id: 'options.preferences', label: 'Preferences…', run: openDialogCommand('preferences'), once: true }];
}
