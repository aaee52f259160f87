import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeStorage } from '../../frame/fakeStorage';
import { ui } from '../../frame/uiStore';
import { invoke } from '../../shell/bridge';
import { editor } from '../editor';
import { newScore } from '../factories';
import { diagLog } from '../io/diagLog';
import { exportGp7 } from '../io/formats';
import { type FakeShell, newFakeShell } from './fakeShell';
import {
  exportMidiFile,
  newFile,
  newFromTemplate,
  newQuickScore,
  openFile,
  openFilePath,
  quitApp,
  saveFile,
  saveTitle,
} from './flows';
import { provideDrawnWaiter } from './openCheck';
import { RECENT_KEY, loadRecent } from './recent';
import { RECOVERY_KEY } from './recovery';
import type { ScoreTemplate } from './templates';

type Shell = FakeShell & { failing: Set<string> };
const { shell, breakable } = vi.hoisted(() => {
  const shell = { failing: new Set<string>() } as Shell;
  /** A real function that throws "{name} broke" while `shell.failing` holds its name. */
  const breakable = <T extends (...a: never[]) => unknown>(name: string, real: T) =>
    ((...a: Parameters<T>) => {
      if (shell.failing.has(name)) throw new Error(`${name} broke`);
      return real(...a);
    }) as T;
  return { shell, breakable };
});

vi.mock('./access', async (real) => (await import('./fakeShell')).fakeAccess(shell, await real()));
vi.mock('../../shell/bridge', async (real) => ({ ...(await real()), invoke: vi.fn(async () => null) }));
vi.mock('../io/diagLog', () => ({ diagLog: vi.fn() }));
vi.mock('../io/formats', async (real) => {
  const m = await real<typeof import('../io/formats')>();
  return { ...m, exportGp7: breakable('exportGp7', m.exportGp7) };
});
vi.mock('../io/gp7Zip', async (real) => {
  const m = await real<typeof import('../io/gp7Zip')>();
  return { ...m, withoutZip: breakable('gp7Write', m.withoutZip) };
});
vi.mock('../io/midiExport', async (real) => {
  const m = await real<typeof import('../io/midiExport')>();
  return { ...m, exportMidi: breakable('exportMidi', m.exportMidi) };
});
vi.mock('../factories', async (real) => {
  const m = await real<typeof import('../factories')>();
  return { ...m, newScore: breakable('newScore', m.newScore), quickScore: breakable('quickScore', m.quickScore) };
});

let storage: Storage;
const markerLeft = () => storage.getItem(RECOVERY_KEY) !== null;
const gp7 = () => exportGp7(newScore());

/** A document with unsaved changes under the given identity, and a recovery marker. */
function unsaved(fileName = 'Untitled', filePath: string | null = null) {
  editor.load(newScore());
  editor.typeDigit(5);
  ui().setFile(fileName, filePath);
  storage.setItem(RECOVERY_KEY, '{"fileName":"x","filePath":null,"time":0}');
  return editor.score;
}

beforeEach(() => {
  Object.assign(shell, newFakeShell(), { failing: new Set() });
  storage = fakeStorage();
  vi.stubGlobal('localStorage', storage);
  vi.mocked(invoke).mockClear();
  vi.mocked(diagLog).mockClear();
  editor.load(newScore());
  ui().setFile('Untitled', null);
  ui().setStart(true);
  ui().say('');
  ui().openDialog(null);
});
afterEach(() => vi.unstubAllGlobals());

describe('the save title', () => {
  it.each([
    ['Solo', 'x.gp', 'Solo'],
    ['', 'riff.gp5', 'riff'],
    ['', 'a.b.gp', 'a.b'],
    ['', '.gp', 'Untitled'],
    ['', '', 'Untitled'],
  ])('of title "%s" and file "%s" is "%s"', (title, fileName, expected) => {
    editor.score.title = title;
    ui().setFile(fileName, null);
    expect(saveTitle()).toBe(expected);
  });
});

