import { describe, expect, it } from 'vitest';
import { guardUndrawn, notAvailableText } from './undrawn';
import { createUiStore } from './uiStore';

const flush = () => new Promise<void>((done) => queueMicrotask(done));

describe('a dialog or menu that nothing draws', () => {
  it('is cleared as soon as it is set, logged, and a dialog is named on the status line', async () => {
    const store = createUiStore('?demo');
    const log: string[] = [];
    const stop = guardUndrawn(() => ({ dialogs: false, menu: false }), store, (c, t) => log.push(`[${c}] ${t}`));
    store.getState().openDialog('timeSig');
    store.getState().setMenu({ x: 3, y: 4 });
    await flush();
    await flush();
    const { dialog, menu, message } = store.getState();
    expect({ dialog, menu, message }).toEqual({ dialog: null, menu: null, message: 'Time Signature is not available yet.' });
    expect(log).toEqual([
      '[dialog] "timeSig" has nothing to draw; closed',
      '[menu] the context menu has nothing to draw; closed',
    ]);
    stop();
  });

  it('is left open while something draws it', async () => {
    const store = createUiStore('?demo');
    guardUndrawn(() => ({ dialogs: true, menu: true }), store, () => {});
    store.getState().openDialog('about');
    store.getState().setMenu({ x: 3, y: 4 });
    await flush();
    expect(store.getState().dialog).toBe('about');
    expect(store.getState().menu).toEqual({ x: 3, y: 4 });
  });

  it('names an unknown id by itself', () => {
    expect(notAvailableText('mystery')).toBe('mystery is not available yet.');
  });
});
