// The interface's state (as opposed to the document's): open dialog, view settings, player
// flags, file name, status message, start screen and context menu. Only the view settings
// outlive the page.

import { createStore } from 'zustand/vanilla';
import { hasPageModeFlag, pageAddress } from './address';
import { asRecord, readStored, writeStored } from './storage';
import { isHexColour } from './themes';
import { useStore } from './useStore';

export type DialogId =
  | 'recent' | 'saveTemplate' | 'scoreInfo' | 'trackProps' | 'addTrack'
  | 'cutBars' | 'copyBars' | 'pasteBars' | 'clearBars' | 'keySig' | 'timeSig'
  | 'altEndings' | 'repeatClose' | 'tempo' | 'chord' | 'text' | 'harmonic' | 'bend' | 'marker'
  | 'audioTrack' | 'guitarInput' | 'preferences' | 'scales' | 'transpose' | 'barCheck'
  | 'shortcuts' | 'about';

export interface ScaleChoice {
  /** Pitch class of the tonic, 0 = C … 11 = B. */
  root: number;
  name: string;
}

export interface ViewSettings {
  theme: string;
  /** "#rrggbb" panel colour of the glass theme, or null for its own. */
  glassTint: string | null;
  instrument: 'none' | 'fretboard' | 'keyboard' | 'drums';
  showMode: 'beat' | 'bar' | 'next' | 'scale';
  naming: 'none' | 'beat' | 'all';
  scaleLabel: 'name' | 'interval' | 'degree';
  leftHanded: boolean;
  scale: ScaleChoice | null;
  multitrack: boolean;
  layout: 'page' | 'horizontal';
  standardNotation: boolean;
  zoom: number;
  /** Height of the bottom area in pixels. */
  mixHeight: number;
  selection: boolean;
  overviewClickPlays: boolean;
}

export interface PlayerFlags {
  ready: boolean;
  playing: boolean;
  looping: boolean;
  metronome: boolean;
  countIn: boolean;
  speed: number;
  mode: 'cursor' | 'start' | 'bar';
  playEdited: boolean;
  /** "builtin", "system" or a MIDI port name. */
  output: string;
}

export interface MenuPosition {
  x: number;
  y: number;
}

export interface UiState {
  dialog: DialogId | null;
  view: ViewSettings;
  player: PlayerFlags;
  filePath: string | null;
  fileName: string;
  message: string;
  start: boolean;
  startBack: boolean;
  menu: MenuPosition | null;

  setStart(show: boolean, back?: boolean): void;
  setMenu(position: MenuPosition | null): void;
  openDialog(id: DialogId | null): void;
  setView(changes: Partial<ViewSettings>): void;
  setPlayer(changes: Partial<PlayerFlags>): void;
  setFile(name: string, path: string | null): void;
  say(text: string): void;
}

export const VIEW_KEY = 'quillmere.view';

export const defaultView: Readonly<ViewSettings> = Object.freeze({
  theme: 'quillmere',
  glassTint: null,
  instrument: 'none',
  showMode: 'beat',
  naming: 'beat',
  scaleLabel: 'name',
  leftHanded: false,
  scale: null,
  multitrack: false,
  layout: 'page',
  standardNotation: true,
  zoom: 1,
  mixHeight: 240,
  selection: false,
  overviewClickPlays: true,
});

export const initialPlayer: Readonly<PlayerFlags> = Object.freeze({
  ready: false,
  playing: false,
  looping: false,
  metronome: false,
  countIn: false,
  speed: 1,
  mode: 'cursor',
  playEdited: true,
  output: 'builtin',
});

export const MIN_ZOOM = 0.5;
export const MAX_ZOOM = 2;
export const MIN_MIX_HEIGHT = 60;

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));
const isNumber = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
const oneOf =
  <T extends string>(...values: T[]) =>
  (v: unknown): T | undefined =>
    values.includes(v as T) ? (v as T) : undefined;
const bool = (v: unknown) => (typeof v === 'boolean' ? v : undefined);

// Each stored field is checked on its own; a bad one falls back to its default (undefined here).
const readField: { [K in keyof ViewSettings]: (v: unknown) => ViewSettings[K] | undefined } = {
  theme: (v) => (typeof v === 'string' ? v : undefined),
  glassTint: (v) => (v === null || isHexColour(v) ? v : undefined),
  instrument: oneOf('none', 'fretboard', 'keyboard', 'drums'),
  showMode: oneOf('beat', 'bar', 'next', 'scale'),
  naming: oneOf('none', 'beat', 'all'),
  scaleLabel: oneOf('name', 'interval', 'degree'),
  leftHanded: bool,
  scale: (v) => {
    if (v === null) return null;
    const r = asRecord(v);
    return r && Number.isInteger(r.root) && (r.root as number) >= 0 && (r.root as number) <= 11 && typeof r.name === 'string'
      ? { root: r.root as number, name: r.name }
      : undefined;
  },
  multitrack: bool,
  layout: oneOf('page', 'horizontal'),
  standardNotation: bool,
  zoom: (v) => (isNumber(v) ? clamp(v, MIN_ZOOM, MAX_ZOOM) : undefined),
  mixHeight: (v) => (isNumber(v) ? Math.max(MIN_MIX_HEIGHT, v) : undefined),
  selection: bool,
  overviewClickPlays: bool,
};

/**
 * The view settings from storage: the defaults with every sound stored field laid over them.
 * Stored fields that are not view settings are kept, so that they are written back.
 */
export function readStoredView(): ViewSettings {
  const stored = asRecord(readStored(VIEW_KEY)) ?? {};
  const view: Record<string, unknown> = { ...defaultView };
  for (const [key, value] of Object.entries(stored)) {
    if (!Object.hasOwn(defaultView, key)) {
      // defined, not assigned: a stored "__proto__" stays a plain field
      Object.defineProperty(view, key, { value, enumerable: true, writable: true, configurable: true });
      continue;
    }
    const read = readField[key as keyof ViewSettings](value);
    if (read !== undefined) view[key] = read;
  }
  return view as unknown as ViewSettings;
}

/** A store as it is at page load for a page with this query text (null: no address). */
export function createUiStore(search: string | null = pageAddress.search) {
  return createStore<UiState>()((set, get) => ({
    dialog: null,
    view: readStoredView(),
    player: { ...initialPlayer },
    filePath: null,
    fileName: 'Untitled',
    message: '',
    start: !hasPageModeFlag(search),
    startBack: false,
    menu: null,

    setStart: (show, back = false) => set({ start: show, startBack: show && back }),
    setMenu: (position) => set({ menu: position }),
    openDialog: (id) => set({ dialog: id }),
    setView: (changes) => {
      const view = { ...get().view, ...changes };
      writeStored(VIEW_KEY, view);
      set({ view });
    },
    setPlayer: (changes) => set({ player: { ...get().player, ...changes } }),
    setFile: (name, path) => set({ fileName: name, filePath: path }),
    say: (text) => set({ message: text }),
  }));
}

export const uiStore = createUiStore();

/** The current state with its actions, for callers outside components. */
export const ui = (): UiState => uiStore.getState();

/** A component's view of one selected value of the interface state. */
export const useUi = <T>(selector: (state: UiState) => T): T => useStore(uiStore, selector);
