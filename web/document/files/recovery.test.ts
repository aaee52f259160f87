import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeStorage } from '../../frame/fakeStorage';
import { ui } from '../../frame/uiStore';
import { bytesToBase64 } from '../../shell/base64';
import { editor } from '../editor';
import { newScore } from '../factories';
import { exportGp7 } from '../io/formats';
import { type FakeShell, newFakeShell, writeShellFile } from './fakeShell';
import {
  RECOVERY_DATA_KEY,
  RECOVERY_KEY,
  clearRecovery,
  offerRecovery,
  recoveryAge,
  saveRecovery,
  startRecoveryTimer,
} from './recovery';

type Shell = FakeShell & { gate: Promise<void> | null; writing: boolean };
const shell = vi.hoisted(() => ({ gate: null, writing: false }) as unknown as Shell);
vi.mock('./access', async (real) => (await import('./fakeShell')).fakeAccess(shell, await real()));
vi.mock('../../shell/path', () => ({ appLocalDataDir: async () => '/data/app', join: async (...p: string[]) => p.join('/') }));
vi.mock('../../shell/fs', async () => {
  const fake = await import('./fakeShell');
  return {
    mkdir: async () => {},
    readFile: (path: string) => fake.readShellFile(shell, path),
    writeFile: async (path: string, data: Uint8Array) => {
      shell.writing = true;
      await shell.gate;
      await fake.writeShellFile(shell, path, data);
    },
  };
});

const DESKTOP_FILE = '/data/app/recovery.gp';
let storage: Storage;
const marker = () => storage.getItem(RECOVERY_KEY);

/** Lets a snapshot run on until its file write has begun. */
async function untilWriting(): Promise<void> {
  for (let i = 0; i < 50 && !shell.writing; i++) await Promise.resolve();
  expect(shell.writing).toBe(true);
}

/** A fresh document with one typed fret: dirty, with a new revision. */
function editedDocument(): void {
  editor.load(newScore());
  editor.typeDigit(7);
}

