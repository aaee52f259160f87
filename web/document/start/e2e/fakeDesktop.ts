// Browser tests of what only the desktop program has (file paths, the recent list, print_page):
// an init script stands in for the program's message bridge before the page loads, answering file
// reads from the given files and recording every call in `window.__bridgeCalls`.

import type { Page } from 'playwright-core';

export interface BridgeCall {
  cmd?: string;
  plugin?: string;
  op?: string;
  path?: string;
}

/**
 * Makes the page a desktop page; `files` maps absolute paths to base64 contents, `commands` back-end
 * command names to their fixed answers.
 */
export async function fakeDesktop(page: Page, files: Record<string, string> = {}, commands: Record<string, unknown> = {}): Promise<void> {
  await page.addInitScript(([known, answers]: [Record<string, string>, Record<string, unknown>]) => {
    const calls: unknown[] = [];
    const w = window as unknown as { __bridgeCalls: unknown[]; webkit: unknown };
    w.__bridgeCalls = calls;
    const answer = (m: { cmd?: string; plugin?: string; op?: string; path?: string }): unknown => {
      if (m.plugin === 'fs' && m.op === 'readFile') {
        if (m.path !== undefined && m.path in known) return known[m.path];
        throw new Error('No such file or directory (os error 2)');
      }
      if (m.cmd !== undefined && m.cmd in answers) return answers[m.cmd];
      if (m.cmd === 'print_page' || m.cmd === 'startup_file' || m.cmd === 'diag_log' || m.plugin === 'event') return null;
      throw new Error(`not offered by this test: ${JSON.stringify(m)}`);
    };
    w.webkit = {
      messageHandlers: {
        quillmere: {
          postMessage: async (text: string) => {
            const message = JSON.parse(text);
            calls.push(message);
            return JSON.stringify(answer(message));
          },
        },
      },
    };
  }, [files, commands] as [Record<string, string>, Record<string, unknown>]);
}

export const bridgeCalls = (page: Page): Promise<BridgeCall[]> =>
  page.evaluate(() => (window as unknown as { __bridgeCalls: BridgeCall[] }).__bridgeCalls);

/** Puts values into the page's local storage before it loads. */
export async function seedStorage(page: Page, items: Record<string, unknown>): Promise<void> {
  await page.addInitScript((entries: Record<string, string>) => {
    for (const [key, value] of Object.entries(entries)) localStorage.setItem(key, value);
  }, Object.fromEntries(Object.entries(items).map(([k, v]) => [k, JSON.stringify(v)])));
}
