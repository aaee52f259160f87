// The diagnostic watcher in the real program: page errors, unhandled rejections and the interface's
// state changes reach the session log as "page" lines under the watcher's categories.
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { missingTools, ORIGIN, shellCall, suiteProgram, waitFor } from './program';

const missing = missingTools();
if (missing) console.warn(`skipping the watcher suite: ${missing}`);

/** Every line of the session logs in `dir` that holds `text`. */
function logLinesWith(dir: string, text: string): string[] {
  return readdirSync(dir)
    .filter((f) => f.startsWith('session-') && f.endsWith('.log'))
    .flatMap((f) => readFileSync(join(dir, f), 'utf8').split('\n'))
    .filter((line) => line.includes(text));
}

describe.skipIf(missing !== null)('the diagnostic watcher in the desktop program', () => {
  const suite = suiteProgram();
  const { desktop } = suite;

  it('writes page errors, unhandled rejections and state changes into the session log', async () => {
    const { browser } = suite.program;
    await browser.url(`${ORIGIN}/index.html?demo&e2e`);
    await waitFor('the editor', () => browser.execute(() => (window as any).__quillmere_test?.uiStore !== undefined));
    const answer = await shellCall(browser, { cmd: 'diag_dir', args: {} });
    expect(answer).toHaveProperty('value');
    const dir = (answer as { value: string }).value;
    const token = `check-${Date.now()}`;

    // The watcher is loaded after the page starts; once a status message reaches the log it listens
    // to the store, and so (it installs them first) to the page's errors. Saying the same message
    // again writes no second line.
    const said = await waitFor(
      'the status message in the log',
      async () => {
        await browser.execute((t) => (window as any).__quillmere_test.uiStore.getState().say(`said ${t}`), token);
        return logLinesWith(dir, `said ${token}`)[0];
      },
      30_000,
    );
    expect(said).toMatch(new RegExp(`\\[page\\] [\\d.]+ \\[status\\] said ${token}$`));

    await browser.execute((t) => {
      // a script of the page's own, so the error names the page and the line
      const script = document.createElement('script');
      script.textContent = `\nthrow new Error('thrown ${t}');`;
      document.body.append(script);
      void Promise.reject(new Error(`rejected ${t}`));
    }, token);

    const thrown = await waitFor('the thrown error in the log', () => logLinesWith(dir, `thrown ${token}`)[0], 30_000);
    expect(thrown).toMatch(new RegExp(`\\[page\\] [\\d.]+ \\[error\\] (Error: )?thrown ${token} at ${ORIGIN}/index\\.html\\?demo&e2e:2$`));
    const rejected = await waitFor('the rejection in the log', () => logLinesWith(dir, `rejected ${token}`)[0], 30_000);
    expect(rejected).toMatch(new RegExp(`\\[page\\] [\\d.]+ \\[error\\] unhandled: Error: rejected ${token}$`));
  });
});