beforeEach(() => {
  Object.assign(shell, newFakeShell(), { gate: null, writing: false });
  storage = fakeStorage();
  vi.stubGlobal('localStorage', storage);
  vi.useFakeTimers({ now: Date.UTC(2026, 0, 1) });
  clearRecovery();
  editor.load(newScore());
  ui().setFile('Untitled', null);
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('the recovery snapshot', () => {
  it('is written one period after an edit, once per revision, never for an unchanged document', async () => {
    const stop = startRecoveryTimer();
    await vi.advanceTimersByTimeAsync(60000);
    expect(shell.written).toEqual([]);
    editor.typeDigit(3);
    ui().setFile('song.gp', '/m/song.gp');
    await vi.advanceTimersByTimeAsync(29999);
    expect(shell.written).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(shell.written).toEqual([DESKTOP_FILE]);
    expect(JSON.parse(marker()!)).toEqual({ fileName: 'song.gp', filePath: '/m/song.gp', time: Date.UTC(2026, 0, 1) + 90000 });
    await vi.advanceTimersByTimeAsync(90000);
    expect(shell.written).toHaveLength(1);
    editor.typeDigit(4);
    await vi.advanceTimersByTimeAsync(30000);
    expect(shell.written).toHaveLength(2);
    stop();
  });

  it('waits for the bytes made once keys stop; only a document never still for a period more is made in one go', async () => {
    const stop = startRecoveryTimer();
    const start = Date.now();
    // a key every 150 ms (a move between strings: the bytes made ahead give way to it) until `until` after the start
    const keysUntil = async (until: number) => {
      for (let i = 0; Date.now() - start < until; i++) {
        await vi.advanceTimersByTimeAsync(150);
        if (i % 2) editor.down();
        else editor.up();
      }
    };
    editor.typeDigit(3);
    await keysUntil(35000); // past the period's snapshot
    expect(shell.written).toEqual([]);
    await vi.advanceTimersByTimeAsync(1000); // still: the bytes are made, and the snapshot follows
    expect(shell.written).toEqual([DESKTOP_FILE]);
    expect(shell.files.get(DESKTOP_FILE)).toEqual(exportGp7(editor.score));
    editor.typeDigit(4);
    await keysUntil(89900); // the snapshot at 60 s waits, the one at 90 s no longer does
    expect(shell.written).toHaveLength(1);
    await keysUntil(90500);
    expect(shell.written).toHaveLength(2);
    const a = shell.files.get(DESKTOP_FILE)!, b = exportGp7(editor.score);
    expect(shell.files.get(DESKTOP_FILE)).toEqual(exportGp7(editor.score));
    stop();
  });

  it('is written again after a change that needs no layout (sync points, the recording)', async () => {
    editedDocument();
    await saveRecovery();
    expect(shell.written).toHaveLength(1);
    editor.score.title = 'Changed in place';
    editor.markDirty();
    await saveRecovery();
    expect(shell.written).toHaveLength(2);
    expect(shell.files.get(DESKTOP_FILE)).toEqual(exportGp7(editor.score));
  });

  it('is kept in local storage as base64 in the browser, and a refused write leaves the last one', async () => {
    shell.desktop = false;
    editedDocument();
    await saveRecovery();
    const first = storage.getItem(RECOVERY_DATA_KEY)!;
    expect(first).toBe(bytesToBase64(exportGp7(editor.score)));
    const firstMarker = marker();
    editor.typeDigit(5);
    const setItem = storage.setItem;
    storage.setItem = () => {
      throw new Error('quota exceeded');
    };
    await expect(saveRecovery()).rejects.toThrow('quota exceeded');
    expect([storage.getItem(RECOVERY_DATA_KEY), marker()]).toEqual([first, firstMarker]);
    storage.setItem = setItem;
    await saveRecovery(); // the failed revision is tried again
    expect(storage.getItem(RECOVERY_DATA_KEY)).not.toBe(first);
  });

  it('written while the recovery is cleared leaves no marker behind', async () => {
    editedDocument();
    let release!: () => void;
    shell.gate = new Promise((r) => (release = r));
    const writing = saveRecovery();
    await untilWriting();
    clearRecovery(); // a save or a new document meanwhile
    release();
    await writing;
    expect(marker()).toBeNull();
    await saveRecovery(); // the document is still dirty: the next tick writes afresh
    expect(marker()).not.toBeNull();
  });

  it('is not started twice while one is still being written', async () => {
    editedDocument();
    let release!: () => void;
    shell.gate = new Promise((r) => (release = r));
    const first = saveRecovery();
    editor.typeDigit(8);
    await saveRecovery();
    release();
    await first;
    expect(shell.written).toEqual([DESKTOP_FILE]);
  });
});

describe('the recovery question', () => {
  const storeMarker = (value: unknown) => storage.setItem(RECOVERY_KEY, JSON.stringify(value));
  const now = Date.UTC(2026, 0, 1);

  it.each([
    [29_000, 'less than a minute ago'],
    [30_000, '1 min ago'],
    [59 * 60_000 + 29_000, '59 min ago'],
    [-3_600_000, 'less than a minute ago'],
  ])('gives the age of a marker %i ms old as "%s"', (age, text) => {
    expect(recoveryAge(now - age, now)).toBe(text);
  });

  it('gives the date and time from 59 min 30 s on', () => {
    const time = now - (59 * 60_000 + 30_000);
    expect(recoveryAge(time, now)).toBe(new Date(time).toLocaleString());
  });

  it.each([['no marker', null], ['text that is not JSON', '{'], ['null', 'null']])('is not asked with %s', async (_, text) => {
    if (text !== null) storage.setItem(RECOVERY_KEY, text);
    expect(await offerRecovery()).toBe(false);
    expect(shell.boxes).toEqual([]);
  });

  it('Discard removes the marker and the data', async () => {
    storeMarker({ fileName: '', filePath: null, time: now - 120_000 });
    storage.setItem(RECOVERY_DATA_KEY, 'AAAA');
    expect(await offerRecovery()).toBe(false);
    expect(shell.boxes).toEqual([
      'confirm [Restore|Discard]: Quillmere was closed with unsaved changes to “Untitled” (saved 2 min ago). Restore them?',
    ]);
    expect([marker(), storage.getItem(RECOVERY_DATA_KEY)]).toEqual([null, null]);
  });

  it('Restore brings the snapshot back, unsaved, under its old name and path', async () => {
    editedDocument();
    const typed = editor.score.tracks[0].staves[0].bars[0].voices[0].beats[0].notes[0].fret;
    await writeShellFile(shell, DESKTOP_FILE, exportGp7(editor.score));
    editor.load(newScore());
    storeMarker({ fileName: 'riff.gp', filePath: '/m/riff.gp', time: now });
    shell.confirmAnswer = true;
    expect(await offerRecovery()).toBe(true);
    expect(editor.score.tracks[0].staves[0].bars[0].voices[0].beats[0].notes[0].fret).toBe(typed);
    expect(editor.dirty).toBe(true);
    expect(ui()).toMatchObject({
      fileName: 'riff.gp',
      filePath: '/m/riff.gp',
      start: false,
      message: 'Unsaved changes restored. Save them to keep them.',
    });
    expect(marker()).not.toBeNull();
  });

  it.each([
    ['missing', null],
    ['empty', new Uint8Array()],
    ['unreadable', new Uint8Array([1, 2, 3])],
  ])('with a %s snapshot removes the marker silently and keeps the document', async (_, data) => {
    if (data) await writeShellFile(shell, DESKTOP_FILE, data);
    storeMarker({ fileName: 'a.gp', filePath: null, time: now });
    shell.confirmAnswer = true;
    const before = editor.score;
    expect(await offerRecovery()).toBe(false);
    expect([marker(), editor.score]).toEqual([null, before]);
    expect(shell.boxes).toHaveLength(1);
  });
});
