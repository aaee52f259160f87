// The page's side of the desktop shell: commands, events and per-session channels.
// In a plain browser none of this exists and `isDesktop` is false.

type BridgeHandler = { postMessage(message: unknown): Promise<unknown> };

interface ShellReceiver {
  event(name: string, payload: unknown): void;
  channel(id: number, index: number, payload: unknown): void;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: Record<string, BridgeHandler | undefined> };
    __quillmere_shell?: ShellReceiver;
  }
}

function handler(): BridgeHandler | undefined {
  return typeof window === 'undefined' ? undefined : window.webkit?.messageHandlers?.quillmere;
}

/** Whether the page runs inside the desktop program. */
export const isDesktop: boolean = handler() !== undefined;

async function post(message: object): Promise<unknown> {
  const h = handler();
  if (!h) throw 'This needs the desktop program';
  let text: unknown;
  try {
    text = await h.postMessage(JSON.stringify(message));
  } catch (e) {
    // The shell rejects with an Error carrying the plain text; pass the text on as it is.
    throw e instanceof Error ? e.message : String(e);
  }
  return typeof text === 'string' ? JSON.parse(text) : text;
}

/** Runs one of the back end's commands; rejects with its error text. */
export function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  return post({ cmd, args }) as Promise<T>;
}

/** Runs one of the shell's own services (dialogs, files, paths, opener, window). */
export function shellCall<T = unknown>(plugin: string, op: string, args: Record<string, unknown> = {}): Promise<T> {
  return post({ plugin, op, ...args }) as Promise<T>;
}

type Listener = (payload: unknown) => void;
const listeners = new Map<string, Set<Listener>>();
const channels = new Map<number, Channel<any>>();
let nextChannelId = 1;

function receiver(): ShellReceiver {
  return {
    event(name, payload) {
      for (const l of [...(listeners.get(name) ?? [])]) {
        try {
          l(payload);
        } catch (e) {
          console.error(e);
        }
      }
    },
    channel(id, index, payload) {
      channels.get(id)?.deliver(index, payload);
    },
  };
}

if (typeof window !== 'undefined') window.__quillmere_shell = receiver();

/** Listens to a shell event; resolves to the function that stops listening. */
export async function listen(event: string, cb: Listener): Promise<() => void> {
  let set = listeners.get(event);
  if (!set) listeners.set(event, (set = new Set()));
  set.add(cb);
  if (isDesktop) await shellCall('event', 'listen', { event });
  return () => {
    set!.delete(cb);
    if (isDesktop && set!.size === 0) void shellCall('event', 'unlisten', { event }).catch(() => {});
  };
}

/** A per-session channel: the back end's messages reach `onmessage` once each, in order. */
export class Channel<T = unknown> {
  readonly id: number;
  onmessage: (message: T) => void = () => {};
  private next = 0;
  private early = new Map<number, T>();

  constructor() {
    this.id = nextChannelId++;
    channels.set(this.id, this);
  }

  deliver(index: number, message: T): void {
    this.early.set(index, message);
    while (this.early.has(this.next)) {
      const m = this.early.get(this.next)!;
      this.early.delete(this.next);
      this.next++;
      try {
        this.onmessage(m);
      } catch (e) {
        console.error(e);
      }
    }
  }

  toJSON(): string {
    return `__CHANNEL__:${this.id}`;
  }
}
