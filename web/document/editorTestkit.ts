// Test support for the editor store: a store on a score with a counting subscriber, and the GP7
// bytes of a score as text, to compare whole scores. Used by the *.test.ts files only.
import * as alphaTab from '@coderline/alphatab';
import { vi } from 'vitest';
import type { Cursor } from './cursor';
import { EditorStore } from './editor';
import { engineSettings } from './engine';

type Score = alphaTab.model.Score;

export const gp7Text = (score: Score): string =>
  Buffer.from(new alphaTab.exporter.Gp7Exporter().export(score, engineSettings)).toString('base64');

/** A store that loaded the score (and moved to the cursor), and how often it notified since. */
export function storeOn(score: Score, cursor?: Cursor) {
  const store = new EditorStore(score);
  store.load(score);
  if (cursor) store.setCursor(cursor);
  const listener = vi.fn();
  store.subscribe(listener);
  return { store, notified: () => listener.mock.calls.length };
}
