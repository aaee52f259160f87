// What the application root uses of the rest of the front end. The subsystems that own these
// register themselves here with `provide` before the root renders; until one does, its entry
// keeps the default below, which does nothing (a slot renders nothing), so the frame runs alone.

import type { ComponentType } from 'preact';
import type { StoreApi } from 'zustand/vanilla';
import { diagLog } from '../document/io/diagLog';
import { onCloseRequested, onDragDropEvent } from '../shell/window';
import type { DialogId } from './uiStore';

type Unsubscribe = () => void;

/** The backing recording as the sound commands use it. */
export interface BackingTrackControls {
  /** The loaded recording's bytes, or null while none is loaded. */
  audioBytes(): unknown;
  /** Plays the recording in place of the score's sound, or the score again. */
  enableAudioTrack(on: boolean): void;
  /** The recording's name (null while none is loaded) and whether it plays, for the tool bar. */
  store?: StoreApi<{ name: string | null; enabled: boolean }>;
}

export interface FrameServices {
  // Frame bars and layers.
  MenuBar: ComponentType | null;
  ToolBar: ComponentType | null;
  StatusBar: ComponentType | null;
  ContextMenu: ComponentType | null;
  TooltipLayer: ComponentType | null;
  /** Starts the key dispatch; returns the function that ends it. */
  installKeyDispatch: (() => Unsubscribe) | null;
  /** Loads the diagnostic watcher module on demand. */
  loadDiagWatcher: (() => Promise<{ watchDiag(): void }>) | null;

  // The two other page modes.
  ThemePreview: ComponentType<{ id: string; tint: string | null }> | null;
  ThemeShowcase: ComponentType | null;

  // Views and dialogs.
  ScoreView: ComponentType | null;
  InstrumentPanel: ComponentType | null;
  TrackPanel: ComponentType | null;
  DialogHost: ComponentType | null;

  // The score document: editor store, file flows, start screen, crash recovery, log writer.
  StartScreen: ComponentType | null;
  /** True while the document has unsaved changes. */
  isDirty: () => boolean;
  openFilePath: (path: string) => unknown;
  quitApp: () => unknown;
  /** Starts the periodic recovery snapshot; returns the function that stops it. */
  startRecoveryTimer: () => Unsubscribe;
  /** Asks to restore unsaved work from a crash; true when something was restored. */
  offerRecovery: () => Promise<boolean>;
  diagLog: (category: string, text: string) => void;

  // The desktop shell's window events.
  /** Each close request of the window; the shell holds the window open while the page listens. */
  onCloseRequested: (cb: () => void) => Promise<Unsubscribe>;
  /** Each drop of files on the window, with their paths. */
  onFileDrop: (cb: (paths: string[]) => void) => Promise<Unsubscribe>;

  // What commands need beyond the command table; until a part is registered, the commands that
  // need it show disabled and say so.
  /** Whether the dialog host shows a dialog for this id. */
  hasDialog: (id: DialogId) => boolean;
  backingTrack: BackingTrackControls | null;
  /** Starts a guitar take at the cursor, or stops the running one. */
  toggleRecording: (() => void) | null;
  /** Merges and stores changed guitar input preferences (the tool bar sets the count-in). */
  setInputPrefs: ((changes: { countIn: number }) => void) | null;
}

const nothing = () => {};

const services: FrameServices = {
  MenuBar: null,
  ToolBar: null,
  StatusBar: null,
  ContextMenu: null,
  TooltipLayer: null,
  installKeyDispatch: null,
  loadDiagWatcher: null,
  ThemePreview: null,
  ThemeShowcase: null,
  ScoreView: null,
  InstrumentPanel: null,
  TrackPanel: null,
  DialogHost: null,
  StartScreen: null,
  // Without an editor store there is nothing unsaved to guard or restore.
  isDirty: () => false,
  openFilePath: nothing,
  quitApp: nothing,
  startRecoveryTimer: () => nothing,
  offerRecovery: async () => false,
  diagLog,
  onCloseRequested: (cb) =>
    onCloseRequested((event) => {
      event.preventDefault();
      cb();
    }),
  onFileDrop: (cb) =>
    onDragDropEvent((event) => {
      if (event.type === 'drop') cb(event.paths);
    }),
  // Without a dialog host registered nobody can tell; the host registers its own answer.
  hasDialog: () => true,
  backingTrack: null,
  toggleRecording: null,
  setInputPrefs: null,
};

/** Registers implementations; later registrations replace earlier ones. */
export function provide(part: Partial<FrameServices>): void {
  Object.assign(services, part);
}

/** The current registrations, read at the moment of use. */
export const frame: Readonly<FrameServices> = services;
