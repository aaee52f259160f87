import { beforeEach, describe, expect, it, vi } from 'vitest';
import { editor } from '../../document/editor';
import { noteEffects } from '../../document/ops/effects';
import { at, scoreOf } from '../../document/testkit';
import { defaultKeymap } from '../keymap';
import { ui, uiStore } from '../uiStore';
import { commands, commandsById, openNoteDialog, runCommand, runNoteEdit } from './registry';
import { fresh, press } from './testkit';

describe('the command table', () => {
  it('has unique ids of a family word and a lower camel case name, families contiguous in order', () => {
    const ids = commands.map((c) => c.id);
    expect(new Set(ids).size).toBe(ids.length);
    for (const id of ids) expect(id).toMatch(/^[a-z]+\.[a-z][A-Za-z]*$/);
    const families = ids.map((id) => id.split('.')[0]).filter((f, i, all) => f !== all[i - 1]);
    expect(families).toEqual(['file', 'edit', 'nav', 'track', 'bar', 'note', 'fx', 'marker', 'select', 'sound']);
    const sizes = Object.fromEntries(families.map((f) => [f, ids.filter((id) => id.startsWith(`${f}.`)).length]));
    expect(sizes).toEqual({ file: 11, edit: 7, nav: 7, track: 7, bar: 17, note: 19, fx: 24, marker: 3, select: 2, sound: 11 });
    expect([...commandsById.keys()]).toEqual(ids);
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
      'sound.outSystem', 'sound.outBuiltin', 'sound.playEdited',
    ]);
  });

  it('binds every chord of the key map to one command only', () => {
    const chords = Object.values(defaultKeymap).flat();
    expect(new Set(chords).size).toBe(chords.length);
  });

  it('has a command for every key map entry of its families, printing aside', () => {
    const missing = Object.keys(defaultKeymap).filter(
      (id) => /^(file|edit|nav|track|bar|note|fx|marker|select|sound)\./.test(id) && !commandsById.has(id),
    );
    expect(missing).toEqual(['sound.recordGuitar']);
  });

  it('runs each command from every one of its default chords, and from no other', () => {
    fresh();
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
    expect(ran.length).toBeGreaterThanOrEqual(80);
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
