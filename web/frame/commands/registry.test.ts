import { beforeEach, describe, expect, it, vi } from 'vitest';
import { editor } from '../../document/editor';
import { noteEffects } from '../../document/ops/effects';
import { at, scoreOf } from '../../document/testkit';
import { defaultKeymap } from '../keymap';
import { menus } from '../menus/menus';
import { ui, uiStore } from '../uiStore';
import { commands, commandsById, openNoteDialog, runCommand, runNoteEdit, unavailableText } from './registry';
import { fresh, press, withParts } from './testkit';

describe('the command table', () => {
  it('has 128 unique ids of a family word and a lower camel case name, families contiguous in order', () => {
    const ids = commands.map((c) => c.id);
    expect(ids.length).toBe(128);
    expect(new Set(ids).size).toBe(ids.length);
    for (const id of ids) expect(id).toMatch(/^[a-z]+\.[a-z][A-Za-z]*$/);
    const families = ids.map((id) => id.split('.')[0]).filter((f, i, all) => f !== all[i - 1]);
    const sizes = Object.fromEntries(families.map((f) => [f, ids.filter((id) => id.startsWith(`${f}.`)).length]));
    expect(sizes).toEqual({
      file: 11, edit: 7, nav: 7, track: 7, bar: 17, note: 19, fx: 24, marker: 3, select: 2,
      sound: 15, view: 10, options: 1, tools: 3, help: 2,
    });
    expect(Object.keys(sizes)).toEqual(families);
    expect([...commandsById.keys()]).toEqual(ids);
  });

  it('gives every menu entry an existing command and leaves only the plain moves out of the menus', () => {
    const entries = menus.flatMap((m) => m.items).filter((item) => item !== '-');
    expect(entries.filter((id) => !commandsById.has(id))).toEqual([]);
    expect(commands.map((c) => c.id).filter((id) => !entries.includes(id))).toEqual([
      'nav.right', 'nav.left', 'nav.up', 'nav.down', 'nav.barStart', 'select.left', 'select.right', 'view.letRing',
    ]);
  });

  it('marks every command that opens something before the score changes as run once per press', () => {
    for (const c of commands) {
      expect(c.label.trim()).not.toBe('');
      if (c.label.endsWith('…')) expect(c.once, c.id).toBe(true);
    }
  });

  it('shows check marks on the toggles and choices only', () => {
    expect(commands.filter((c) => c.checked).map((c) => c.id)).toEqual([
      'bar.repeatOpen', 'bar.repeatClose', 'bar.doubleBar', 'note.dot', 'note.triplet',
      'fx.brushUp', 'fx.brushDown', 'fx.pickUp', 'fx.pickDown', 'fx.dead', 'fx.ghost', 'fx.accent', 'fx.letRing',
      'fx.harmonic', 'fx.harmonicDialog', 'fx.bendDialog', 'fx.hammer', 'fx.bend', 'fx.slide', 'fx.legatoSlide',
      'fx.vibrato', 'fx.wideVibrato', 'fx.palmMute', 'fx.staccato', 'fx.tapping', 'fx.slap', 'fx.pop', 'fx.fadeIn',
      'sound.modeCursor', 'sound.modeStart', 'sound.modeBar', 'sound.loop', 'sound.metronome', 'sound.countIn',
      'sound.outSystem', 'sound.outBuiltin', 'sound.playRecording', 'sound.recordGuitar', 'sound.playEdited',
      'view.multitrack', 'view.vertical', 'view.horizontal', 'view.standard', 'view.fretboard', 'view.keyboard',
      'view.drums',
    ]);
  });

  it('binds every chord of the key map to one command only', () => {
    const chords = Object.values(defaultKeymap).flat();
    expect(new Set(chords).size).toBe(chords.length);
  });

  it('has a command for every key map entry', () => {
    expect(Object.keys(defaultKeymap).filter((id) => !commandsById.has(id))).toEqual([]);
  });

  it('runs each command from every one of its default chords, and from no other', () => {
    fresh();
    withParts({ toggleRecording: () => {} });
    const ran: string[] = [];
    const spies = commands.map((c) => vi.spyOn(c, 'run').mockImplementation(() => void ran.push(c.id)));
    const pressed: string[] = [];
    for (const [id, chords] of Object.entries(defaultKeymap)) {
      if (!commandsById.has(id)) continue;
      for (const chord of chords) {
        press(chord);
        pressed.push(id);
      }
    }
    spies.forEach((spy) => spy.mockRestore());
    expect(ran).toEqual(pressed);
    expect(ran.length).toBe(Object.values(defaultKeymap).flat().length);
  });
});

