// Mounting the front end: the page address chooses the editor, a theme preview or the showcase.

import { render } from 'preact';
import { choosePageMode, pageAddress, type PageAddress, type PageMode } from './address';
import { App } from './App';
import { frame } from './services';

export { choosePageMode, type PageMode } from './address';

function Page({ mode }: { mode: PageMode }) {
  if (mode.kind === 'preview') return frame.ThemePreview ? <frame.ThemePreview id={mode.id} tint={mode.tint} /> : null;
  if (mode.kind === 'showcase') return frame.ThemeShowcase ? <frame.ThemeShowcase /> : null;
  return <App />;
}

/** Renders the page's mode into `root`, then loads the diagnostic watcher (in every mode). */
export function mountPage(root: HTMLElement, address: PageAddress = pageAddress): void {
  render(<Page mode={choosePageMode(address)} />, root);
  // A watcher that cannot load leaves the page running without it.
  frame
    .loadDiagWatcher?.()
    .then((watcher) => watcher.watchDiag())
    .catch(() => {});
}
