import { beforeEach, describe, expect, it, vi } from 'vitest';
import { uiStore } from '../uiStore';
import { fileFlow } from './file';
import { runCommand } from './registry';
import { fresh, press, settle } from './testkit';

// The flows themselves are the document's; here they only have to be started, and finish when
// the test says.
const flows = vi.hoisted(() => {
  let finish: () => void = () => {};
  const pending = () => new Promise<void>((done) => (finish = done));
  return {
    finish: () => finish(),
    newFile: vi.fn(pending),
    openFile: vi.fn(pending),
    importMidiFile: vi.fn(pending),
    saveFile: vi.fn(pending),
    exportMidiFile: vi.fn(pending),
  };
});
vi.mock('../../document/files/flows', () => flows);
const print = vi.hoisted(() => ({ printScore: vi.fn() }));
vi.mock('../../document/print/print', () => print);

type FlowName = 'newFile' | 'openFile' | 'importMidiFile' | 'saveFile' | 'exportMidiFile';

describe('the file commands', () => {
  beforeEach(async () => {
    flows.finish();
    await settle();
    fresh();
    vi.clearAllMocks();
  });

  /** Runs a command by its chord, or by its id when it has none. */
  const start = (how: string, options = {}) => (how.includes('.') ? runCommand(how) : press(how, options));

  // [command, chord or id, flow, arguments]
  const cases: [string, string, FlowName, unknown[]][] = [
    ['New', 'Mod+KeyN', 'newFile', []],
    ['Open…', 'Mod+KeyO', 'openFile', []],
    ['Save', 'Mod+KeyS', 'saveFile', []],
    ['Save As…', 'Mod+Shift+KeyS', 'saveFile', [true]],
    ['Import MIDI…', 'file.importMidi', 'importMidiFile', []],
    ['Export MIDI…', 'file.exportMidi', 'exportMidiFile', []],
  ];
  it.each(cases)('%s starts its flow once, not again while it runs or on a held key', async (_name, how, flow, args) => {
    start(how);
    start(how);
    start(how, { repeat: true });
    expect(flows[flow]).toHaveBeenCalledTimes(1);
    expect(flows[flow]).toHaveBeenCalledWith(...args);
    flows.finish();
    await settle();
    start(how);
    expect(flows[flow]).toHaveBeenCalledTimes(2);
  });

  it('prints once with Control+P, even on a held key', () => {
    press('Mod+KeyP');
    press('Mod+KeyP', { repeat: true });
    expect(print.printScore).toHaveBeenCalledTimes(1);
  });

  it('starts no other file flow while one runs', () => {
    press('Mod+KeyN');
    press('Mod+KeyO');
    press('Mod+KeyS');
    expect([flows.newFile, flows.openFile, flows.saveFile].map((f) => f.mock.calls.length)).toEqual([1, 0, 0]);
  });

  it('opens a file from the start screen with Control+O', () => {
    uiStore.getState().setStart(true);
    expect(press('Mod+KeyO')).toBe(true);
    expect(flows.openFile).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['F5', 'scoreInfo'],
    ['Mod+Shift+KeyO', 'recent'],
    ['file.saveTemplate', 'saveTemplate'],
  ])('%s opens %s', (how, dialog) => {
    start(how);
    expect(uiStore.getState().dialog).toBe(dialog);
  });

  it.each([false, true])('New from Template shows the start screen with the way back (already shown: %s)', (shown) => {
    uiStore.getState().setStart(shown);
    press('Mod+Shift+KeyN');
    expect(uiStore.getState()).toMatchObject({ start: true, startBack: true });
  });
});

describe('a quit request during another file flow', () => {
  it('runs once that flow ends, and a repeat of the quit meanwhile is ignored', async () => {
    await settle();
    let endOpen: () => void = () => {};
    let endQuit: () => void = () => {};
    const open = vi.fn(() => new Promise<void>((done) => (endOpen = done)));
    const quit = vi.fn(() => new Promise<void>((done) => (endQuit = done)));
    const quitRequest = fileFlow(quit, { waits: true });
    fileFlow(open)();
    quitRequest();
    quitRequest();
    expect(quit).not.toHaveBeenCalled();
    endOpen();
    await settle();
    expect(quit).toHaveBeenCalledTimes(1);
    quitRequest(); // while its own question is open
    endQuit();
    await settle();
    expect(quit).toHaveBeenCalledTimes(1);
    quitRequest(); // after Cancel it asks again
    expect(quit).toHaveBeenCalledTimes(2);
    endQuit();
    await settle();
  });
});

describe('a file flow that fails', () => {
  it.each([
    ['rejects', () => Promise.reject(new Error('disk full'))],
    ['throws before it starts', () => {
      throw new Error('no dialog');
    }],
  ])('%s lets the next one start', async (_case, failing) => {
    await settle();
    fileFlow(failing as () => Promise<void>)();
    await settle();
    const next = vi.fn(async () => {});
    fileFlow(next)();
    expect(next).toHaveBeenCalledTimes(1);
  });
});
