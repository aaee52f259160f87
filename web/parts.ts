// Registers with the application root the parts of the front end that are built so far.
// Each subsystem adds its entry here as it lands.

import { invoke } from './shell/bridge';
import { provide } from './frame/services';
import { installKeyDispatch } from './frame/keys';
import { exposeForTests } from './frame/keysTestHook';
import { StatusBar } from './frame/statusBar';
import { ScoreView } from './views/score/ScoreView';

provide({
  // Until the editor's file flow with its save question exists, quitting goes straight to the program.
  quitApp: () => invoke('quit_app').catch(() => {}),
});

// The score view with its engine and overlays, and the status bar under the workspace.
provide({ ScoreView, StatusBar });

// The key dispatch and the command table; browser tests may read the stores (see keysTestHook).
provide({ installKeyDispatch });
exposeForTests();
