// The page's shell client against a stand-in bridge: the messages each call sends, and what it
// makes of the answers.
import { beforeAll, describe, expect, it } from 'vitest';

type Sent = Record<string, unknown>;
const sent: Sent[] = [];
let answer: (message: Sent) => unknown = () => null;

beforeAll(() => {
  // The bridge must exist before the client is loaded: that is how it knows it runs in the program.
  (globalThis as any).window = {
    webkit: {
      messageHandlers: {
        quillmere: {
          async postMessage(text: string) {
            const message = JSON.parse(text);
            sent.push(message);
            return JSON.stringify(answer(message));
          },
        },
      },
    },
  };
});

const shell = async () => ({
  bridge: await import('./bridge'),
  dialog: await import('./dialog'),
  fs: await import('./fs'),
  opener: await import('./opener'),
  path: await import('./path'),
  window: await import('./window'),
});

describe('the shell client inside the program', () => {
  it('sends each service call as the shell expects it and reads the answer', async () => {
    const { bridge, dialog, fs, opener, path } = await shell();
    expect(bridge.isDesktop).toBe(true);
    const cases: [string, () => Promise<unknown>, Sent, unknown, unknown][] = [
      ['open dialog', () => dialog.open({ filters: [{ name: 'All files', extensions: ['*'] }] }),
        { plugin: 'dialog', op: 'open', filters: [{ name: 'All files', extensions: ['*'] }] }, '/m/a.gp', '/m/a.gp'],
      ['save dialog', () => dialog.save({ defaultPath: 'Song.gp' }), { plugin: 'dialog', op: 'save', defaultPath: 'Song.gp' }, null, null],
      ['message box', () => dialog.message('Sure?', { kind: 'warning', buttons: ['Yes', 'No', 'Cancel'] }),
        { plugin: 'dialog', op: 'message', message: 'Sure?', kind: 'warning', buttons: ['Yes', 'No', 'Cancel'] }, 'No', 'No'],
      ['read bytes', () => fs.readFile('/m/a.gp'), { plugin: 'fs', op: 'readFile', path: '/m/a.gp' }, 'UEsDBA==', Uint8Array.of(0x50, 0x4b, 3, 4)],
      ['write bytes', () => fs.writeFile('/m/a.gp', Uint8Array.of(0xff)), { plugin: 'fs', op: 'writeFile', path: '/m/a.gp', data: '/w==' }, null, undefined],
      ['make folders', () => fs.mkdir('/m/b', { recursive: true }), { plugin: 'fs', op: 'mkdir', path: '/m/b', recursive: true }, null, undefined],
      ['exists', () => fs.exists('/m/a.gp'), { plugin: 'fs', op: 'exists', path: '/m/a.gp' }, true, true],
      ['open a link', () => opener.openUrl('https://example.com/'), { plugin: 'opener', op: 'openUrl', url: 'https://example.com/' }, null, undefined],
      ['local data folder', () => path.appLocalDataDir(), { plugin: 'path', op: 'resolveDirectory', directory: 'appLocalData' }, '/d', '/d'],
      ['join', () => path.join('/d', 'recovery.gp'), { plugin: 'path', op: 'join', paths: ['/d', 'recovery.gp'] }, '/d/recovery.gp', '/d/recovery.gp'],
    ];
    for (const [name, call, message, reply, result] of cases) {
      sent.length = 0;
      answer = () => reply;
      expect(await call(), name).toEqual(result);
      expect(sent, name).toEqual([message]);
    }
  });

  it('ends the program on a close request that no handler prevents', async () => {
    const { window: win } = await shell();
    const receiver = (globalThis as any).window.__quillmere_shell;
    answer = () => null;
    let prevent = true;
    const stop = await win.onCloseRequested((event) => {
      if (prevent) event.preventDefault();
    });
    for (const [prevented, expected] of [
      [true, []],
      [false, [{ cmd: 'quit_app', args: {} }]],
    ] as const) {
      prevent = prevented;
      sent.length = 0;
      receiver.event('close-requested', null);
      await new Promise((r) => setTimeout(r, 0));
      expect(sent, `prevented: ${prevented}`).toEqual(expected);
    }
    stop();
  });

  it('hands drops on to the page with their paths', async () => {
    const { window: win } = await shell();
    const receiver = (globalThis as any).window.__quillmere_shell;
    const seen: unknown[] = [];
    const stop = await win.onDragDropEvent((event) => seen.push(event));
    const drop = { type: 'drop', paths: ['/m/a.gp', '/m/b.mid'], position: { x: 3, y: 4 } };
    receiver.event('drag-drop', drop);
    stop();
    receiver.event('drag-drop', { type: 'leave' });
    expect(seen).toEqual([drop]);
  });
});
