import { afterEach, describe, expect, it, vi } from 'vitest';
import { bytesToBase64 } from '../../shell/base64';
import { baseName } from './access';

type Call = Record<string, unknown>;

/** The module loaded in a page inside the desktop program, whose shell answers with `answer`. */
async function desktopAccess(answer: (call: Call) => unknown) {
  const calls: Call[] = [];
  const postMessage = async (text: string) => {
    const call = JSON.parse(text) as Call;
    calls.push(call);
    return JSON.stringify(answer(call) ?? null);
  };
  vi.stubGlobal('window', { webkit: { messageHandlers: { quillmere: { postMessage } } } });
  vi.resetModules();
  return { access: await import('./access'), calls };
}

async function browserAccess(confirmAnswer: boolean) {
  const confirm = vi.fn(() => confirmAnswer);
  vi.stubGlobal('window', { confirm });
  vi.resetModules();
  return { access: await import('./access'), confirm };
}

afterEach(() => vi.unstubAllGlobals());

describe('file access', () => {
  it.each([
    ['C:\\Music\\song.gp', 'song.gp'],
    ['/home/me/song.gp', 'song.gp'],
    ['song.gp', 'song.gp'],
    ['/home/me/', ''],
  ])('takes the base name of %s', (path, name) => expect(baseName(path)).toBe(name));

  it.each([
    ['Yes', 'yes'],
    ['No', 'no'],
    ['Cancel', 'cancel'],
    [null, 'cancel'],
  ])('reads the desktop save question answered %s as %s', async (button, expected) => {
    const { access, calls } = await desktopAccess(() => button);
    expect(await access.askSaveChanges('Save?')).toBe(expected);
    expect(calls).toEqual([
      { plugin: 'dialog', op: 'message', message: 'Save?', title: 'Save changes?', kind: 'warning', buttons: ['Yes', 'No', 'Cancel'] },
    ]);
  });

  it.each([
    ['Restore', true],
    ['Discard', false],
    [null, false],
  ])('confirms on the desktop only with the ok label (answer %s)', async (button, expected) => {
    const { access, calls } = await desktopAccess(() => button);
    expect(await access.confirmBox('Restore them?', 'Restore', 'Discard')).toBe(expected);
    expect(calls[0]).toEqual({ plugin: 'dialog', op: 'message', message: 'Restore them?', kind: 'warning', buttons: ['Restore', 'Discard'] });
  });

  it('asks in the browser with its confirm box, whose Cancel discards', async () => {
    const { access, confirm } = await browserAccess(false);
    expect(await access.askSaveChanges('Save “a”?')).toBe('no');
    expect(confirm).toHaveBeenCalledWith('Save “a”?\n\nOK saves, Cancel discards the changes.');
    expect(await access.confirmBox('Restore?', 'Restore', 'Discard')).toBe(false);
    expect(confirm).toHaveBeenLastCalledWith('Restore?');
  });

  it('writes a known path at once and asks for a path otherwise', async () => {
    const { access, calls } = await desktopAccess((c) => (c.op === 'save' ? null : undefined));
    const bytes = new Uint8Array([1, 2, 3]);
    expect(await access.saveBytes(bytes, 'a.gp', 'gp', '/m/a.gp')).toBe('/m/a.gp');
    expect(await access.saveBytes(bytes, 'Untitled.mid', 'mid', null)).toBeNull();
    expect(calls).toEqual([
      { plugin: 'fs', op: 'writeFile', path: '/m/a.gp', data: bytesToBase64(bytes) },
      { plugin: 'dialog', op: 'save', defaultPath: 'Untitled.mid', filters: [{ name: 'MID', extensions: ['mid'] }] },
    ]);
  });

  it.each([
    ['/m/export.mid', '/m/export.mid.gp'],
    ['/m/take', '/m/take.gp'],
    ['/m/Take.GP', '/m/Take.GP'],
    ['/m/v1.gp.bak', '/m/v1.gp.bak.gp'],
  ])('gives the name %s chosen in the save dialog the extension: %s', async (chosen, written) => {
    const { access, calls } = await desktopAccess((c) => (c.op === 'save' ? chosen : undefined));
    expect(await access.saveBytes(new Uint8Array([1]), 'a.gp', 'gp', null)).toBe(written);
    expect(calls.at(-1)).toMatchObject({ op: 'writeFile', path: written });
  });

  it.each([
    ['Replace', '/m/take.gp', true],
    ['Cancel', null, false],
  ])('asks before the added extension replaces an existing file (answer %s)', async (button, result, written) => {
    const { access, calls } = await desktopAccess((c) => (c.op === 'save' ? '/m/take' : c.op === 'exists' ? true : c.op === 'message' ? button : undefined));
    expect(await access.saveBytes(new Uint8Array([1]), 'a.gp', 'gp', null)).toBe(result);
    expect(calls.find((c) => c.op === 'message')).toMatchObject({ message: 'take.gp already exists. Replace it?', buttons: ['Replace', 'Cancel'] });
    expect(calls.some((c) => c.op === 'writeFile')).toBe(written);
  });

  it('names the path it meant to write when the write fails', async () => {
    const { access } = await desktopAccess((c) => {
      if (c.op === 'save') return '/locked/b';
      if (c.op === 'writeFile') throw new Error('Operation not permitted');
    });
    const failure = access.saveBytes(new Uint8Array([1]), 'a.gp', 'gp', null);
    await expect(failure).rejects.toBeInstanceOf(access.WriteError);
    await expect(failure).rejects.toMatchObject({ path: '/locked/b.gp', message: 'Operation not permitted' });
  });

  it('reads the one chosen file, and takes a cancelled dialog or a list as no choice', async () => {
    const answers: unknown[] = ['/m/x.gp5', bytesToBase64(new Uint8Array([9])), null, ['/a.gp', '/b.gp']];
    const { access, calls } = await desktopAccess(() => answers.shift());
    expect(await access.pickScoreFile()).toEqual({ name: 'x.gp5', path: '/m/x.gp5', data: new Uint8Array([9]) });
    expect(calls[0]).toMatchObject({ op: 'open', multiple: false });
    expect((calls[0].filters as { name: string }[]).map((f) => f.name)).toEqual(['Tablatures and MIDI', 'All files']);
    expect(await access.pickScoreFile()).toBeNull();
    expect(await access.pickScoreFile()).toBeNull();
  });

  it('opens links and bundled files through the shell, and the served copy of a bundled file in a browser', async () => {
    const { access, calls } = await desktopAccess((c) => (c.op === 'resolveDirectory' ? '/opt/q' : c.op === 'join' ? '/opt/q/LICENSE.txt' : null));
    await access.openLink('https://example.org/');
    await access.openBundledFile('LICENSE.txt');
    expect(calls).toEqual([
      { plugin: 'opener', op: 'openUrl', url: 'https://example.org/' },
      { plugin: 'path', op: 'resolveDirectory', directory: 'resource' },
      { plugin: 'path', op: 'join', paths: ['/opt/q', 'LICENSE.txt'] },
      { plugin: 'opener', op: 'openPath', path: '/opt/q/LICENSE.txt' },
    ]);
    const open = vi.fn();
    vi.stubGlobal('window', { open });
    vi.resetModules();
    const browser = await import('./access');
    await browser.openBundledFile('THIRD-PARTY-LICENSES.txt');
    expect(open).toHaveBeenCalledWith('/THIRD-PARTY-LICENSES.txt', '_blank', 'noopener');
  });
});
