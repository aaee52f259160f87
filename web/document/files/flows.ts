// The file commands: new documents, opening, saving, MIDI import and export, the save question
// and the quit flow. Every command is started without being waited for, so each one shows its own
// failures and never rejects.
import { ui } from '../../frame/uiStore';
import { invoke } from '../../shell/bridge';
import { type SetAside, editor } from '../editor';
import { newScore, quickScore } from '../factories';
import { diagLog } from '../io/diagLog';
import { checkSaveAndPlay, fileExtension, readScoreBytes } from '../io/formats';
import { exportMidi } from '../io/midiExport';
import {
  type OpenedFile,
  WriteError,
  askSaveChanges,
  baseName,
  errorBox,
  isDesktop,
  pickScoreFile,
  readScoreFile,
  saveBytes,
} from './access';
import { adoptBackingTrack, attachBackingTrack } from './backing';
import { deferOpenCheck, openCheckOwed, settleOpen } from './openCheck';
import { addRecent } from './recent';
import { clearRecovery } from './recovery';
import { documentGp7Soon } from './saveAhead';
import { errorText } from './storage';
import { type ScoreTemplate, scoreFromTemplate } from './templates';
import type { model } from '@coderline/alphatab';

/** Shows a failure; a box that cannot be shown goes to the log rather than being lost. */
async function showError(text: string): Promise<void> {
  try {
    await errorBox(text);
  } catch (e) {
    diagLog('error', `${text} (the error box failed: ${errorText(e)})`);
  }
}

/** The name offered for a saved or exported file, without extension. */
export function saveTitle(): string {
  const title = editor.score.title;
  if (title) return title;
  return ui().fileName.replace(/\.[^.]+$/, '') || 'Untitled';
}

/** True when the caller may go on: nothing unsaved, saved, or the user chose not to save. */
export async function askToSave(): Promise<boolean> {
  settleOpen();
  if (!editor.dirty) return true;
  const name = ui().fileName || 'Untitled';
  const answer = await askSaveChanges(`Do you want to save the changes you made to “${name}”?`);
  if (answer === 'cancel') return false;
  if (answer === 'no') return true;
  await saveFile();
  return !editor.dirty;
}

/** Makes the score the document: a new one, or one set aside, brought back as it was. */
function install(score: model.Score, kept?: SetAside): void {
  adoptBackingTrack(score);
  if (kept) editor.restore(kept);
  else editor.load(score);
}

async function newDocument(build: () => model.Score, after: () => void): Promise<void> {
  try {
    if (!(await askToSave())) return;
    clearRecovery();
    install(build());
    ui().setFile('Untitled', null);
    ui().setStart(false);
    after();
  } catch (e) {
    await showError(`Cannot create a new score: ${errorText(e)}`);
  }
}

export function newFile(): Promise<void> {
  return newDocument(newScore, () => ui().openDialog('scoreInfo'));
}

export function newQuickScore(kind: string, tuning?: readonly number[]): Promise<void> {
  return newDocument(() => quickScore(kind, tuning), () => {});
}

export async function newFromTemplate(template: ScoreTemplate, bpm: number): Promise<void> {
  const name = `"${template.name}"`;
  diagLog('template', `create ${name} at ${bpm} bpm (unsaved changes: ${editor.dirty})`);
  try {
    if (!(await askToSave())) {
      diagLog('template', 'cancelled at the save question');
      return;
    }
  } catch (e) {
    await showError(`Cannot create a new score: ${errorText(e)}`);
    return;
  }
  try {
    // Built before the recovery is cleared: a template that cannot be built leaves it in place.
    const score = scoreFromTemplate(template, bpm);
    clearRecovery();
    install(score);
    ui().setFile('Untitled', null);
    ui().setStart(false);
    diagLog('template', `created: ${score.tracks.length} tracks`);
  } catch (e) {
    diagLog('error', `template ${name}: ${(e instanceof Error && e.stack) || errorText(e)}`);
    await showError(`Cannot create a score from the template “${template.name}”: ${errorText(e)}`);
  }
}

/**
 * Makes an opened file the document; a file that cannot be read changes nothing. The score is
 * shown as soon as it is read; the save and play checks follow once it is drawn (or as soon as
 * anything needs the document), and a score they refuse gives way to the document it replaced,
 * with its undo history, name and unsaved changes. Only then are the recovery snapshot and the
 * recent list changed.
 */
