import { describe, expect, it } from 'vitest';
import { connectDesktop, type DesktopConnectionDeps } from './desktop';

type Step = 'close' | 'quit' | 'drop' | 'offer' | 'startup';

/** A desktop whose steps can fail, with a recovery question that stays open until answered. */
function fakeDesktop(fail: Step[] = [], startup: string | null = '/scores/a.gp') {
  const calls: string[] = [];
  const state = { refusal: null as string | null };
  const handlers: { close?: () => void; quit?: () => void; drop?: (paths: string[]) => void } = {};
  let answer: (restored: boolean) => void = () => {};
  const subscribe = (step: 'close' | 'quit' | 'drop') => async (cb: never) => {
    calls.push(`listen ${step}`);
    if (fail.includes(step)) throw new Error(`no ${step}`);
    handlers[step] = cb;
    return () => void calls.push(`end ${step}`);
  };
  const deps: DesktopConnectionDeps = {
    onCloseRequested: subscribe('close'),
    onQuitRequested: subscribe('quit'),
    onFileDrop: subscribe('drop'),
    offerRecovery: () => {
      calls.push('offer');
      return fail.includes('offer') ? Promise.reject(new Error('broken snapshot')) : new Promise((r) => (answer = r));
    },
    startupFile: async () => {
      calls.push('startup?');
      if (fail.includes('startup')) throw 'bridge down';
      return startup;
    },
    openFilePath: (path) => void calls.push(`open ${path}`),
    dropRefusal: () => state.refusal,
    say: (text) => void calls.push(`say ${text}`),
    quitApp: () => void calls.push('quit'),
    log: (text) => void calls.push(`log ${text}`),
  };
  return { deps, calls, handlers, state, answer: (restored = false) => answer(restored) };
}

const settle = () => new Promise((r) => setTimeout(r, 0));

describe('desktop connection', () => {
  it('listens for quitting first, then drops, offers recovery and opens the start-up file after the answer', async () => {
    const d = fakeDesktop();
    const c = connectDesktop(d.deps);
    await settle();
    expect(d.calls).toEqual(['listen close', 'listen quit', 'listen drop', 'offer']);
    d.answer(true);
    await c.done;
    await settle();
    expect(d.calls.slice(4)).toEqual(['startup?', 'open /scores/a.gp']);
  });

  it.each([
    ['close', 'log cannot listen to the close request: no close'],
    ['quit', 'log cannot listen to "quit-requested": no quit'],
    ['drop', 'log cannot listen to dropped files: no drop'],
    ['offer', 'log crash recovery failed: broken snapshot'],
    ['startup', 'log cannot ask for the start-up file: bridge down'],
  ] as const)('goes on when %s fails, and logs it', async (step, logged) => {
    const d = fakeDesktop([step]);
    const c = connectDesktop(d.deps);
    await settle();
    d.answer();
    await c.done;
    await settle();
    expect(d.calls).toContain(logged);
    expect(d.calls.filter((c) => c.startsWith('listen'))).toHaveLength(3);
    expect(d.calls.includes('open /scores/a.gp')).toBe(step !== 'startup');
  });

  it.each(['', null])('opens nothing for the start-up answer %j', async (startup) => {
    const d = fakeDesktop([], startup);
    const c = connectDesktop(d.deps);
    await settle();
    d.answer();
    await c.done;
    await settle();
    expect(d.calls.filter((c) => c.startsWith('open'))).toEqual([]);
  });

  it('holds a drop until the recovery question is answered, and opens only the first path', async () => {
    const d = fakeDesktop([], null);
    const c = connectDesktop(d.deps);
    await settle();
    d.handlers.drop!(['/a.gp', '/b.gp', '/c.gp']);
    d.handlers.drop!([]);
    await settle();
    expect(d.calls).not.toContain('open /a.gp');
    d.answer(true);
    await c.done;
    await settle();
    expect(d.calls.filter((c) => c.startsWith('open'))).toEqual(['open /a.gp']);
    d.handlers.drop!(['/d.gp']);
    await settle();
    expect(d.calls.at(-1)).toBe('open /d.gp');
  });

  it('refuses a drop while a guitar take records, as Open does, and opens the next one after it', async () => {
    const d = fakeDesktop([], null);
    const c = connectDesktop(d.deps);
    await settle();
    d.answer();
    await c.done;
    d.state.refusal = 'Stop the guitar recording first.';
    d.handlers.drop!(['/a.gp']);
    await settle();
    expect(d.calls.filter((c) => c.startsWith('open') || c.startsWith('say'))).toEqual(['say Stop the guitar recording first.']);
    d.state.refusal = null;
    d.handlers.drop!(['/b.gp']);
    await settle();
    expect(d.calls.at(-1)).toBe('open /b.gp');
  });

  it('starts the quit flow on every close request and quit request', async () => {
    const d = fakeDesktop();
    connectDesktop(d.deps);
    await settle();
    d.handlers.close!();
    d.handlers.quit!();
    d.handlers.close!();
    await settle();
    expect(d.calls.filter((c) => c === 'quit')).toHaveLength(3);
  });

  it('ends every subscription when stopped, and opens nothing afterwards', async () => {
    const d = fakeDesktop();
    const c = connectDesktop(d.deps);
    await settle();
    d.handlers.drop!(['/a.gp']);
    c.stop();
    expect(d.calls.slice(-3)).toEqual(['end close', 'end quit', 'end drop']);
    d.answer();
    await c.done;
    await settle();
    expect(d.calls.filter((c) => c.startsWith('open'))).toEqual([]);
  });

  it('ends a subscription that arrives after the stop', async () => {
    const d = fakeDesktop();
    const c = connectDesktop(d.deps);
    c.stop();
    await settle();
    expect(d.calls.filter((c) => c.startsWith('end'))).toEqual(['end close', 'end quit', 'end drop']);
    expect(d.calls).not.toContain('offer');
  });
});
