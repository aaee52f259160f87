import { beforeEach, describe, expect, it, vi } from 'vitest';
import { editor } from '../document/editor';
import { at, scoreOf } from '../document/testkit';
import { commands } from './commands/registry';
import { fresh, press } from './commands/testkit';
import { createKeyDispatch, dispatchKey, keyPlayback } from './keys';
import { defaultKeymap, loadKeymap, reverseKeymap } from './keymap';
import { ui, uiStore } from './uiStore';

// Bar 1 holds a note so that a bound chord and a digit both leave traces: ArrowRight moves to
// beat 1, a digit writes a fret on beat 0.
const twoBeats = () => scoreOf([['4 3s6', '4'], ['1']]);

interface Before {
  dialog?: true;
  menu?: true;
  start?: true;
  selected?: true;
  recording?: true;
  message?: string;
}

function arrange(before: Before): void {
  fresh(twoBeats(), at(0, 0, 6));
  if (before.dialog) ui().openDialog('scoreInfo');
  if (before.menu) ui().setMenu({ x: 10, y: 10 });
  if (before.start) ui().setStart(true);
  if (before.selected) editor.extendTo(at(0, 0, 6));
  if (before.recording) keyPlayback.recording = () => true;
  if (before.message !== undefined) ui().say(before.message);
}

/** What a key press left behind. */
function outcome(prevented: boolean) {
  const beat0 = editor.score.tracks[0].staves[0].bars[0].voices[0].beats[0];
  return {
    prevented,
    fret: beat0.notes.find((n) => n.string === 6)?.fret,
    beat: editor.cursor.beat,
    start: uiStore.getState().start,
    selected: editor.selection !== null,
    stopped: vi.mocked(keyPlayback.stopTake).mock.calls.length,
    auditioned: vi.mocked(keyPlayback.auditionCursor).mock.calls.length,
    message: uiStore.getState().message,
  };
}

const input = { tagName: 'INPUT' };
const select = { tagName: 'SELECT' };
const editable = { tagName: 'DIV', isContentEditable: true };

const untouched = { prevented: false, fret: 3, beat: 0, stopped: 0, auditioned: 0 };
const moved = { prevented: true, fret: 3, beat: 1 };
const typed5 = { prevented: true, fret: 5, beat: 0, auditioned: 1 };

describe('the order of the key rules', () => {
  // [case, state before, chord, target, what the press left]
  const cases: [string, Before, string, unknown, Partial<ReturnType<typeof outcome>>][] = [
    ['a dialog takes digits', { dialog: true }, 'Digit5', null, untouched],
    ['a dialog takes bound chords', { dialog: true }, 'ArrowRight', null, untouched],
    ['the context menu takes the keys', { menu: true }, 'ArrowRight', null, untouched],
    ['a digit in a text field reaches the field', {}, 'Digit5', input, untouched],
    ['a focused select takes the arrows', {}, 'ArrowRight', select, untouched],
    ['editable content takes digits', {}, 'Digit7', editable, untouched],
    ['Escape hides the start screen', { start: true }, 'Escape', null, { ...untouched, prevented: true, start: false }],
    ['the start screen ignores R', { start: true }, 'KeyR', null, { ...untouched, start: true }],
    ['the start screen ignores digits', { start: true }, 'Digit5', null, { ...untouched, start: true }],
    ['the start screen ignores the arrows', { start: true }, 'ArrowRight', null, { ...untouched, start: true }],
    ['the start screen lets F1 through', { start: true }, 'F1', null, { ...untouched, prevented: true, start: true }],
    ['the start screen lets "?" through', { start: true }, 'Shift+Slash', null, { ...untouched, prevented: true }],
    ['the start screen lets Control chords through', { start: true }, 'Mod+KeyA', null, {
      prevented: true, start: true, message: 'Turn on selection in Options → Preferences → Editing.',
    }],
    ['Escape clears a selection and nothing else', { selected: true }, 'Escape', null, { ...untouched, prevented: true, selected: false }],
    ['Escape without a selection does nothing', {}, 'Escape', null, untouched],
    ['Escape in a take clears the selection first', { recording: true, selected: true }, 'Escape', null, {
      ...untouched, prevented: true, selected: false, stopped: 0,
    }],
    ['Escape stops a take', { recording: true }, 'Escape', null, { ...untouched, prevented: true, stopped: 1 }],
    ['F12 stops a take', { recording: true }, 'F12', null, { ...untouched, prevented: true, stopped: 1 }],
    ['Control+Shift+R stops a take', { recording: true }, 'Mod+Shift+KeyR', null, { ...untouched, prevented: true, stopped: 1 }],
    ['Space stops a take', { recording: true }, 'Space', null, { ...untouched, prevented: true, stopped: 1 }],
    ['R does nothing in a take', { recording: true }, 'KeyR', null, untouched],
    ['the arrows do nothing in a take', { recording: true }, 'ArrowRight', null, untouched],
    ['digits do nothing in a take', { recording: true }, 'Digit5', null, untouched],
    ['a bound chord empties the status line first', { message: 'old news' }, 'ArrowRight', null, { ...moved, message: '' }],
    ['a command writes its own message after', { message: 'old news' }, 'Mod+KeyA', null, {
      prevented: true, message: 'Turn on selection in Options → Preferences → Editing.',
    }],
    ['a chord bound to no command still takes the key', { message: 'old news' }, 'Shift+Digit8', null, {
      ...untouched, prevented: true, message: '',
    }],
    ['a digit types a fret and sounds it', {}, 'Digit5', null, typed5],
    ['a number-pad digit types a fret', {}, 'Numpad5', null, typed5],
    ['Shift with a digit does nothing', {}, 'Shift+Digit5', null, untouched],
    ['Control with an unbound digit does nothing', {}, 'Mod+Digit5', null, untouched],
    ['an unbound key does nothing', {}, 'KeyQ', null, untouched],
  ];
  it.each(cases)('%s', (_case, before, chord, target, expected) => {
    arrange(before);
    expect(outcome(press(chord, { target }))).toMatchObject(expected);
  });

  it('a second Escape after clearing the selection does nothing', () => {
    arrange({ selected: true });
    expect(press('Escape')).toBe(true);
    expect(press('Escape')).toBe(false);
  });

  it('an override that binds Digit1 runs that command instead of typing a fret', () => {
    arrange({});
    const dispatch = createKeyDispatch(reverseKeymap({ ...loadKeymap(), 'nav.right': ['Digit1'] }));
    expect(outcome(press('Digit1', { dispatch }))).toMatchObject(moved);
  });
});