describe('opening', () => {
  it.each([
    ['a GP7 file on the desktop', '/m/SONG.GP', '/m/SONG.GP', ['/m/SONG.GP']],
    ['another format on the desktop', '/m/song.gp5', null, ['/m/song.gp5']],
    ['a file in the browser', null, null, []],
  ])('%s sets the name, the path and the recent list', async (_, path, filePath, recent) => {
    storage.setItem(RECOVERY_KEY, '{}');
    shell.picked = { name: path ? path.split('/').pop()! : 'b.gp', path, data: gp7() };
    await openFile();
    expect(ui()).toMatchObject({ fileName: shell.picked.name, filePath, start: false });
    expect(ui().message).toBe(`Opened ${shell.picked.name}: 1 tracks, 4 bars`);
    expect(loadRecent().map((e) => e.path)).toEqual(recent);
    expect(markerLeft()).toBe(false);
  });

  it('a path that cannot be read, or bytes that are no score, change nothing', async () => {
    const score = unsaved('mine.gp', '/m/mine.gp');
    shell.saveAnswer = 'no';
    await openFilePath('/gone/a.gp');
    shell.files.set('/m/bad.gp', new Uint8Array([1, 2, 3]));
    await openFilePath('/m/bad.gp');
    await vi.waitFor(() => expect(shell.boxes).toHaveLength(4));
    expect(shell.boxes[1]).toBe('error: Cannot open /gone/a.gp: No such file or directory');
    expect(shell.boxes[3]).toMatch(/^error: Cannot open bad\.gp: ./);
    expect([editor.score, editor.dirty, ui().fileName, ui().filePath, markerLeft()]).toEqual([
      score, true, 'mine.gp', '/m/mine.gp', true,
    ]);
    expect(loadRecent()).toEqual([]);
  });

  describe('with a score view, whose drawing comes before the save and play checks', () => {
    let drawn: (() => void)[];
    let stop: () => void;
    beforeEach(() => {
      drawn = [];
      stop = provideDrawnWaiter((then) => drawn.push(then));
    });
    afterEach(() => stop());
    const draw = () => {
      expect(drawn).toHaveLength(1);
      drawn.splice(0)[0]();
    };

    it('a good file shows at once and takes over the recovery and the recent list once checked', async () => {
      unsaved('mine.gp', '/m/mine.gp');
      shell.saveAnswer = 'no';
      shell.files.set('/m/b.gp', gp7());
      await openFilePath('/m/b.gp');
      const opened = editor.score;
      expect([editor.dirty, editor.history.canUndo(), ui().fileName, ui().start]).toEqual([false, false, 'b.gp', false]);
      expect([markerLeft(), loadRecent(), ui().message]).toEqual([true, [], '']);
      draw();
      expect([editor.score, markerLeft(), ui().message]).toEqual([opened, false, 'Opened b.gp: 1 tracks, 4 bars']);
      expect(loadRecent().map((e) => e.path)).toEqual(['/m/b.gp']);
    });

    it.each([
      ['cannot be played', 'exportMidi', 'on drawing', draw],
      ['cannot be played', 'exportMidi', 'on a save', () => void saveFile()],
      // the next open asks about the changes given back, and is cancelled
      ['cannot be saved', 'gp7Write', 'on the next open', () => void openFilePath('/m/b.gp').then(() => {}, () => {})],
    ])('a score that %s (%s failing), refused %s, gives the document back whole', async (what, failing, _, settle) => {
      const score = unsaved('mine.gp', '/m/mine.gp');
      editor.right();
      editor.typeDigit(7);
      const steps = editor.history.undoStack.length;
      ui().setStart(false);
      shell.saveAnswer = 'no';
      shell.files.set('/m/bad.gp', gp7());
      shell.files.set('/m/b.gp', gp7());
      shell.failing.add(failing);
      await openFilePath('/m/bad.gp');
      expect([editor.score === score, ui().fileName]).toEqual([false, 'bad.gp']);
      shell.saveAnswer = 'cancel';
      settle();
      shell.failing.clear();
      await vi.waitFor(() => expect(shell.boxes.some((b) => b.startsWith('error:'))).toBe(true));
      expect(shell.boxes.filter((b) => b.startsWith('error:'))).toEqual([
        `error: Cannot open bad.gp: the file is damaged: the score it holds ${what}: ${failing} broke`,
      ]);
      expect([editor.score, editor.dirty, editor.history.undoStack.length, ui().fileName, ui().filePath, markerLeft()]).toEqual([
        score, true, steps, 'mine.gp', '/m/mine.gp', true,
      ]);
      expect([loadRecent(), shell.written]).toEqual([[], []]);
      editor.undo();
      expect(editor.history.undoStack.length).toBe(steps - 1);
    });
  });

  it('stops at Cancel, and after Yes whose save dialog is cancelled', async () => {
    const score = unsaved();
    for (const answer of ['cancel', 'yes'] as const) {
      shell.saveAnswer = answer;
      shell.picked = { name: 'b.gp', path: null, data: gp7() };
      await openFile();
    }
    expect([editor.score, editor.dirty]).toEqual([score, true]);
  });
});

