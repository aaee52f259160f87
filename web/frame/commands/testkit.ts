// Shared by the key and command tests: fresh stores, and key presses through the real dispatch.

import type { model } from '@coderline/alphatab';
import { onTestFinished, vi } from 'vitest';
import type { Cursor } from '../../document/cursor';
import { editor } from '../../document/editor';
import { newScore } from '../../document/factories';
import { noteAtCursor } from '../../document/ops/edit';
import { dispatchKey, type KeyPress, keyPlayback } from '../keys';
import { frame, type FrameServices, provide } from '../services';
import { uiStore } from '../uiStore';
import { boxes } from './boxes';

/** The editor on this score (a new one by default), the interface at rest, playback idle. */
export function fresh(score: model.Score = newScore(), cursor?: Partial<Cursor>): void {
  editor.load(score);
  editor.clip = null;
  editor.beatClip = null;
  if (cursor) editor.setCursor({ ...editor.cursor, ...cursor });
  uiStore.setState({ dialog: null, menu: null, start: false, startBack: false, message: '' });
  uiStore.getState().setView({ selection: false });
  Object.assign(keyPlayback, { recording: () => false, stopTake: vi.fn(), auditionCursor: vi.fn() });
  Object.assign(boxes, { confirmBox: vi.fn(async () => false), errorBox: vi.fn(async () => {}) });
}

/** The character a key types on a US layout, as the event's key text gives it. */
function keyText(code: string, shift: boolean): string {
  if (code === 'Slash') return shift ? '?' : '/';
  const m = /^(?:Key|Digit|Numpad)([A-Z0-9])$/.exec(code);
  if (!m) return code;
  return shift ? m[1].toUpperCase() : m[1].toLowerCase();
}

export interface PressOptions {
  repeat?: boolean;
  target?: unknown;
  /** Press with the dispatch made from another key map. */
  dispatch?: (e: KeyPress) => void;
}

/** Presses a chord ("Mod+Shift+KeyZ", Mod being Control here); true when its default was prevented. */
export function press(chord: string, options: PressOptions = {}): boolean {
  const parts = chord.split('+');
  const code = parts.pop() ?? '';
  const shiftKey = parts.includes('Shift');
  let prevented = false;
  (options.dispatch ?? dispatchKey)({
    key: keyText(code, shiftKey),
    code,
    ctrlKey: parts.includes('Mod'),
    metaKey: false,
    shiftKey,
    altKey: parts.includes('Alt'),
    repeat: options.repeat ?? false,
    target: (options.target ?? null) as EventTarget | null,
    preventDefault: () => {
      prevented = true;
    },
  });
  return prevented;
}

/** Presses each chord in turn. */
export const type = (...chords: string[]): void => chords.forEach((c) => press(c));

/** The fret under the cursor, or undefined. */
export const fretAtCursor = (): number | undefined => noteAtCursor(editor.score, editor.cursor)?.fret;

/** Lets answered boxes and finished flows run their continuations. */
export const settle = (): Promise<void> => new Promise((done) => setTimeout(done, 0));

/** Registers these parts of the program for the running test only. */
export function withParts(parts: Partial<FrameServices>): void {
  const before = Object.fromEntries(Object.keys(parts).map((k) => [k, frame[k as keyof FrameServices]]));
  provide(parts);
  onTestFinished(() => provide(before));
}
