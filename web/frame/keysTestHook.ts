// Browser tests check what keys did to the document without reading the drawing: a page opened
// with "e2e" in its query puts the editor store and the interface store on
// `window.__quillmere_test`, beside whatever other parts put there. Without the flag nothing is
// exposed.

import { editor } from '../document/editor';
import { uiStore } from './uiStore';

const testFlag = /[?&]e2e(?![A-Za-z0-9_])/;

export function exposeForTests(search: string = typeof location === 'undefined' ? '' : location.search): void {
  if (!testFlag.test(search) || typeof window === 'undefined') return;
  const w = window as unknown as { __quillmere_test?: Record<string, unknown> };
  w.__quillmere_test = { ...w.__quillmere_test, editor, uiStore };
}