describe('saving', () => {
  it('asks for a path once, then writes in place; Save As always asks', async () => {
    unsaved();
    shell.savePath = '/m/take.gp';
    await saveFile();
    expect(ui()).toMatchObject({ fileName: 'take.gp', filePath: '/m/take.gp', message: 'Saved take.gp' });
    expect([editor.dirty, markerLeft(), loadRecent()[0].path]).toEqual([false, false, '/m/take.gp']);
    shell.savePath = null;
    await saveFile(); // nothing changed: written all the same
    expect(shell.written).toEqual(['/m/take.gp', '/m/take.gp']);
    unsaved('take.gp', '/m/take.gp');
    await saveFile(true); // dialog cancelled
    expect([editor.dirty, ui().filePath, markerLeft(), shell.written.length]).toEqual([true, '/m/take.gp', true, 2]);
  });

  it('downloads in the browser and keeps no path', async () => {
    shell.desktop = false;
    unsaved('riff.gp5', null);
    await saveFile();
    expect(ui()).toMatchObject({ fileName: 'riff.gp', filePath: null, message: 'Saved riff.gp' });
    expect(storage.getItem(RECENT_KEY)).toBeNull();
  });

  it('keeps no path in the browser even when the title holds a slash', async () => {
    shell.desktop = false;
    unsaved();
    editor.score.title = 'AC/DC riff';
    await saveFile();
    expect(ui()).toMatchObject({ fileName: 'AC/DC riff.gp', filePath: null, message: 'Saved AC/DC riff.gp' });
    expect(storage.getItem(RECENT_KEY)).toBeNull();
  });

  it.each([
    ['the write', () => (shell.writeFailure = 'disk full'), 'error: Cannot save u.gp: disk full'],
    ['the GP7 writer', () => shell.failing.add('exportGp7'), 'error: Cannot save Untitled.gp: exportGp7 broke'],
  ])('shows a failure of %s and keeps the document unsaved', async (_, fail, box) => {
    unsaved();
    shell.savePath = '/m/u.gp';
    fail();
    await saveFile();
    expect(shell.boxes).toEqual([box]);
    expect([editor.dirty, ui().fileName, ui().filePath, markerLeft()]).toEqual([true, 'Untitled', null, true]);
  });

  it('names the file chosen in Save As when its folder refuses the write', async () => {
    unsaved('song.gp', '/m/song.gp');
    shell.savePath = '/locked/other.gp';
    shell.writeFailure = 'Operation not permitted';
    await saveFile(true);
    expect(shell.boxes).toEqual(['error: Cannot save other.gp: Operation not permitted']);
    expect([editor.dirty, ui().fileName, ui().filePath]).toEqual([true, 'song.gp', '/m/song.gp']);
  });

  it('exports MIDI through the save dialog and changes nothing else', async () => {
    unsaved();
    shell.savePath = '/m/Untitled.mid';
    await exportMidiFile();
    expect(ui().message).toBe('Exported /m/Untitled.mid');
    expect([editor.dirty, ui().filePath, markerLeft()]).toEqual([true, null, true]);
    shell.failing.add('exportMidi');
    await exportMidiFile();
    expect(shell.boxes).toEqual(['error: Cannot export Untitled.mid: exportMidi broke']);
  });
});

