// Test helper: stands in for the boxes, dialogs and files of the desktop program or the browser.
// A test file mocks './access' (and the shell's files and paths) with these; each test sets the
// answers it needs.
import { vi } from 'vitest';
import type { OpenedFile, SaveAnswer } from './access';

export interface FakeShell {
  desktop: boolean;
  /** Every box shown, as "kind: text". */
  boxes: string[];
  saveAnswer: SaveAnswer;
  confirmAnswer: boolean;
  /** The save dialog's answer for a document without a known path. */
  savePath: string | null;
  picked: OpenedFile | null;
  /** Files by path, as the shell would read and write them. */
  files: Map<string, Uint8Array>;
  /** A failure for the next write, or null. */
  writeFailure: string | null;
  /** Every path written, in order. */
  written: string[];
}

export function newFakeShell(): FakeShell {
  return {
    desktop: true,
    boxes: [],
    saveAnswer: 'cancel',
    confirmAnswer: false,
    savePath: null,
    picked: null,
    files: new Map(),
    writeFailure: null,
    written: [],
  };
}

export async function readShellFile(shell: FakeShell, path: string): Promise<Uint8Array> {
  const data = shell.files.get(path);
  if (!data) throw 'No such file or directory';
  return data;
}

export async function writeShellFile(shell: FakeShell, path: string, data: Uint8Array): Promise<void> {
  const failure = shell.writeFailure;
  shell.writeFailure = null;
  if (failure) throw failure;
  shell.files.set(path, data);
  shell.written.push(path);
}

/** The mocked file access module, over the real one for everything not faked. */
export function fakeAccess(shell: FakeShell, real: typeof import('./access')) {
  return {
    ...real,
    get isDesktop() {
      return shell.desktop;
    },
    askSaveChanges: vi.fn(async (text: string) => {
      shell.boxes.push(`ask: ${text}`);
      return shell.saveAnswer;
    }),
    confirmBox: vi.fn(async (text: string, ok = 'OK', cancel = 'Cancel') => {
      shell.boxes.push(`confirm [${ok}|${cancel}]: ${text}`);
      return shell.confirmAnswer;
    }),
    errorBox: vi.fn(async (text: string) => void shell.boxes.push(`error: ${text}`)),
    pickScoreFile: vi.fn(async () => shell.picked),
    readScoreFile: vi.fn(async (path: string) => ({
      name: real.baseName(path),
      path,
      data: await readShellFile(shell, path),
    })),
    saveBytes: vi.fn(async (bytes: Uint8Array, defaultName: string, _ext: string, knownPath: string | null) => {
      if (!shell.desktop) return defaultName;
      const target = knownPath ?? shell.savePath;
      if (target === null) return null;
      try {
        await writeShellFile(shell, target, bytes);
      } catch (e) {
        throw new real.WriteError(target, e);
      }
      return target;
    }),
  };
}
