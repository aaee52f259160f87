// What the application root uses of the rest of the front end. The subsystems that own these
// register themselves here with `provide` before the root renders; until one does, its entry
// keeps the default below, which does nothing (a slot renders nothing), so the frame runs alone.

import type { ComponentType } from 'preact';
import { diagLog } from '../document/io/diagLog';
import { onCloseRequested, onDragDropEvent } from '../shell/window';

type Unsubscribe = () => void;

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
};

/** Registers implementations; later registrations replace earlier ones. */
export function provide(part: Partial<FrameServices>): void {
  Object.assign(services, part);
}

/** The current registrations, read at the moment of use. */
export const frame: Readonly<FrameServices> = services;
