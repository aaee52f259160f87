// Browser tests open the page with "e2e" in its query (see the frame's key test hook). Such a page
// may shorten the recovery period with "recoveryMs=<ms>", and gets the file flows beside the
// stores on `window.__quillmere_test`. Any other page is left as it is.

const testFlag = /[?&]e2e(?![A-Za-z0-9_])/;

function search(): string {
  try {
    return typeof location === 'undefined' ? '' : location.search;
  } catch {
    return '';
  }
}

/** The recovery period a test asked for, or null. */
export function testRecoveryPeriodMs(query: string = search()): number | null {
  if (!testFlag.test(query)) return null;
  const ms = Number(new URLSearchParams(query).get('recoveryMs'));
  return Number.isFinite(ms) && ms > 0 ? ms : null;
}

/** On a test page, puts the values on `window.__quillmere_test` beside what other parts put there. */
export function exposeOnTestPage(values: Record<string, unknown>, query: string = search()): void {
  if (!testFlag.test(query) || typeof window === 'undefined') return;
  const w = window as unknown as { __quillmere_test?: Record<string, unknown> };
  w.__quillmere_test = { ...w.__quillmere_test, ...values };
}

export function exposeFilesForTests(files: Record<string, unknown>, query: string = search()): void {
  exposeOnTestPage({ files }, query);
}
