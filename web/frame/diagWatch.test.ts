import { beforeEach, describe, expect, it } from 'vitest';
import { createStore } from 'zustand/vanilla';
import { diffFields } from '../document/io/diagLog';
import { createUiStore } from './uiStore';
import { textOf, watchDiagWith, type DiagDeps, type WatchedCheck, type WatchedInput } from './diagWatch';

type Listener = (e: Event) => void;

function setUp(overrides: Partial<DiagDeps> = {}) {
  const lines: string[] = [];
  const listeners: Record<string, Listener[]> = {};
  const uiStore = createUiStore('?demo');
  const input = createStore<WatchedInput & { db: number }>()(() => ({
    prefs: { gateDb: -50, latency: { builtin: 40 } },
    listening: false,
    deviceName: null,
    error: null,
    recording: false,
    db: -90,
  }));
  const check = createStore<WatchedCheck & { left: number }>()(() => ({ step: 'idle', result: null, notes: [], left: 0 }));
  watchDiagWith({
    window: {
      addEventListener: (type, fn) => (listeners[type] ??= []).push(fn),
      innerWidth: 1400,
      innerHeight: 900,
      navigator: { userAgent: 'TestAgent/1' },
    },
    uiStore,
    ui: () => uiStore.getState(),
    guitarInputStore: input,
    detectionCheckStore: check,
    diffFields,
    diagLog: (category, text) => lines.push(`[${category}] ${text}`),
    ...overrides,
  });
  const fire = (type: string, e: object) => listeners[type].forEach((fn) => fn(e as Event));
  const since = (n: number) => lines.slice(n);
  return { lines, uiStore, ui: () => uiStore.getState(), input, check, fire, since };
}

describe('the diagnostic watcher', () => {
  let w: ReturnType<typeof setUp>;
  beforeEach(() => {
    w = setUp();
  });

  it('writes the start lines in their order', () => {
    expect(w.lines).toEqual([
      '[app] start TestAgent/1 1400x900',
      '[prefs] at start {"gateDb":-50,"latency":{"builtin":40}}',
      '[player] at start {"ready":false,"playing":false,"looping":false,"metronome":false,"countIn":false,"speed":1,"mode":"cursor","playEdited":true,"output":"builtin"}',
    ]);
  });

  it('logs page errors and unhandled rejections', () => {
    const n = w.lines.length;
    w.fire('error', { message: 'boom', filename: 'quillmere://localhost/assets/index.js', lineno: 12 });
    w.fire('unhandledrejection', { reason: new Error('no file') });
    expect(w.since(n)).toEqual([
      '[error] boom at quillmere://localhost/assets/index.js:12',
      '[error] unhandled: Error: no file',
    ]);
  });

  it('never throws on a rejection reason that cannot become text, and still logs it', () => {
    const hostile = {
      toString() {
        throw new Error('no');
      },
      get field() {
        throw new Error('no');
      },
    };
    const cyclic: Record<string, unknown> = {};
    cyclic.self = cyclic;
    const bare = Object.create(null);
    const n = w.lines.length;
    for (const reason of [hostile, bare, Symbol('s'), 10n, cyclic, undefined, null])
      expect(() => w.fire('unhandledrejection', { reason })).not.toThrow();
    expect(w.since(n)).toEqual([
      '[error] unhandled: [object Object]',
      '[error] unhandled: {}',
      '[error] unhandled: Symbol(s)',
      '[error] unhandled: 10',
      '[error] unhandled: [object Object]',
      '[error] unhandled: undefined',
      '[error] unhandled: null',
    ]);
  });

  it('logs status, player, file, start and dialog changes as the table says', () => {
    const n = w.lines.length;
    const ui = w.ui();
    ui.say('Saved.');
    ui.say('');
    ui.say('Saved.');
    ui.say('Saved.');
    ui.setPlayer({ output: 'system' });
    ui.setFile('riff.gp', '/tabs/riff.gp');
    ui.setFile('riff.gp', '/elsewhere/riff.gp');
    ui.setStart(true, true);
    ui.setStart(false);
    ui.openDialog('about');
    ui.openDialog(null);
    ui.setView({ zoom: 1.5 });
    ui.setMenu({ x: 1, y: 2 });
    expect(w.since(n)).toEqual([
      '[status] Saved.',
      '[status] Saved.',
      '[player] output="system"',
      '[file] riff.gp',
      '[start] shown=true back=true',
      '[start] shown=false back=false',
      '[dialog] about',
      '[dialog] null',
    ]);
  });

  it('logs preference and input changes, and nothing for levels', () => {
    const n = w.lines.length;
    w.input.setState({ db: -20 });
    w.input.setState({ prefs: { gateDb: -50, latency: { builtin: 42 } } });
    w.input.setState({ listening: true, deviceName: 'USB' });
    expect(w.since(n)).toEqual(['[prefs] latency={"builtin":42}', '[input] listening=true deviceName="USB"']);
  });

  it('logs the steps, results and notes of the detection check', () => {
    const n = w.lines.length;
    w.check.setState({ step: 'quiet', notes: [], result: null });
    w.check.setState({ left: 3 });
    w.check.setState({ notes: ['E2 heard'] });
    w.check.setState({ notes: ['E2 heard'] });
    w.check.setState({ step: 'done', result: {} });
    expect(w.since(n)).toEqual([
      '[check] step quiet',
      '[check] notes ["E2 heard"]',
      '[check] notes ["E2 heard"]',
      '[check] step done',
      '[check] result {}',
    ]);
  });

  it('never breaks a store change, even when a comparison fails', () => {
    const broken = setUp({
      diffFields: () => {
        throw new Error('cannot compare');
      },
    });
    let heardByLater = 0;
    broken.uiStore.subscribe(() => heardByLater++);
    expect(() => broken.ui().setPlayer({ playing: true })).not.toThrow();
    expect(() => broken.input.setState({ listening: true })).not.toThrow();
    broken.ui().openDialog('about');
    expect(heardByLater).toBe(2);
    expect(broken.lines.at(-1)).toBe('[dialog] about');
  });

  it('runs without a detection check', () => {
    const alone = setUp({ detectionCheckStore: null, guitarInputStore: null });
    expect(alone.lines[1]).toBe('[prefs] at start null');
  });
});

describe('textOf', () => {
  it.each([
    ['a text', 'plain', 'plain'],
    ['an error', new TypeError('bad'), 'TypeError: bad'],
    ['a number', 42, '42'],
  ])('turns %s into text', (_, value, text) => {
    expect(textOf(value)).toBe(text);
  });
});
