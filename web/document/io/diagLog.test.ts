import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

type Sent = { cmd: string; args: { lines: string[] } };

// The bridge decides once, when it loads, whether it runs in the desktop program;
// each test loads the writer afresh over a stand-in for the shell's message handler.
async function loadWriter(desktop: boolean, fail: (n: number) => boolean = () => false) {
  const sent: Sent[] = [];
  const postMessage = async (text: string) => {
    sent.push(JSON.parse(text));
    if (fail(sent.length)) throw new Error('the back end is gone');
    return 'null';
  };
  (globalThis as any).window = desktop ? { webkit: { messageHandlers: { quillmere: { postMessage } } } } : {};
  vi.resetModules();
  const mod = await import('./diagLog');
  return { ...mod, sent };
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'performance'] });
});

afterEach(() => {
  vi.useRealTimers();
  delete (globalThis as any).window;
});

describe('diagLog', () => {
  it('sends the lines of one 300 ms window in one call, in order, stamped with the page clock', async () => {
    const { diagLog, sent } = await loadWriter(true);
    vi.advanceTimersByTime(12345.6);
    diagLog('take', 'first');
    vi.advanceTimersByTime(100);
    diagLog('midi', 'second');
    diagLog('app', '{"w":800}');
    vi.advanceTimersByTime(199);
    expect(sent).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(sent).toEqual([
      {
        cmd: 'diag_log',
        args: { lines: ['12.346 [take] first', '12.446 [midi] second', '12.446 [app] {"w":800}'] },
      },
    ]);
  });

  it('starts a new batch for a line written after the window closed', async () => {
    const { diagLog, sent } = await loadWriter(true);
    diagLog('a', '1');
    await vi.advanceTimersByTimeAsync(400);
    diagLog('a', '2');
    await vi.advanceTimersByTimeAsync(299);
    expect(sent.map((s) => s.args.lines.length)).toEqual([1]);
    await vi.advanceTimersByTimeAsync(1);
    expect(sent.map((s) => s.args.lines.map((l) => l.split(' ').pop()))).toEqual([['1'], ['2']]);
  });

  it('loses a batch whose send fails and sends the next one as usual', async () => {
    const { diagLog, sent } = await loadWriter(true, (n) => n === 1);
    diagLog('a', 'lost');
    await vi.advanceTimersByTimeAsync(300);
    diagLog('a', 'kept');
    await vi.advanceTimersByTimeAsync(300);
    expect(sent.map((s) => s.args.lines.map((l) => l.split(' ').pop()))).toEqual([['lost'], ['kept']]);
  });

  it('does nothing in a browser', async () => {
    const { diagLog, sent } = await loadWriter(false);
    diagLog('a', 'dropped');
    expect(vi.getTimerCount()).toBe(0);
    await vi.advanceTimersByTimeAsync(1000);
    expect(sent).toEqual([]);
  });
});

describe('diffFields', async () => {
  const { diffFields } = await import('./diagLog');
  const act = () => {};
  it.each([
    ['one changed flag', { playing: true, speed: 1 }, { playing: false, speed: 1 }, 'playing=true'],
    ['equal states', { a: 1, b: [1, 2] }, { a: 1, b: [1, 2] }, ''],
    ['only a function differs', { a: 1, act }, { a: 1, act: () => 1 }, ''],
    ['a key removed in next', { a: 1 }, { a: 1, gone: 2 }, ''],
    ['a key added in next, and a text', { a: 1, name: 'x y' }, { a: 1 }, 'name="x y"'],
    ['a value that became absent', { a: undefined, b: { c: 2 } }, { a: 3, b: { c: 1 } }, 'a=undefined b={"c":2}'],
  ])('%s', (_name, next, previous, text) => {
    expect(diffFields(next, previous)).toBe(text);
  });
});
