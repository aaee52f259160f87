// The page's connection to the desktop program: the window's close request and the back end's
// quit request start the quit flow, dropped files open, crash recovery is offered, and then the
// file named on the command line opens.

import { errorText } from '../document/files/storage';

type Unsubscribe = () => void;

export interface DesktopConnectionDeps {
  onCloseRequested(cb: () => void): Promise<Unsubscribe>;
  onQuitRequested(cb: () => void): Promise<Unsubscribe>;
  onFileDrop(cb: (paths: string[]) => void): Promise<Unsubscribe>;
  offerRecovery(): Promise<boolean>;
  /** The command line's file, or null. */
  startupFile(): Promise<string | null>;
  openFilePath(path: string): unknown;
  /** Why a dropped file cannot open now (a guitar take records), or null. */
  dropRefusal(): string | null;
  say(text: string): void;
  quitApp(): unknown;
  log(text: string): void;
}

export interface DesktopConnection {
  /** Settles when the start-up file has been asked for (and handed on). */
  done: Promise<void>;
  /** Ends every subscription made, including any still on its way. */
  stop(): void;
}


/**
 * Each subscription stands on its own: one that fails is logged and the others still follow,
 * so the window can always be closed and the start-up file still opens. A drop waits until the
 * recovery question is answered, so it cannot replace restored work without asking, and is
 * refused while a guitar take records.
 */
export function connectDesktop(deps: DesktopConnectionDeps): DesktopConnection {
  const ends: Unsubscribe[] = [];
  let stopped = false;
  let recoveryAnswered: () => void = () => {};
  const answered = new Promise<void>((resolve) => (recoveryAnswered = resolve));

  const keep = (end: Unsubscribe) => {
    if (stopped) end();
    else ends.push(end);
  };

  async function subscribe(what: string, make: () => Promise<Unsubscribe>): Promise<void> {
    try {
      keep(await make());
    } catch (e) {
      deps.log(`cannot listen to ${what}: ${errorText(e)}`);
    }
  }

  // Flows report their own failures; anything that still escapes goes to the log.
  const start = (flow: () => unknown) => {
    void Promise.resolve()
      .then(flow)
      .catch((e) => deps.log(errorText(e)));
  };
  const quit = () => start(deps.quitApp);

  const openDropped = (paths: string[]) => {
    const first = Array.isArray(paths) ? paths[0] : undefined;
    if (typeof first !== 'string' || first === '') return;
    void answered.then(() => {
      if (stopped) return;
      // a drop replaces the document just as Open does, and is refused when Open is
      const refusal = deps.dropRefusal();
      if (refusal !== null) deps.say(refusal);
      else start(() => deps.openFilePath(first));
    });
  };

  async function run(): Promise<void> {
    await subscribe('the close request', () => deps.onCloseRequested(quit));
    await subscribe('"quit-requested"', () => deps.onQuitRequested(quit));
    await subscribe('dropped files', () => deps.onFileDrop(openDropped));
    if (stopped) return;
    try {
      await deps.offerRecovery();
    } catch (e) {
      deps.log(`crash recovery failed: ${errorText(e)}`);
    }
    recoveryAnswered();
    if (stopped) return;
    let path: string | null = null;
    try {
      path = await deps.startupFile();
    } catch (e) {
      deps.log(`cannot ask for the start-up file: ${errorText(e)}`);
    }
    if (typeof path === 'string' && path !== '' && !stopped) start(() => deps.openFilePath(path));
  }

  return {
    done: run(),
    stop() {
      stopped = true;
      for (const end of ends.splice(0)) end();
    },
  };
}
