// Registers with the application root the parts of the front end that are built so far.
// Each subsystem adds its entry here as it lands.

import { invoke } from './shell/bridge';
import { provide } from './frame/services';

provide({
  // Until the editor's file flow with its save question exists, quitting goes straight to the program.
  quitApp: () => invoke('quit_app').catch(() => {}),
});
