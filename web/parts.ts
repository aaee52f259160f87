// Registers with the application root the parts of the front end that are built so far.
// Each subsystem adds its entry here as it lands.

import { editor } from './document/editor';
import { confirmBox, errorBox } from './document/files/access';
import * as files from './document/files/flows';
import { loadRecent } from './document/files/recent';
import { offerRecovery, startRecoveryTimer } from './document/files/recovery';
import { exposeFilesForTests } from './document/files/testHook';
import { provideBoxes } from './frame/commands/boxes';
import { fileFlow } from './frame/commands/file';
import { provide } from './frame/services';
import { installKeyDispatch } from './frame/keys';
import { exposeForTests } from './frame/keysTestHook';
import { StatusBar } from './frame/statusBar';
import { ContextMenu } from './frame/contextMenu';
import { TooltipLayer } from './frame/tooltip';
import { ThemePreview, ThemeShowcase } from './frame/themePages';
import { ScoreView } from './views/score/ScoreView';
import { InstrumentPanel } from './views/panels/InstrumentPanel';
import { DialogHost, dialogTable } from './views/dialogs/DialogHost';
import { MenuBar } from './frame/menus/MenuBar';
import { Toolbar } from './frame/toolbar/Toolbar';
import { StartScreen } from './document/start/StartScreen';
import { exposePrintForTests } from './document/print/testHook';
import { provideKeyPlayback } from './frame/keys';
import { provideBackingTrack } from './document/files/backing';
import { adoptBackingTrack, attachBackingTrack, audioBytes, audioTrackEnabled, audioTrackStore, enableAudioTrack } from './playback/backing';
import { provideAudioTrackEnabled } from './playback/backingSeam';
import { attachMidiRouter } from './playback/midiRoute';
import { detectionCheckStore } from './playback/detectionCheck';
import { guitarInputStore, setInputPrefs } from './playback/guitarInput';
import { auditionCursor, resumeAt, seekTo, setPlayerApi } from './playback/player';
import { stopTake, takeTick, toggleRecording } from './playback/take';
import { exposePlaybackForTests } from './playback/testHook';
import { providePlayback } from './views/playbackSeam';
import { TrackPanel } from './views/panels/TrackPanel';

// The document's file flows and boxes, crash recovery, and the quit flow with its save question.
provide({
  isDirty: () => editor.dirty,
  openFilePath: files.openFilePath,
  // Through the shared file-flow guard: a quit request while another file flow runs waits for it.
  quitApp: fileFlow(files.quitApp, { waits: true }),
  startRecoveryTimer,
  offerRecovery,
});
provideBoxes({ confirmBox, errorBox });

// The key dispatch and the command table; browser tests may read the stores (see keysTestHook).
provide({ installKeyDispatch });
exposeForTests();
exposeFilesForTests({ ...files, loadRecent });

// The menu bar, the tool bar, the score view with its engine and overlays, and the status bar under
// the workspace.
provide({ MenuBar, ToolBar: Toolbar, ScoreView, StatusBar });

// The instrument panel under the score: fretboard, keyboard or drum map.
provide({ InstrumentPanel });

// The track panel with the mixer and the bar overview in the bottom area.
provide({ TrackPanel });

// The dialog host with its dialogs, and the start screen over the score area. Printing is
// reached through its command; browser tests may start it through the test hook. Commands whose
// dialog the host lacks show disabled.
provide({ DialogHost, StartScreen, hasDialog: (id) => dialogTable[id] !== null });
exposePrintForTests();

// Playback: the player control behind the score view and the keys, the route to MIDI outputs,
// and the backing recording, which the file flows and the score view put into the score; the
// guitar input's store tells the views and keys whether a take records; a take draws its cursor
// in the score view, takes the stop keys and starts from the record command; the diagnostic
// watcher logs the detection check's steps.
providePlayback({ setPlayerApi, attachMidiRouter, seekTo, resumeAt, attachBackingTrack, guitarInputStore, takeTick, detectionCheckStore });
provideBackingTrack({ attachBackingTrack, adoptBackingTrack });
provideAudioTrackEnabled(audioTrackEnabled);
provide({ backingTrack: { audioBytes, enableAudioTrack, store: audioTrackStore }, setInputPrefs });
provideKeyPlayback({ auditionCursor, stopTake });
provide({ toggleRecording });
exposePlaybackForTests();

// The context menu and the tooltips over the frame, the two theme page modes, and the diagnostic
// watcher, loaded on demand after the page has started rendering.
provide({ ContextMenu, TooltipLayer, ThemePreview, ThemeShowcase });
provide({ loadDiagWatcher: () => import('./frame/watcher') });
