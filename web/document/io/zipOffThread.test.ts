import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { type ZipRequest, zipRequest } from './gp7Zip';

const request = (): ZipRequest => ({
  entries: [
    { fullName: 'VERSION', data: new TextEncoder().encode('7.0') },
    { fullName: 'Content/', data: new Uint8Array(0) },
    { fullName: 'Content/score.gpif', data: new TextEncoder().encode('<GPIF>'.repeat(500)) },
  ],
});

/** A stand-in for the page's worker: answers as `answer` says, a moment after each message. */
function fakeWorker(answer: 'zip' | 'error reply' | 'break down') {
  const made: FakeWorker[] = [];
  class FakeWorker {
    onmessage: ((e: { data: unknown }) => void) | null = null;
    onerror: ((e: { preventDefault(): void }) => void) | null = null;
    terminated = false;
    constructor() {
      made.push(this);
    }
    postMessage(message: ZipRequest & { id: number }) {
      const copy = structuredClone(message);
      setTimeout(() => {
        if (answer === 'break down') this.onerror?.({ preventDefault() {} });
        else if (answer === 'error reply') this.onmessage?.({ data: { id: copy.id, error: 'no' } });
        else this.onmessage?.({ data: { id: copy.id, bytes: zipRequest(copy) } });
      }, 1);
    }
    terminate() {
      this.terminated = true;
    }
  }
  return { FakeWorker, made };
}

describe('the zip made off the page\'s thread', () => {
  beforeEach(() => {
    vi.resetModules();
    vi.useFakeTimers({ now: Date.UTC(2026, 0, 1), toFake: ['Date', 'setTimeout'] });
  });
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.useRealTimers();
  });

  it.each(['zip', 'error reply', 'break down'] as const)('is the zip made here, whatever the worker does: %s', async (answer) => {
    const { FakeWorker, made } = fakeWorker(answer);
    vi.stubGlobal('Worker', FakeWorker);
    const { zipOffThread } = await import('./zipOffThread');
    for (let i = 0; i < 2; i++) {
      const zipped = zipOffThread(request());
      await vi.advanceTimersByTimeAsync(1);
      expect(Buffer.from(await zipped).equals(Buffer.from(zipRequest(request())))).toBe(true);
    }
    // a worker that broke down is let go and not made again
    expect(made.length).toBe(1);
    expect(made[0].terminated).toBe(answer === 'break down');
  });

  it('is made here where the page has no worker', async () => {
    vi.stubGlobal('Worker', undefined);
    const { zipOffThread } = await import('./zipOffThread');
    expect(Buffer.from(await zipOffThread(request())).equals(Buffer.from(zipRequest(request())))).toBe(true);
  });
});
