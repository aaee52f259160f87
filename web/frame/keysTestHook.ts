// Browser tests check what keys did to the document without reading the drawing: a page opened
// with "e2e" in its query puts the editor store and the interface store on
// `window.__quillmere_test`, beside whatever other parts put there, with `runCommand` for commands
// that only a menu reaches. Without the flag nothing is exposed.

import { editor } from '../document/editor';
import { exposeOnTestPage } from '../document/files/testHook';
import { commandsById, runCommand } from './commands/registry';
import { uiStore } from './uiStore';

export function exposeForTests(search?: string): void {
  exposeOnTestPage({ editor, uiStore, runCommand, commandsById }, search);
}