describe('running commands by id', () => {
  beforeEach(() => fresh(scoreOf([['4 3s1', '4']]), at(0, 0, 1)));

  it('does nothing for an id that no command has', () => {
    ui().say('kept');
    const { version } = editor;
    runCommand('note.noSuchThing');
    runCommand('constructor');
    expect(editor.version).toBe(version);
    expect(uiStore.getState().message).toBe('kept');
  });

  // [case, cursor beat, action; what is expected: ran, or the refusal]
  const noteGuards: [string, number, () => void, boolean][] = [
    ['a note edit on a note runs', 0, runNoteEdit(noteEffects.dead), true],
    ['a note edit on a rest refuses', 1, runNoteEdit(noteEffects.dead), false],
    ['a beat edit on a rest runs', 1, runNoteEdit(noteEffects.dead, false), true],
    ['a note dialog on a note opens', 0, openNoteDialog('bend'), true],
    ['a note dialog on a rest refuses', 1, openNoteDialog('bend'), false],
  ];
  it.each(noteGuards)('%s', (_case, beat, action, runs) => {
    editor.setCursor(at(0, beat, 1));
    action();
    const changed = editor.history.undoStack.length > 0 || uiStore.getState().dialog !== null;
    expect(changed).toBe(runs);
    expect(editor.dirty).toBe(runs && uiStore.getState().dialog === null);
    expect(uiStore.getState().message).toBe(runs ? '' : 'Put the cursor on a note first.');
  });
});

describe('commands whose part is missing from the program', () => {
  // Dialogs the host lacks in these tests; the real host answers from its own table.
  const lacking = new Set(['scoreInfo', 'shortcuts', 'preferences', 'bend', 'cutBars', 'pasteBars', 'guitarInput']);
  beforeEach(() => {
    fresh(scoreOf([['4 3s1', '4']]), at(0, 0, 1));
    withParts({ hasDialog: (id) => !lacking.has(id) });
  });

  const notAvailable = (name: string) => `“${name}” is not available in this version.`;

  // [chord or id, the status line after it]
  const refused: [string, string][] = [
    ['F1', notAvailable('Keyboard Shortcuts')],
    ['Shift+Slash', notAvailable('Keyboard Shortcuts')],
    ['F7', notAvailable('Preferences')],
    ['Mod+Comma', notAvailable('Preferences')],
    ['F5', notAvailable('Score Information')],
    ['Shift+KeyB', notAvailable('Bend')],
    ['F12', notAvailable('Record from Guitar')],
    ['Mod+Shift+KeyR', notAvailable('Record from Guitar')],
    ['bar.cut', notAvailable('Cut Bars')],
    ['sound.guitarInput', notAvailable('Guitar Input')],
    ['sound.playRecording', notAvailable('Play the Recording')],
  ];
  it.each(refused)('%s says why and changes nothing', (key, text) => {
    const prevented = key.includes('.') ? (runCommand(key), true) : press(key);
    expect([prevented, ui().message, ui().dialog, editor.history.undoStack.length]).toEqual([true, text, null, 0]);
    const id = key.includes('.') ? key : Object.keys(defaultKeymap).find((c) => defaultKeymap[c].includes(key))!;
    expect(unavailableText(commandsById.get(id)!)).toBe(text);
  });

  it('lets the commands whose part is there run as before', () => {
    press('Mod+KeyZ');
    expect(ui().message).toBe('');
    for (const [key, dialog] of [['Shift+KeyH', 'harmonic'], ['tools.transpose', 'transpose'], ['Mod+Shift+KeyO', 'recent']]) {
      uiStore.setState({ dialog: null });
      if (key.includes('.')) runCommand(key);
      else press(key);
      expect(ui().dialog).toBe(dialog);
    }
    expect(commands.filter((c) => unavailableText(c) !== null).map((c) => c.id)).toEqual([
      'file.scoreInfo', 'bar.cut', 'sound.playRecording', 'sound.guitarInput', 'sound.recordGuitar',
      'view.fretboard', 'view.keyboard', 'view.drums', 'options.preferences', 'help.shortcuts', 'fx.bendDialog',
    ].sort((a, b) => commands.findIndex((c) => c.id === a) - commands.findIndex((c) => c.id === b)));
  });

  it('Paste Bars with bars on the clipboard needs its dialog; without any it says there is nothing', () => {
    runCommand('bar.paste');
    expect(ui().message).toBe('Nothing to paste: copy bars first.');
    editor.copy(0, 0, true);
    runCommand('bar.paste');
    expect([ui().message, ui().dialog]).toEqual([notAvailable('Paste Bars'), null]);
  });

  it('become available once their part registers', () => {
    const toggleRecording = vi.fn();
    withParts({ hasDialog: () => true, toggleRecording, InstrumentPanel: () => null });
    press('F12');
    press('F1');
    expect([toggleRecording.mock.calls.length, ui().dialog, ui().message]).toEqual([1, 'shortcuts', '']);
    expect(commands.filter((c) => unavailableText(c) !== null).map((c) => c.id)).toEqual(['sound.playRecording']);
  });
});
