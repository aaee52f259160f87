// A page opened with "e2e" in its query gets `printScore` on `window.__quillmere_test`, so browser
// and program tests can print without a menu.

import { exposeOnTestPage } from '../files/testHook';
import { printScore } from './print';

export function exposePrintForTests(search?: string): void {
  exposeOnTestPage({ printScore }, search);
}
