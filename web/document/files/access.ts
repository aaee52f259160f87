// Files, links and message boxes, the same calls inside the desktop program and in a browser.
// The desktop forms go through the shell's dialogs, file access and opener; the browser forms
// use the page's file input, downloads, new windows and confirm and alert boxes.
import { isDesktop } from '../../shell/bridge';
import { message, open, save } from '../../shell/dialog';
import { exists, readFile, writeFile } from '../../shell/fs';
import { openPath, openUrl } from '../../shell/opener';
import { resolveResource } from '../../shell/path';
import { scoreExtensions } from '../io/formats';

export { isDesktop };

/** A score file chosen or read for opening; `path` is null in the browser. */
export interface OpenedFile {
  name: string;
  path: string | null;
  data: Uint8Array;
}

export type SaveAnswer = 'yes' | 'no' | 'cancel';

const openFilters = [
  { name: 'Tablatures and MIDI', extensions: [...scoreExtensions] },
  { name: 'All files', extensions: ['*'] },
];

/** The text after the last "/" or "\"; the whole text when it holds neither. */
export function baseName(path: string): string {
  return path.substring(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);
}

export async function openLink(url: string): Promise<void> {
  if (isDesktop) await openUrl(url);
  else window.open(url, '_blank', 'noopener');
}

/**
 * A file of the program's resource folder, such as its licence texts, in the system's handler; a
 * browser opens the copy served beside the page.
 */
export async function openBundledFile(name: string): Promise<void> {
  if (isDesktop) await openPath(await resolveResource(name));
  else window.open(`/${encodeURIComponent(name)}`, '_blank', 'noopener');
}

export async function readScoreFile(path: string): Promise<OpenedFile> {
  return { name: baseName(path), path, data: await readFile(path) };
}

/**
 * The open dialog's choice, read; null when nothing was chosen. A browser that reports nothing
 * when its picker is closed without a choice leaves the promise unsettled.
 */
export async function pickScoreFile(): Promise<OpenedFile | null> {
  if (isDesktop) {
    const chosen = await open({ multiple: false, filters: openFilters });
    return typeof chosen === 'string' ? readScoreFile(chosen) : null;
  }
  const input = document.createElement('input');
  input.type = 'file';
  input.accept = scoreExtensions.map((ext) => `.${ext}`).join(',');
  return new Promise((resolve, reject) => {
    input.addEventListener('cancel', () => resolve(null));
    input.addEventListener('change', () => {
      const file = input.files?.[0];
      if (!file) return resolve(null);
      file.arrayBuffer().then((buffer) => resolve({ name: file.name, path: null, data: new Uint8Array(buffer) }), reject);
    });
    input.click();
  });
}

/** A write that failed, with the path it was meant for, which the caller names in its message. */
export class WriteError extends Error {
  constructor(
    readonly path: string,
    cause: unknown,
  ) {
    super(cause instanceof Error ? cause.message : String(cause));
  }
}

/** The path with ".{ext}" added unless its name already ends so (in any case). */
export function withExtension(path: string, ext: string): string {
  return baseName(path).toLowerCase().endsWith(`.${ext}`) ? path : `${path}.${ext}`;
}

/**
 * Writes the bytes to `knownPath`, or where the save dialog says; the path written, or null when
 * the dialog was cancelled. A name chosen in the dialog always gets the extension, so that a
 * score typed in as "take.mid" is not a GP7 file that nothing opens as MIDI. A failed write
 * throws a `WriteError`. A browser downloads the bytes and gives back only the name.
 */
export async function saveBytes(
  bytes: Uint8Array,
  defaultName: string,
  ext: string,
  knownPath: string | null,
): Promise<string | null> {
  if (isDesktop) {
    let target = knownPath;
    if (target === null) {
      const chosen = await save({ defaultPath: defaultName, filters: [{ name: ext.toUpperCase(), extensions: [ext] }] });
      if (chosen === null) return null;
      target = withExtension(chosen, ext);
      // the dialog asked about replacing the typed name, not the one with the extension added
      if (target !== chosen && (await exists(target)) && !(await confirmBox(`${baseName(target)} already exists. Replace it?`, 'Replace', 'Cancel')))
        return null;
    }
    try {
      await writeFile(target, bytes);
    } catch (e) {
      throw new WriteError(target, e);
    }
    return target;
  }
  const url = URL.createObjectURL(new Blob([bytes as BlobPart]));
  const link = document.createElement('a');
  link.style.display = 'none';
  link.download = defaultName;
  link.href = url;
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 1000);
  return defaultName;
}

/** Yes, No or Cancel; a browser's confirm box cannot cancel: its OK saves, its Cancel discards. */
export async function askSaveChanges(text: string): Promise<SaveAnswer> {
  if (!isDesktop) return window.confirm(`${text}\n\nOK saves, Cancel discards the changes.`) ? 'yes' : 'no';
  const answer = await message(text, { title: 'Save changes?', kind: 'warning', buttons: ['Yes', 'No', 'Cancel'] });
  return answer === 'Yes' ? 'yes' : answer === 'No' ? 'no' : 'cancel';
}

/** True when the user confirmed; a browser shows its own buttons instead of the labels. */
export async function confirmBox(text: string, ok = 'OK', cancel = 'Cancel'): Promise<boolean> {
  if (!isDesktop) return window.confirm(text);
  return (await message(text, { kind: 'warning', buttons: [ok, cancel] })) === ok;
}

/** Completes when the box is dismissed. */
export async function errorBox(text: string): Promise<void> {
  if (isDesktop) await message(text, { kind: 'error' });
  else window.alert(text);
}