export function openLoaded(file: OpenedFile): void {
  settleOpen();
  let score: model.Score;
  try {
    score = readScoreBytes(file.name, file.data);
  } catch (e) {
    void showError(`Cannot open ${file.name}: ${errorText(e)}`);
    return;
  }
  const { fileName, filePath, start } = ui();
  const before = editor.setAside();
  // the recording it holds goes back into it, for a refusal to hand back
  attachBackingTrack(before.score);
  install(score);
  ui().setStart(false);
  // Only a GP7 file is written back in place; any other format is saved under a new name.
  ui().setFile(file.name, fileExtension(file.name) === 'gp' ? file.path : null);
  const release = holdInputUntilChecked();
  deferOpenCheck(() => {
    release();
    try {
      checkSaveAndPlay(score);
    } catch (e) {
      install(before.score, before);
      ui().setFile(fileName, filePath);
      ui().setStart(start);
      void showError(`Cannot open ${file.name}: ${errorText(e)}`);
      return;
    }
    clearRecovery();
    if (file.path !== null) addRecent(file.path);
    ui().say(`Opened ${file.name}: ${score.tracks.length} tracks, ${score.masterBars.length} bars`);
  });
}

/**
 * A key or a click while an opened score still awaits its checks runs them first; one that comes
 * as the score is refused was meant for it, and goes nowhere.
 */
function holdInputUntilChecked(): () => void {
  if (typeof window === 'undefined' || typeof window.addEventListener !== 'function') return () => {};
  const kinds = ['keydown', 'mousedown'] as const;
  const settleFirst = (e: Event) => {
    if (!openCheckOwed()) return;
    const opened = editor.score;
    settleOpen();
    if (editor.score === opened) return;
    e.preventDefault();
    e.stopImmediatePropagation();
  };
  for (const kind of kinds) window.addEventListener(kind, settleFirst, true);
  return () => {
    for (const kind of kinds) window.removeEventListener(kind, settleFirst, true);
  };
}

/** Asks for a file and opens it; Import MIDI is the same flow. */
export async function openFile(): Promise<void> {
  try {
    if (!(await askToSave())) return;
    const file = await pickScoreFile();
    if (file) openLoaded(file);
  } catch (e) {
    await showError(`Cannot open the chosen file: ${errorText(e)}`);
  }
}

export const importMidiFile = openFile;

export async function openFilePath(path: string): Promise<void> {
  let file: OpenedFile;
  try {
    if (!(await askToSave())) return;
    file = await readScoreFile(path);
  } catch (e) {
    await showError(`Cannot open ${path}: ${errorText(e)}`);
    return;
  }
  openLoaded(file);
}

/**
 * Runs an open's remaining checks; false when they refused the score on screen, which the
 * command was meant for: it must not go to the document put back in its place.
 */
function settledAsShown(): boolean {
  const shown = editor.score;
  settleOpen();
  return editor.score === shown;
}

/** The file a failed write was meant for: the one chosen in the dialog, not the offered name. */
const writtenName = (failure: unknown, offered: string) =>
  failure instanceof WriteError ? baseName(failure.path) : offered;

/** Writes the document as GP7: to its path, or where the save dialog says (always with `saveAs`). */
export async function saveFile(saveAs = false): Promise<void> {
  if (!settledAsShown()) return;
  const offered = `${saveTitle()}.gp`;
  let result: string | null;
  try {
    const bytes = await documentGp7Soon();
    result = await saveBytes(bytes, offered, 'gp', saveAs ? null : ui().filePath);
  } catch (e) {
    await showError(`Cannot save ${writtenName(e, offered)}: ${errorText(e)}`);
    return;
  }
  if (result === null) return;
  editor.markSaved();
  clearRecovery();
  // The desktop program gives back the path written; a browser only the name it downloaded,
  // which may hold a "/" from the title and is still no path.
  const shown = isDesktop ? baseName(result) : result;
  ui().setFile(shown, isDesktop ? result : null);
  if (isDesktop) addRecent(result);
  ui().say(`Saved ${shown}`);
}

export async function exportMidiFile(): Promise<void> {
  if (!settledAsShown()) return;
  const offered = `${saveTitle()}.mid`;
  try {
    const result = await saveBytes(exportMidi(editor.score), offered, 'mid', null);
    if (result !== null) ui().say(`Exported ${result}`);
  } catch (e) {
    await showError(`Cannot export ${writtenName(e, offered)}: ${errorText(e)}`);
  }
}

let quitting = false;

/** Ends the desktop program after the save question; a second request meanwhile is ignored. */
export async function quitApp(): Promise<void> {
  if (!isDesktop || quitting) return;
  quitting = true;
  try {
    if (!(await askToSave())) return;
    clearRecovery();
    await invoke('quit_app');
  } catch {
    // the window stays open; the next close request asks again
  } finally {
    quitting = false;
  }
}
