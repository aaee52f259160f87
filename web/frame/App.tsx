// The editor's window: a fixed tree of areas whose contents other parts of the front end
// supply, and the page-wide effects that tie the front end to the page and the desktop program.

import type { ComponentType } from 'preact';
import { useEffect, useLayoutEffect } from 'preact/hooks';
import { invoke, isDesktop, listen } from '../shell/bridge';
import { pageAddress } from './address';
import { activeTheme, applyTheme, tintTheme } from './applyTheme';
import { recordingText } from './commands/command';
import { connectDesktop, type DesktopConnectionDeps } from './desktop';
import './frame.css';
import { frame, type FrameServices } from './services';
import { MIN_MIX_HEIGHT, ui, useUi } from './uiStore';
import { guardUndrawn } from './undrawn';
import { isRecording } from '../views/playbackSeam';

type SlotName = {
  [K in keyof FrameServices]: FrameServices[K] extends ComponentType | null ? K : never;
}[keyof FrameServices];

/** Whatever is registered for the slot, or nothing. */
function Slot({ name }: { name: SlotName }) {
  const Part = frame[name] as ComponentType | null;
  return Part ? <Part /> : null;
}

/** The bottom area's height while the splitter is dragged to `y`, from a press at `startY`. */
export function splitterHeight(startHeight: number, startY: number, y: number, innerHeight: number): number {
  return Math.max(MIN_MIX_HEIGHT, Math.min(innerHeight - 200, startHeight - (y - startY)));
}

/** Text fields keep the web view's own context menu. */
export function isTextField(target: EventTarget | null): boolean {
  const el = target as { tagName?: unknown; isContentEditable?: unknown } | null;
  return !!el && (['INPUT', 'SELECT', 'TEXTAREA'].includes(el.tagName as string) || el.isContentEditable === true);
}

function isTopWindow(): boolean {
  try {
    return window.top === window.self;
  } catch {
    return false;
  }
}

let startupFileAsked = false;

/** The command line's file is handed out once per page load, even if the root mounts again. */
async function startupFileOnce(): Promise<string | null> {
  if (startupFileAsked) return null;
  startupFileAsked = true;
  const path = await invoke<unknown>('startup_file');
  return typeof path === 'string' ? path : null;
}

function desktopDeps(): DesktopConnectionDeps {
  return {
    onCloseRequested: (cb) => frame.onCloseRequested(cb),
    onQuitRequested: (cb) => listen('quit-requested', () => cb()),
    onFileDrop: (cb) => frame.onFileDrop(cb),
    offerRecovery: () => frame.offerRecovery(),
    startupFile: startupFileOnce,
    openFilePath: (path) => frame.openFilePath(path),
    dropRefusal: () => (isRecording() ? recordingText : null),
    say: (text) => ui().say(text),
    quitApp: () => frame.quitApp(),
    log: (text) => frame.diagLog('app', text),
  };
}

function useThemeEffect(): void {
  const theme = useUi((s) => s.view.theme);
  const glassTint = useUi((s) => s.view.glassTint);
  // Before paint, so the page never shows a frame in the default colours after the first.
  useLayoutEffect(() => applyTheme(tintTheme(activeTheme(theme), glassTint)), [theme, glassTint]);
}

function useWindowListener<K extends keyof WindowEventMap>(type: K, listener: (e: WindowEventMap[K]) => void): void {
  useEffect(() => {
    window.addEventListener(type, listener);
    return () => window.removeEventListener(type, listener);
  }, []);
}

const suppressContextMenu = (e: MouseEvent) => {
  if (!isTextField(e.target)) e.preventDefault();
};

const guardUnload = (e: BeforeUnloadEvent) => {
  if (!frame.isDirty()) return;
  e.preventDefault();
  e.returnValue = ''; // older engines ask only when this is set
};

export function App() {
  const mixHeight = useUi((s) => s.view.mixHeight);

  useThemeEffect();
  useEffect(() => frame.installKeyDispatch?.(), []);
  useEffect(() => guardUndrawn(() => ({ dialogs: frame.DialogHost !== null, menu: frame.ContextMenu !== null })), []);
  useWindowListener('contextmenu', suppressContextMenu);
  useWindowListener('beforeunload', guardUnload);
  useEffect(() => {
    if (pageAddress.pageModeFlag) return;
    const stopTimer = frame.startRecoveryTimer();
    if (!isDesktop) void frame.offerRecovery().catch(() => {});
    return stopTimer;
  }, []);
  // Only the top window: the showcase's frames are editors too, but not the program's window.
  useEffect(() => (isDesktop && isTopWindow() ? connectDesktop(desktopDeps()).stop : undefined), []);

  const startDrag = (down: MouseEvent) => {
    const startY = down.clientY;
    const startHeight = mixHeight;
    const move = (e: MouseEvent) =>
      ui().setView({ mixHeight: splitterHeight(startHeight, startY, e.clientY, window.innerHeight) });
    const up = () => {
      window.removeEventListener('mousemove', move);
      window.removeEventListener('mouseup', up);
    };
    window.addEventListener('mousemove', move);
    window.addEventListener('mouseup', up);
  };

  return (
    <div class="app">
      <Slot name="MenuBar" />
      <div class="workspace">
        <Slot name="ToolBar" />
        <div class="content">
          <main class="main">
            <Slot name="ScoreView" />
            <Slot name="StartScreen" />
          </main>
          <Slot name="InstrumentPanel" />
          <div class="splitter" onMouseDown={startDrag} />
          <div class="bottom" style={{ height: `${mixHeight}px` }}>
            <Slot name="TrackPanel" />
          </div>
        </div>
      </div>
      <Slot name="StatusBar" />
      <Slot name="DialogHost" />
      <Slot name="ContextMenu" />
      <Slot name="TooltipLayer" />
    </div>
  );
}
