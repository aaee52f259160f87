import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { editor } from '../../document/editor';
import { newScore } from '../../document/factories';
import { loadTemplates } from '../../document/files/templates';
import { beatAt } from '../../document/ops/edit';
import { fakeStorage } from '../../frame/fakeStorage';
import { ui } from '../../frame/uiStore';
import { dialogTable } from './DialogHost';
import { dialogContext, type InlineDialogId, inlineDialog, inlineDialogIds, templateNameFor } from './inline';
import { clampInto } from './NumberDialog';

let storage: Storage;
beforeEach(() => {
  storage = fakeStorage();
  vi.stubGlobal('localStorage', storage);
  editor.load(newScore());
  ui().say('');
});
afterEach(() => vi.unstubAllGlobals());

/** The dialog as the host opens it at this moment. */
const open = (id: InlineDialogId, fileName = 'Untitled') => inlineDialog(id, dialogContext(fileName));

/** Applies the dialog's value as its OK would. */
function ok(id: InlineDialogId, value: number | string): void {
  const d = open(id);
  if (d.kind === 'number') d.apply(clampInto(value as number, d.min, d.max));
  else d.apply(value as string);
}

describe('the dialog host table', () => {
  it('lists every dialog id once, with the seven inline dialogs, the recent files and the audio track built', () => {
    expect(Object.keys(dialogTable)).toHaveLength(27);
    const built = Object.entries(dialogTable)
      .filter(([, shown]) => shown !== null)
      .map(([id]) => id);
    expect(built).toEqual(expect.arrayContaining([...inlineDialogIds, 'recent', 'audioTrack']));
  });
});

describe('the inline dialogs', () => {
  it('open with their titles, ranges and starting values on a new score', () => {
    const shown = Object.fromEntries(
      inlineDialogIds.map((id) => {
        const d = open(id);
        return [id, d.kind === 'number' ? [d.title, d.label, d.initial, d.min, d.max] : [d.title, d.label, d.initial]];
      }),
    );
    expect(shown).toEqual({
      saveTemplate: ['Save as Template', 'Template name', 'Untitled'],
      repeatClose: ['Repeat Close', 'Number of repeats', 2, 0, 99],
      marker: ['Marker at bar 1', 'Name', ''],
      text: ['Text', 'Text above the beat', ''],
      chord: ['Chord', 'Chord name', ''],
      tempo: ['Tempo from bar 1', 'Beats per minute', 120, 20, 400],
      transpose: ['Transpose Track', 'Semitones (−24…24)', 0, -24, 24],
    });
  });

  it('write their value at the cursor as one undo step each, and propose it at the next opening', () => {
    editor.setCursor({ ...editor.cursor, bar: 2 });
    editor.typeDigit(5);
    const steps = editor.history.undoStack.length;
    const cases: [InlineDialogId, number | string][] = [
      ['repeatClose', 3],
      ['marker', 'Verse'],
      ['text', 'let ring'],
      ['chord', 'Am7'],
      ['tempo', 96],
    ];
    for (const [id, value] of cases) ok(id, value);
    expect(editor.history.undoStack.length).toBe(steps + cases.length);
    for (const [id, value] of cases) expect(open(id).initial, id).toBe(value);
    expect(open('marker').title).toBe('Marker at bar 3');
    expect(open('tempo').title).toBe('Tempo from bar 3');
  });

  it('remove a repeat close with 0 and a marker with an empty name', () => {
    ok('repeatClose', 4);
    ok('marker', 'Intro');
    ok('repeatClose', 0);
    ok('marker', '');
    expect(editor.score.masterBars[0].repeatCount).toBe(0);
    expect(editor.score.masterBars[0].section).toBeNull();
    expect(open('repeatClose').initial).toBe(2);
  });

  it('propose the tempo in force at the cursor’s bar, set by an earlier bar', () => {
    editor.setCursor({ ...editor.cursor, bar: 1 });
    ok('tempo', 84);
    editor.setCursor({ ...editor.cursor, bar: 3 });
    expect(open('tempo').initial).toBe(84);
    editor.setCursor({ ...editor.cursor, bar: 0 });
    expect(open('tempo').initial).toBe(120);
  });

  it('hand the engine a value within the range only', () => {
    ok('tempo', 1000);
    expect(editor.score.masterBars[0].tempoAutomations[0].value).toBe(400);
  });

  it('transpose the cursor track by the semitones', () => {
    editor.typeDigit(3);
    ok('transpose', 2);
    expect(beatAt(editor.score, editor.cursor)!.notes.map((n) => n.realValue)).toEqual([64 + 5]);
  });
});

describe('save as template', () => {
  it.each([
    ['the title', 'Blues in A', 'riff.gp5', 'Blues in A'],
    ['the file name without its extension', '', 'song.final.gp5', 'song.final'],
    ['a new document', '', 'Untitled', 'Untitled'],
    ['the stock name when nothing is left', '', '.gp', 'My template'],
  ])('proposes %s', (_, title, fileName, proposed) => {
    expect(templateNameFor(title, fileName)).toBe(proposed);
  });

  it('counts the instruments in its hint', () => {
    expect(open('saveTemplate').hint).toMatch(/^Keeps the 1 instrument with their tunings/);
    editor.score.tracks.push(editor.score.tracks[0]);
    expect(open('saveTemplate').hint).toMatch(/^Keeps the 2 instruments with their tunings, capo and mix, and the time signature; no notes\. It shows up on the start screen, which asks the tempo for a new score\. The same name replaces the template\.$/);
  });

  it('stores the template and says which tracks it keeps; blanks only save nothing', () => {
    ok('saveTemplate', '');
    expect(loadTemplates()).toEqual([]);
    expect(ui().message).toBe('');
    ok('saveTemplate', 'Solo');
    expect(loadTemplates().map((t) => t.name)).toEqual(['Solo']);
    expect(ui().message).toBe('Template “Solo” saved: Track 1.');
  });

  it('says so when storage refuses the template, instead of reporting it saved', () => {
    storage.setItem = () => {
      throw new Error('quota exceeded');
    };
    ok('saveTemplate', 'Full');
    expect(ui().message).toBe('Cannot save the template “Full”: quota exceeded');
  });
});
