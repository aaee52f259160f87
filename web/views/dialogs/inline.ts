// The seven small dialogs the host defines itself, as data: each is a one-number or one-text box
// whose title and starting value come from the score at the cursor and whose OK runs one edit.

import type { model } from '@coderline/alphatab';
import type { Cursor } from '../../document/cursor';
import { editor } from '../../document/editor';
import { errorText } from '../../document/files/storage';
import { saveScoreAsTemplate, type ScoreTemplate } from '../../document/files/templates';
import { setMarker, setRepeatCount, setTempo } from '../../document/ops/bars';
import { setBeatText, setChordName } from '../../document/ops/effects';
import { beatAt, type EditOp } from '../../document/ops/edit';
import { transposeTrack } from '../../document/ops/tracks';
import { tempoAt } from '../../document/tempo';
import { ui } from '../../frame/uiStore';

/** What the dialogs start from: the score at the cursor and the document's name. */
export interface DialogContext {
  score: model.Score;
  cursor: Cursor;
  /** The cursor's beat, when the bar has it. */
  beat: model.Beat | undefined;
  masterBar: model.MasterBar | undefined;
  fileName: string;
}

/** The context at the editor's cursor now. */
export function dialogContext(fileName: string): DialogContext {
  const { score, cursor } = editor;
  return { score, cursor, beat: beatAt(score, cursor), masterBar: score.masterBars[cursor.bar], fileName };
}

interface Common {
  title: string;
  label: string;
  hint?: string;
}

export type InlineDialog =
  | (Common & { kind: 'number'; initial: number; min: number; max: number; apply: (value: number) => void })
  | (Common & { kind: 'text'; initial: string; apply: (text: string) => void });

export const inlineDialogIds = ['saveTemplate', 'repeatClose', 'marker', 'text', 'chord', 'tempo', 'transpose'] as const;
export type InlineDialogId = (typeof inlineDialogIds)[number];

const run = (op: EditOp) => void editor.run(op);

/** The score's title, else the file name without its extension, else a stock name. */
export function templateNameFor(title: string, fileName: string): string {
  return title || fileName.replace(/\.[^.]+$/, '') || 'My template';
}

export function templateHint(trackCount: number): string {
  return (
    `Keeps the ${trackCount} instrument${trackCount === 1 ? '' : 's'} with their tunings, capo and mix, ` +
    'and the time signature; no notes. It shows up on the start screen, which asks the tempo for a new ' +
    'score. The same name replaces the template.'
  );
}

export const templateSavedText = (t: ScoreTemplate): string =>
  `Template “${t.name}” saved: ${t.tracks.map((track) => track.name).join(', ')}.`;

function saveTemplate(name: string): void {
  if (name === '') return;
  try {
    ui().say(templateSavedText(saveScoreAsTemplate(name)));
  } catch (e) {
    // storage refused it: say so rather than report it saved
    ui().say(errorText(e));
  }
}

/** The dialog of an inline id as it opens at this context. */
export function inlineDialog(id: InlineDialogId, at: DialogContext): InlineDialog {
  const barNumber = at.cursor.bar + 1;
  switch (id) {
    case 'saveTemplate':
      return {
        kind: 'text',
        title: 'Save as Template',
        label: 'Template name',
        initial: templateNameFor(at.score.title, at.fileName),
        hint: templateHint(at.score.tracks.length),
        apply: saveTemplate,
      };
    case 'repeatClose':
      return {
        kind: 'number',
        title: 'Repeat Close',
        label: 'Number of repeats',
        initial: at.masterBar?.repeatCount || 2,
        min: 0,
        max: 99,
        hint: '0 removes the repeat close.',
        apply: (n) => run(setRepeatCount(n)),
      };
    case 'marker':
      return {
        kind: 'text',
        title: `Marker at bar ${barNumber}`,
        label: 'Name',
        initial: at.masterBar?.section?.text ?? '',
        hint: 'Leave empty to remove the marker.',
        apply: (text) => run(setMarker(text)),
      };
    case 'text':
      return {
        kind: 'text',
        title: 'Text',
        label: 'Text above the beat',
        initial: at.beat?.text ?? '',
        apply: (text) => run(setBeatText(text)),
      };
    case 'chord':
      return {
        kind: 'text',
        title: 'Chord',
        label: 'Chord name',
        initial: at.beat?.chord?.name ?? '',
        hint: 'For example Am7. Leave empty to remove.',
        apply: (text) => run(setChordName(text)),
      };
    case 'tempo':
      return {
        kind: 'number',
        title: `Tempo from bar ${barNumber}`,
        label: 'Beats per minute',
        initial: tempoAt(at.score, at.cursor.bar),
        min: 20,
        max: 400,
        apply: (n) => run(setTempo(n)),
      };
    case 'transpose':
      return {
        kind: 'number',
        title: 'Transpose Track',
        label: 'Semitones (−24…24)',
        initial: 0,
        min: -24,
        max: 24,
        apply: (n) => run(transposeTrack(n)),
      };
  }
}
