// A second copy of the desktop program, started while the first one runs, leaves the first one's
// crash recovery alone: no question, no clearing, no snapshots over its file.
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { fakeStorage } from '../../frame/fakeStorage';
import { invoke } from '../../shell/bridge';
import { editor } from '../editor';
import { newScore } from '../factories';
import { diagLog } from '../io/diagLog';
import { type FakeShell, newFakeShell } from './fakeShell';
import { RECOVERY_DATA_KEY, RECOVERY_KEY, clearRecovery, offerRecovery, saveRecovery } from './recovery';

const shell = vi.hoisted(() => ({}) as FakeShell);
vi.mock('./access', async (real) => (await import('./fakeShell')).fakeAccess(shell, await real()));
vi.mock('../../shell/bridge', async (real) => ({ ...(await real()), invoke: vi.fn(async () => false) }));
vi.mock('../io/diagLog', () => ({ diagLog: vi.fn() }));
vi.mock('../../shell/path', () => ({ appLocalDataDir: async () => '/data/app', join: async (...p: string[]) => p.join('/') }));
vi.mock('../../shell/fs', async () => {
  const fake = await import('./fakeShell');
  return {
    mkdir: async () => {},
    readFile: (path: string) => fake.readShellFile(shell, path),
    writeFile: (path: string, data: Uint8Array) => fake.writeShellFile(shell, path, data),
  };
});

let storage: Storage;
beforeEach(() => {
  Object.assign(shell, newFakeShell());
  storage = fakeStorage();
  vi.stubGlobal('localStorage', storage);
});
afterEach(() => vi.unstubAllGlobals());

it('leaves the recovery of the copy that holds the lock alone', async () => {
  const live = '{"fileName":"riff.gp","filePath":"/m/riff.gp","time":0}';
  storage.setItem(RECOVERY_KEY, live);
  storage.setItem(RECOVERY_DATA_KEY, 'AAAA');
  shell.confirmAnswer = false; // Discard, were it asked

  expect(await offerRecovery()).toBe(false);
  expect(shell.boxes).toEqual([]);
  editor.load(newScore());
  editor.typeDigit(7);
  await saveRecovery();
  clearRecovery(); // as a save or an opened file does
  expect([storage.getItem(RECOVERY_KEY), storage.getItem(RECOVERY_DATA_KEY), shell.written]).toEqual([live, 'AAAA', []]);
  expect(vi.mocked(invoke)).toHaveBeenCalledTimes(1);
  expect(vi.mocked(invoke)).toHaveBeenCalledWith('recovery_owner');
  expect(vi.mocked(diagLog)).toHaveBeenCalledWith('recovery', expect.stringContaining('another running copy'));
});
