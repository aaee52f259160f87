import { describe, expect, it, vi } from 'vitest';
import { editor } from '../../document/editor';
import { newScore, quickScore } from '../../document/factories';
import { at, setBeats } from '../../document/testkit';
import { relinkScore } from '../../document/model';
import { uiStore } from '../uiStore';
import { boxes } from './boxes';
import { runCommand } from './registry';
import { fresh, press, settle } from './testkit';

/** Guitar (6 strings), bass (4 strings) and drums; bar 1 of guitar and bass split unevenly. */
function band() {
  const score = quickScore('band');
  setBeats(score, 0, 0, ['8 0s1', '8', '4', '2']);
  setBeats(score, 1, 0, ['4', '4', '4', '4']);
  relinkScore(score);
  return score;
}

describe('moving between tracks', () => {
  // [case, cursor before, chord, cursor after]
  const cases: [string, ReturnType<typeof at>, string, ReturnType<typeof at>][] = [
    ['Next Track from the top string lands on the top string', at(0, 0, 6, 0), 'Mod+ArrowDown', at(0, 0, 4, 1)],
    ['Next Track from string 1 keeps the distance, clamped', at(0, 0, 1, 0), 'Mod+ArrowDown', at(0, 0, 1, 1)],
    ['Next Track lands on the beat sounding at that moment', at(0, 1, 6, 0), 'Mod+ArrowDown', at(0, 0, 4, 1)],
    ['Next Track keeps the moment of a later beat', at(0, 2, 6, 0), 'Mod+ArrowDown', at(0, 1, 4, 1)],
    ['Previous Track on the first track stays', at(0, 2, 5, 0), 'Mod+ArrowUp', at(0, 2, 5, 0)],
    ['Next Track on the last track stays', at(0, 0, 3, 2), 'Mod+ArrowDown', at(0, 0, 3, 2)],
    ['Last Track', at(0, 0, 6, 0), 'Mod+Shift+ArrowDown', at(0, 0, 6, 2)],
    ['First Track', at(0, 3, 4, 1), 'Mod+Shift+ArrowUp', at(0, 3, 6, 0)],
  ];
  it.each(cases)('%s', (_case, before, chord, after) => {
    fresh(band(), before);
    editor.extendTo(before);
    press(chord);
    expect(editor.cursor).toEqual(after);
    expect(editor.selection).toBeNull();
  });
});

describe('the track dialogs', () => {
  it.each([
    ['F6', 'trackProps'],
    ['Mod+Shift+Insert', 'addTrack'],
    ['Mod+Alt+KeyI', 'addTrack'],
  ])('%s opens %s', (chord, dialog) => {
    fresh();
    press(chord);
    expect(uiStore.getState().dialog).toBe(dialog);
  });
});

describe('Delete Track', () => {
  /** The delete question, answered when the test says. */
  function question() {
    let answer!: (yes: boolean) => void;
    const asked = vi.fn(() => new Promise<boolean>((done) => (answer = done)));
    boxes.confirmBox = asked;
    return { asked, answer: async (yes: boolean) => (answer(yes), settle()) };
  }

  it('refuses on a score of one track without asking', () => {
    fresh(newScore());
    const { asked } = question();
    press('Mod+Shift+Delete');
    expect(uiStore.getState().message).toBe('A score needs at least one track.');
    expect(asked).not.toHaveBeenCalled();
  });

  it('asks about the cursor’s track by name and deletes it on Delete', async () => {
    fresh(band(), at(0, 0, 4, 1));
    const { asked, answer } = question();
    press('Mod+Shift+Backspace');
    expect(asked).toHaveBeenCalledWith('Delete track "Bass"?', 'Delete');
    expect(editor.score.tracks).toHaveLength(3);
    await answer(true);
    expect(editor.score.tracks.map((t) => t.name)).toEqual(['Guitar', 'Drums']);
    expect(editor.history.undoStack.length).toBe(1);
    expect(editor.cursor).toMatchObject({ track: 1, bar: 0, beat: 0 });
  });

  it('changes nothing when the answer is Cancel', async () => {
    const score = band();
    fresh(score, at(0, 0, 4, 1));
    const { answer } = question();
    press('Mod+Shift+Delete');
    await answer(false);
    expect(editor.score).toBe(score);
    expect(score.tracks).toHaveLength(3);
    expect(editor.history.undoStack.length).toBe(0);
  });

  // [case, what happens while the question is open]
  const meanwhile: [string, () => void][] = [
    ['the cursor moved to another track', () => editor.gotoTrack(2)],
    ['the cursor went away and came back after a track was added before it', () => {
      editor.gotoTrack(0);
      editor.score.tracks.unshift(quickScore('bass').tracks[0]);
      relinkScore(editor.score);
      editor.gotoTrack(1);
    }],
    ['another score was opened', () => editor.load(band())],
    ['an undo brought back an earlier score', () => {
      editor.run((s, c) => c);
      editor.undo();
    }],
  ];
  it.each(meanwhile)('deletes nothing when %s', async (_case, change) => {
    fresh(band(), at(0, 0, 4, 1));
    const { answer } = question();
    press('Mod+Shift+Delete');
    change();
    const tracks = editor.score.tracks.map((t) => t.name);
    const steps = editor.history.undoStack.length;
    await answer(true);
    expect(editor.score.tracks.map((t) => t.name)).toEqual(tracks);
    expect(editor.history.undoStack.length).toBe(steps);
  });

  it('asks once while its question is open, however often it is run', async () => {
    fresh(band(), at(0, 0, 4, 1));
    const { asked, answer } = question();
    press('Mod+Shift+Delete');
    press('Mod+Shift+Delete', { repeat: true });
    runCommand('track.delete');
    expect(asked).toHaveBeenCalledTimes(1);
    await answer(false);
    runCommand('track.delete');
    expect(asked).toHaveBeenCalledTimes(2);
  });

  it('deletes nothing when the question itself fails', async () => {
    fresh(band(), at(0, 0, 4, 1));
    boxes.confirmBox = vi.fn(async () => {
      throw new Error('no bridge');
    });
    press('Mod+Shift+Delete');
    await settle();
    expect(editor.score.tracks).toHaveLength(3);
  });
});
