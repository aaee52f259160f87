import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeStorage } from '../fakeStorage';
import { defaultView, ui, uiStore, VIEW_KEY } from '../uiStore';
import { commandsById, runCommand } from './registry';
import { fresh, press, withParts } from './testkit';
import { zoomStep } from './view';

let storage: Storage;
const stored = () => JSON.parse(storage.getItem(VIEW_KEY) ?? 'null');
const checks = (...ids: string[]) => ids.map((id) => Boolean(commandsById.get(id)?.checked?.()));

beforeEach(() => {
  storage = fakeStorage();
  vi.stubGlobal('localStorage', storage);
  fresh();
  uiStore.setState({ view: { ...defaultView } });
  withParts({ InstrumentPanel: () => null });
});

afterEach(() => vi.unstubAllGlobals());

describe('zoom', () => {
  // [from, up, result]
  const steps: [number, boolean, number][] = [
    [1, true, 1.1],
    [1, false, 0.9],
    [1.23, true, 1.3],
    [1.23, false, 1.1],
    [1.95, true, 2],
    [2, true, 2],
    [0.5, false, 0.5],
    [0.55, false, 0.5],
    [0.7, false, 0.6],
  ];
  it.each(steps)('from %d, a step up (%s) gives %d', (from, up, result) => {
    expect(zoomStep(from, up)).toBe(result);
  });

  it('ten Ctrl+= from 1 give the exact tenths up to 2, stored each time; Ctrl+- walks down to 0.5', () => {
    const seen: number[] = [];
    for (let i = 0; i < 11; i++) {
      press('Mod+Equal');
      seen.push(stored().zoom);
    }
    expect(seen).toEqual([1.1, 1.2, 1.3, 1.4, 1.5, 1.6, 1.7, 1.8, 1.9, 2, 2]);
    for (let i = 0; i < 16; i++) press('Mod+Minus');
    expect([ui().view.zoom, stored().zoom]).toEqual([0.5, 0.5]);
  });
});

describe('view settings', () => {
  it('the toggles flip their setting and check mark, and store the view at once', () => {
    for (const [id, field] of [['view.multitrack', 'multitrack'], ['view.standard', 'standardNotation']] as const) {
      const before = ui().view[field];
      runCommand(id);
      expect([ui().view[field], stored()[field], checks(id)[0]]).toEqual([!before, !before, !before]);
    }
  });

  it('the layout pair writes its own value, so one of the two is checked', () => {
    const pair = ['view.vertical', 'view.horizontal'];
    expect(checks(...pair)).toEqual([true, false]);
    runCommand('view.horizontal');
    expect([stored().layout, ...checks(...pair)]).toEqual(['horizontal', false, true]);
    runCommand('view.horizontal');
    expect(checks(...pair)).toEqual([false, true]);
    runCommand('view.vertical');
    expect([stored().layout, ...checks(...pair)]).toEqual(['page', true, false]);
    uiStore.setState({ view: { ...ui().view, layout: 'sideways' as 'page' } });
    expect(checks(...pair)).toEqual([false, false]);
  });

  it('the panel entries show their panel in place of another, and hide it when it shows', () => {
    const panels = ['view.fretboard', 'view.keyboard', 'view.drums'];
    runCommand('view.keyboard');
    expect([ui().view.instrument, ...checks(...panels)]).toEqual(['keyboard', false, true, false]);
    runCommand('view.fretboard');
    expect([ui().view.instrument, ...checks(...panels)]).toEqual(['fretboard', true, false, false]);
    runCommand('view.fretboard');
    expect([ui().view.instrument, stored().instrument, ...checks(...panels)]).toEqual(['none', 'none', false, false, false]);
  });

  it('F11 only says that let ring notes always show', () => {
    const before = storage.getItem(VIEW_KEY);
    expect(press('F11')).toBe(true);
    expect([ui().message, storage.getItem(VIEW_KEY), ui().view]).toEqual(['Let ring notes are always shown.', before, defaultView]);
  });

  it('a storage that refuses still changes the view of the running page', () => {
    vi.stubGlobal('localStorage', fakeStorage({}, true));
    press('Mod+Equal');
    expect(ui().view.zoom).toBe(1.1);
  });
});

describe('options, tools and help', () => {
  // [chord or id, dialog]
  const opening: [string, string][] = [
    ['F7', 'preferences'],
    ['Mod+Comma', 'preferences'],
    ['tools.scales', 'scales'],
    ['tools.transpose', 'transpose'],
    ['F8', 'barCheck'],
    ['F1', 'shortcuts'],
    ['Shift+Slash', 'shortcuts'],
    ['help.about', 'about'],
  ];
  it.each(opening)('%s opens %s', (key, dialog) => {
    if (key.includes('.')) runCommand(key);
    else expect(press(key)).toBe(true);
    expect(ui().dialog).toBe(dialog);
  });
});
