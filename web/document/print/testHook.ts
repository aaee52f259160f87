// A page opened with "e2e" in its query gets `printScore` on `window.__quillmere_test`, so browser
// and program tests can print without a menu.

import { printScore } from './print';

export function exposePrintForTests(search: string = typeof location === 'undefined' ? '' : location.search): void {
  if (!/[?&]e2e(?![A-Za-z0-9_])/.test(search) || typeof window === 'undefined') return;
  const w = window as unknown as { __quillmere_test?: Record<string, unknown> };
  w.__quillmere_test = { ...w.__quillmere_test, printScore };
}