describe('new documents', () => {
  it('New asks, then starts an untitled score with its information dialog open', async () => {
    const score = unsaved('a.gp', '/m/a.gp');
    shell.saveAnswer = 'cancel';
    await newFile();
    expect([editor.score, ui().fileName]).toEqual([score, 'a.gp']);
    shell.saveAnswer = 'no';
    await newFile();
    expect(shell.boxes).toEqual(Array(2).fill('ask: Do you want to save the changes you made to “a.gp”?'));
    expect(ui()).toMatchObject({ fileName: 'Untitled', filePath: null, start: false, dialog: 'scoreInfo' });
    expect([editor.score === score, editor.dirty, markerLeft()]).toEqual([false, false, false]);
  });

  it.each([
    ['New', 'newScore', () => newFile()],
    ['a quick score', 'quickScore', () => newQuickScore('bass')],
  ])('%s that cannot be built is shown in an error box', async (_, name, run) => {
    shell.failing.add(name);
    await expect(run()).resolves.toBeUndefined();
    expect(shell.boxes).toEqual([`error: Cannot create a new score: ${name} broke`]);
  });

  const template: ScoreTemplate = { name: 'Trio', num: 3, den: 4, tempo: 100, tracks: [] };

  it('from a template logs its steps and keeps the marker when the template cannot be built', async () => {
    const score = unsaved();
    shell.saveAnswer = 'no';
    await newFromTemplate({ ...template, tracks: [{ name: 'x' } as never] }, 80);
    expect(shell.boxes[1]).toMatch(/^error: Cannot create a score from the template “Trio”: ./);
    expect([editor.score, markerLeft()]).toEqual([score, true]);
    const lines = vi.mocked(diagLog).mock.calls;
    expect(lines[0]).toEqual(['template', 'create "Trio" at 80 bpm (unsaved changes: true)']);
    expect(lines[1][0]).toBe('error');
    expect(lines[1][1]).toMatch(/^template "Trio": /);
  });

  it('from a template makes the score and logs its tracks; Cancel stops it', async () => {
    unsaved();
    shell.saveAnswer = 'cancel';
    await newFromTemplate(template, 90);
    shell.saveAnswer = 'no';
    await newFromTemplate({ ...template, tracks: [{ name: 'G', percussion: false, tuning: [], capo: 0, program: 25, volume: 12, balance: 8 }] }, 90);
    expect(vi.mocked(diagLog).mock.calls.map((c) => c[1])).toEqual([
      'create "Trio" at 90 bpm (unsaved changes: true)',
      'cancelled at the save question',
      'create "Trio" at 90 bpm (unsaved changes: true)',
      'created: 1 tracks',
    ]);
    expect(editor.score.masterBars[0].timeSignatureNumerator).toBe(3);
    expect(markerLeft()).toBe(false);
  });
});

describe('the quit flow', () => {
  it.each([
    ['no unsaved changes', null, 0, true, false],
    ['Yes with a path', 'yes', 1, true, false],
    ['No', 'no', 1, true, true],
    ['Cancel', 'cancel', 1, false, true],
    ['Yes whose save dialog is cancelled', 'yes', 1, false, true],
  ] as const)('with %s', async (_, answer, questions, quits, stillDirty) => {
    if (answer) unsaved('a.gp', answer === 'yes' && quits ? '/m/a.gp' : null);
    shell.saveAnswer = answer ?? 'cancel';
    await quitApp();
    expect(shell.boxes).toHaveLength(questions);
    expect(vi.mocked(invoke).mock.calls).toEqual(quits ? [['quit_app']] : []);
    expect(markerLeft()).toBe(!quits && !!answer);
    expect(editor.dirty).toBe(stillDirty);
  });

  it('ignores a second request while its question is open, and asks again after Cancel', async () => {
    unsaved();
    const first = quitApp();
    await quitApp();
    await first;
    await quitApp();
    expect(shell.boxes).toHaveLength(2);
  });

  it('does nothing in the browser', async () => {
    shell.desktop = false;
    unsaved();
    await quitApp();
    expect([shell.boxes, vi.mocked(invoke).mock.calls]).toEqual([[], []]);
  });
});
