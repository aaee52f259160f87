import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeStorage } from '../../frame/fakeStorage';
import { MAX_RECENT, RECENT_KEY, addRecent, clearRecent, loadRecent, removeRecent } from './recent';

let storage: Storage;
const stored = () => JSON.parse(storage.getItem(RECENT_KEY)!);
const withStored = (text: string) => {
  storage = fakeStorage({ [RECENT_KEY]: text });
  vi.stubGlobal('localStorage', storage);
};

beforeEach(() => {
  storage = fakeStorage();
  vi.stubGlobal('localStorage', storage);
  vi.useFakeTimers({ now: 1_000_000 });
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

describe('the recent files list', () => {
  it.each([
    ['no key', null],
    ['truncated JSON', '[{"path":"/a.gp"'],
    ['an object', '{"path":"/a.gp"}'],
    ['a number', '42'],
    ['null', 'null'],
  ])('reads %s as the empty list, and the next addition replaces it', (_, text) => {
    if (text !== null) withStored(text);
    expect(loadRecent()).toEqual([]);
    addRecent('/m/a.gp');
    expect(stored()).toEqual([{ path: '/m/a.gp', name: 'a.gp', time: 1_000_000 }]);
  });

  it('reads bare paths as records of time 0 and writes them back as records', () => {
    withStored(JSON.stringify(['C:\\a.gp', { path: 'C:\\b.gp', name: 'b.gp', time: 5 }]));
    expect(loadRecent()).toEqual([
      { path: 'C:\\a.gp', name: 'a.gp', time: 0 },
      { path: 'C:\\b.gp', name: 'b.gp', time: 5 },
    ]);
    removeRecent('C:\\none.gp');
    expect(stored()[0]).toEqual({ path: 'C:\\a.gp', name: 'a.gp', time: 0 });
  });

  it('drops entries without a path text and keeps the rest through additions and removals', () => {
    withStored(JSON.stringify([7, null, { name: 'x.gp' }, { path: '/b.gp' }, ['/c.gp'], '/d.gp']));
    expect(loadRecent()).toEqual([
      { path: '/b.gp', name: 'b.gp', time: 0 },
      { path: '/d.gp', name: 'd.gp', time: 0 },
    ]);
    addRecent('/e.gp');
    expect(stored().map((e: { path: string }) => e.path)).toEqual(['/e.gp', '/b.gp', '/d.gp']);
  });

  it('moves a path added again to the front with a new time, and tells paths apart by their exact text', () => {
    addRecent('C:\\Music\\a.gp');
    addRecent('/b.gp');
    vi.setSystemTime(2_000_000);
    addRecent('C:\\Music\\a.gp');
    addRecent('c:\\music\\a.gp');
    expect(loadRecent()).toEqual([
      { path: 'c:\\music\\a.gp', name: 'a.gp', time: 2_000_000 },
      { path: 'C:\\Music\\a.gp', name: 'a.gp', time: 2_000_000 },
      { path: '/b.gp', name: 'b.gp', time: 1_000_000 },
    ]);
  });

  it('keeps the newest 50 entries', () => {
    for (let i = 1; i <= MAX_RECENT + 1; i++) addRecent(`/s/${i}.gp`);
    const list = loadRecent();
    expect(list).toHaveLength(MAX_RECENT);
    expect(list[0].path).toBe('/s/51.gp');
    expect(list.at(-1)!.path).toBe('/s/2.gp');
  });

  it('removes one entry, clears them all, and leaves the list alone when storage fails', () => {
    addRecent('/a.gp');
    addRecent('/b.gp');
    removeRecent('/a.gp');
    expect(loadRecent().map((e) => e.path)).toEqual(['/b.gp']);
    clearRecent();
    expect(loadRecent()).toEqual([]);
    vi.stubGlobal('localStorage', fakeStorage({}, true));
    expect(() => addRecent('/c.gp')).not.toThrow();
    expect(loadRecent()).toEqual([]);
  });
});