describe('held keys', () => {
  it('repeat a cursor move and a fret digit with every repeat', () => {
    fresh(scoreOf([['4', '4', '4', '4']]), at(0, 0, 6));
    press('ArrowRight');
    press('ArrowRight', { repeat: true });
    expect(editor.cursor.beat).toBe(2);
    press('Digit3');
    press('Digit3', { repeat: true });
    expect(editor.score.tracks[0].staves[0].bars[0].voices[0].beats[2].notes[0].fret).toBe(3);
  });

  it.each(['F12', 'Space', 'Escape'])('keep a take running on repeats of %s, and stop it on a new press', (chord) => {
    arrange({ recording: true });
    expect(outcome(press(chord, { repeat: true }))).toMatchObject({ prevented: true, stopped: 0 });
    expect(outcome(press(chord))).toMatchObject({ prevented: true, stopped: 1 });
  });

  // Every command that opens a dialog, a question or the start screen and has a default chord.
  const asking = commands.filter((c) => c.once && defaultKeymap[c.id]?.length).map((c) => [c.id, defaultKeymap[c.id][0]]);

  it.each(asking)('never run %s again on a repeat of %s', (id, chord) => {
    fresh();
    const command = commands.find((c) => c.id === id)!;
    const run = vi.spyOn(command, 'run').mockImplementation(() => {});
    try {
      expect(press(chord, { repeat: true })).toBe(true);
      expect(run).not.toHaveBeenCalled();
      press(chord);
      expect(run).toHaveBeenCalledTimes(1);
    } finally {
      run.mockRestore();
    }
  });
});

describe('Escape with a dialog open', () => {
  it('closes a dialog whose own keys missed it, and does nothing else', () => {
    arrange({ dialog: true, selected: true });
    expect(press('Escape')).toBe(true);
    expect(uiStore.getState().dialog).toBeNull();
    expect(editor.selection).not.toBeNull();
  });

  it('leaves alone an Escape the dialog has already handled', () => {
    arrange({ dialog: true });
    dispatchKey({ key: 'Escape', code: 'Escape', ctrlKey: false, metaKey: false, shiftKey: false, altKey: false,
      repeat: false, target: null, defaultPrevented: true, preventDefault: () => {} });
    expect(uiStore.getState().dialog).toBe('scoreInfo');
  });
});
