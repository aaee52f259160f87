import { afterEach, describe, expect, it, vi } from 'vitest';
import { fakeStorage } from './fakeStorage';
import { createUiStore, defaultView, VIEW_KEY, type UiState } from './uiStore';

function storeWith(stored?: string, search: string | null = null, broken = false) {
  const storage = fakeStorage(stored === undefined ? {} : { [VIEW_KEY]: stored }, broken);
  vi.stubGlobal('localStorage', storage);
  return { store: createUiStore(search), storage };
}

afterEach(() => vi.unstubAllGlobals());

describe('stored view settings', () => {
  it.each([
    ['nothing stored', undefined, {}],
    ['one stored field', '{"layout":"horizontal"}', { layout: 'horizontal' }],
    ['text that is not JSON', '{layout:', {}],
    ['a list instead of a record', '[1,2]', {}],
    ['null', 'null', {}],
    ['zoom above the range is held at 2', '{"zoom":3}', { zoom: 2 }],
    ['zoom below the range is held at 0.5', '{"zoom":0.1}', { zoom: 0.5 }],
    ['zoom that is not a number', '{"zoom":"big"}', {}],
    ['mix height below 60', '{"mixHeight":-5}', { mixHeight: 60 }],
    ['a tint in the "#rrggbb" form', '{"glassTint":"#E8EEF5"}', { glassTint: '#E8EEF5' }],
    ['a tint in another form', '{"glassTint":"red"}', {}],
    ['an instrument that does not exist', '{"instrument":"banjo"}', {}],
    ['a boolean field holding text', '{"multitrack":"yes","selection":true}', { selection: true }],
    ['a scale with its root out of range', '{"scale":{"root":12,"name":"Major"}}', {}],
    ['a sound scale', '{"scale":{"root":9,"name":"Minor"}}', { scale: { root: 9, name: 'Minor' } }],
    ['the theme id is kept even when unknown', '{"theme":"nope"}', { theme: 'nope' }],
  ])('%s', (_, stored, changed) => {
    expect(storeWith(stored).store.getState().view).toEqual({ ...defaultView, ...changed });
  });

  it('falls back to the defaults when storage cannot be read', () => {
    expect(storeWith('{"zoom":1.5}', null, true).store.getState().view).toEqual(defaultView);
  });

  it('writes the whole record on every change, keeping stored fields it does not know', () => {
    const { store, storage } = storeWith('{"future":{"a":1},"__proto__":{"polluted":true}}');
    store.getState().setView({ zoom: 1.5 });
    const written = JSON.parse(storage.getItem(VIEW_KEY)!);
    expect(written).toEqual({ ...defaultView, zoom: 1.5, future: { a: 1 }, ['__proto__']: { polluted: true } });
    expect(Object.keys(written)).toHaveLength(17);
    expect(({} as Record<string, unknown>).polluted).toBeUndefined();
  });

  it('applies a change that storage refuses to keep', () => {
    const { store } = storeWith(undefined);
    vi.stubGlobal('localStorage', fakeStorage({}, true));
    store.getState().setView({ layout: 'horizontal' });
    expect(store.getState().view.layout).toBe('horizontal');
  });
});

describe('actions', () => {
  it.each([
    [true, true, true, true],
    [true, false, true, false],
    [false, true, false, false],
    [false, false, false, false],
  ])('setStart(%s, %s) gives start %s and startBack %s', (show, back, start, startBack) => {
    const { store } = storeWith();
    store.getState().setStart(true, true);
    store.getState().setStart(show, back);
    expect([store.getState().start, store.getState().startBack]).toEqual([start, startBack]);
  });

  it('notifies with the new and previous state, even when nothing changed', () => {
    const { store } = storeWith();
    const seen: [string, string][] = [];
    store.subscribe((s: UiState, prev: UiState) => seen.push([s.message, prev.message]));
    store.getState().say('Saved');
    store.getState().say('Saved');
    store.getState().say('');
    expect(seen).toEqual([['Saved', ''], ['Saved', 'Saved'], ['', 'Saved']]);
  });

  it('changes only the named fields', () => {
    const { store, storage } = storeWith();
    const s = () => store.getState();
    const view = s().view;
    s().setPlayer({ playing: true });
    s().openDialog('preferences');
    s().setMenu({ x: 3, y: 4 });
    s().setFile('a.gp', '/tmp/a.gp');
    expect(s()).toMatchObject({
      player: { ready: false, playing: true, speed: 1, mode: 'cursor', playEdited: true, output: 'builtin' },
      dialog: 'preferences',
      menu: { x: 3, y: 4 },
      fileName: 'a.gp',
      filePath: '/tmp/a.gp',
      message: '',
    });
    expect(s().view).toBe(view);
    expect(storage.getItem(VIEW_KEY)).toBeNull();
  });
});

describe('start screen at load', () => {
  it.each([
    [null, true],
    ['', true],
    ['?demo=1', false],
    ['?a=1&showcase', false],
    ['?preview=ink', false],
    ['?preview=', false],
    ['?demonstration', true],
    ['?demo_x=1', true],
    ['?x=demo', true],
    ['?theme=neon&demo', false],
  ])('query %j shows the start screen: %s', (search, start) => {
    expect(storeWith(undefined, search).store.getState().start).toBe(start);
  });
});
