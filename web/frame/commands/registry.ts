// Every named user action of the editor is a command: an id, the text menus show and the action.
// Keys, menus, the context menu and the tool bar all reach commands through this table by id.
// Each family lists its entries in its own file.

import { barCommands } from './bar';
import { type Command, registerCommands } from './command';
import { editCommands } from './edit';
import { effectCommands } from './effect';
import { fileCommands } from './file';
import { helpCommands } from './help';
import { markerCommands } from './marker';
import { navCommands } from './nav';
import { noteCommands } from './note';
import { optionsCommands } from './options';
import { selectionCommands } from './selection';
import { soundCommands } from './sound';
import { toolsCommands } from './tools';
import { trackCommands } from './track';
import { viewCommands } from './view';

export * from './command';

/** The families in their fixed order, each contiguous. */
export const commands: readonly Command[] = Object.freeze([
  ...fileCommands(),
  ...editCommands(),
  ...navCommands(),
  ...trackCommands(),
  ...barCommands(),
  ...noteCommands(),
  ...effectCommands(),
  ...markerCommands(),
  ...selectionCommands(),
  ...soundCommands(),
  ...viewCommands(),
  ...optionsCommands(),
  ...toolsCommands(),
  ...helpCommands(),
]);

registerCommands(commands);
