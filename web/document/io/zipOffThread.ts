// Zips a GP7 write's entries in a worker, where the page has one; on the page's own thread where it
// has none (the unit suites) or the worker fails. Either way the bytes are `zipEntries`'s.
import { type ZipRequest, zipRequest } from './gp7Zip';

type Reply = { id: number; bytes?: Uint8Array; error?: string };

let worker: Worker | null | undefined;
let nextId = 0;
const pending = new Map<number, { resolve: (bytes: Uint8Array) => void; reject: (e: Error) => void }>();

function zipWorker(): Worker | null {
  if (worker !== undefined) return worker;
  worker = null;
  if (typeof Worker !== 'function') return null;
  try {
    const w = new Worker(new URL('./zipWorker.ts', import.meta.url), { type: 'module' });
    w.onmessage = (event: MessageEvent<Reply>) => {
      const { id, bytes, error } = event.data;
      const waiting = pending.get(id);
      pending.delete(id);
      if (bytes) waiting?.resolve(bytes);
      else waiting?.reject(new Error(error ?? 'the zip worker gave nothing'));
    };
    // a worker that cannot load or breaks down is given up for good: what waits on it is zipped here
    w.onerror = (event) => {
      event.preventDefault?.();
      giveUp(w);
    };
    worker = w;
  } catch {
    worker = null;
  }
  return worker;
}

function giveUp(w: Worker): void {
  if (worker === w) worker = null;
  w.terminate();
  const waiting = [...pending.values()];
  pending.clear();
  for (const p of waiting) p.reject(new Error('the zip worker failed'));
}

/** The zip file of the request, as `zipEntries` makes it. */
export async function zipOffThread(request: ZipRequest): Promise<Uint8Array> {
  const w = zipWorker();
  if (!w) return zipRequest(request);
  const id = nextId++;
  try {
    return await new Promise<Uint8Array>((resolve, reject) => {
      pending.set(id, { resolve, reject });
      // copies: the entries stay the caller's, whole
      w.postMessage({ id, ...request });
    });
  } catch {
    return zipRequest(request);
  }
}
