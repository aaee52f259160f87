// The file flows in a real browser: New, typing, Save as a download, Open through the file
// chooser, the unsaved-changes question when the page is left, and crash recovery across a reload.
import { existsSync, mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import * as alphaTab from '@coderline/alphatab';
import type { Dialog, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { browserUnavailable, startHarness, type PageHarness } from '../../../frame/e2e/pageHarness';
import { corpusDir } from '../../testkit';

const unavailable = browserUnavailable();
if (unavailable) console.warn(`browser suite skipped: ${unavailable}`);

const RECOVERY_MS = 300;
const damagedDir = process.env.QUILLMERE_DAMAGED ?? join(corpusDir, '..', 'damaged');

interface DocumentState {
  frets: number[][];
  dirty: boolean;
  fileName: string;
  filePath: string | null;
  message: string;
  recent: unknown[];
  marker: string | null;
  data: string | null;
}

/** The first bar's frets, beat by beat, and what the page knows of the document. */
const documentState = (page: Page) =>
  page.evaluate((): DocumentState => {
    const t = (window as any).__quillmere_test;
    const ui = t.uiStore.getState();
    return {
      frets: t.editor.score.tracks[0].staves[0].bars[0].voices[0].beats.map((b: any) => b.notes.map((n: any) => n.fret)),
      dirty: t.editor.dirty,
      fileName: ui.fileName,
      filePath: ui.filePath,
      message: ui.message,
      recent: t.files.loadRecent(),
      marker: localStorage.getItem('quillmere.recovery'),
      data: localStorage.getItem('quillmere.recovery.data'),
    };
  });

/** The frets of GP7 bytes' first bar as the engine reads them back. */
function fretsInGp7(bytes: Uint8Array): number[][] {
  const score = alphaTab.importer.ScoreLoader.loadScoreFromBytes(new Uint8Array(bytes), new alphaTab.Settings());
  return score.tracks[0].staves[0].bars[0].voices[0].beats.map((b) => b.notes.map((n) => n.fret));
}

const closeDialog = (page: Page) => page.evaluate(() => (window as any).__quillmere_test.uiStore.getState().openDialog(null));

describe.skipIf(unavailable !== null)('score files in a browser', () => {
  let harness: PageHarness;
  const folder = mkdtempSync(join(tmpdir(), 'quillmere-files-'));
  beforeAll(async () => {
    harness = await startHarness();
  });
  afterAll(async () => harness?.close());

  async function openEditor() {
    const { page, errors } = await harness.newPage();
    // Open dialogs are taken over from the start. Asked for only by the wait before each Ctrl+O,
    // the take-over can reach the browser after the page's own click, and no chooser is reported.
    page.on('filechooser', () => {});
    await page.goto(harness.url(`?e2e&recoveryMs=${RECOVERY_MS}`));
    await page.waitForSelector('#root .app');
    return { page, errors };
  }

  /** New, then frets 3 and 5 on the first two beats. */
  async function newWithNotes(page: Page) {
    // noted as it opens: a dialog that is not there yet is closed again at once
    await page.evaluate(() => {
      const w = window as any;
      w.__dialogsOpened = [];
      w.__quillmere_test.uiStore.subscribe((s: { dialog: string | null }, p: { dialog: string | null }) => {
        if (s.dialog && s.dialog !== p.dialog) w.__dialogsOpened.push(s.dialog);
      });
    });
    await page.keyboard.press('Control+KeyN');
    await expect.poll(() => page.evaluate(() => (window as any).__dialogsOpened)).toContain('scoreInfo');
    await closeDialog(page);
    await page.keyboard.press('Digit3');
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('Digit5');
  }

  it('saves a new score as a GP7 download that opens again with its notes', async () => {
    const { page, errors } = await openEditor();
    await newWithNotes(page);
    expect(await documentState(page)).toMatchObject({ frets: [[3], [5]], dirty: true, fileName: 'Untitled' });

    const download = page.waitForEvent('download');
    await page.keyboard.press('Control+KeyS');
    const file = await download;
    expect(file.suggestedFilename()).toBe('Untitled.gp');
    const saved = join(folder, 'Untitled.gp');
    await file.saveAs(saved);
    expect(fretsInGp7(readFileSync(saved))).toEqual([[3], [5]]);
    expect(await documentState(page)).toMatchObject({ dirty: false, fileName: 'Untitled.gp', filePath: null, message: 'Saved Untitled.gp' });

    await page.keyboard.press('Control+KeyN');
    await closeDialog(page);
    expect((await documentState(page)).frets).toEqual([[]]);
    const chooser = page.waitForEvent('filechooser');
    await page.keyboard.press('Control+KeyO');
    await (await chooser).setFiles(saved);
    await expect.poll(async () => (await documentState(page)).message).toBe('Opened Untitled.gp: 1 tracks, 4 bars');
    // a browser file has no path, so it does not enter the recent list
    expect(await documentState(page)).toMatchObject({ frets: [[3], [5]], dirty: false, filePath: null, recent: [] });
    expect(errors).toEqual([]);
  });

  it('saves the bytes made ahead while the document was still, zipped in the worker', async () => {
    const { page, errors } = await openEditor();
    await newWithNotes(page);
    const made = () =>
      page.evaluate(() => ({
        made: performance.getEntriesByName('quillmere-save-made').length > 0,
        worker: performance.getEntriesByType('resource').some((e) => e.name.includes('zipWorker')),
      }));
    await expect.poll(made, { timeout: 30000 }).toEqual({ made: true, worker: true });
    const download = page.waitForEvent('download');
    await page.keyboard.press('Control+KeyS');
    const saved = join(folder, 'ahead.gp');
    await (await download).saveAs(saved);
    expect(fretsInGp7(readFileSync(saved))).toEqual([[3], [5]]);
    expect(await documentState(page)).toMatchObject({ dirty: false, message: 'Saved Untitled.gp' });
    expect(errors).toEqual([]);
  });

  // Drawn before its save and play checks, a score they refuse gives way to the document it
  // replaced: its notes, unsaved changes, undo steps, name, and the score on screen.
  it.skipIf(!existsSync(damagedDir))('a damaged file opened after a good score leaves that score the document', async () => {
    const { page, errors } = await openEditor();
    const boxes: string[] = [];
    page.on('dialog', (d: Dialog) => {
      boxes.push(`${d.type()}: ${d.message()}`);
      // Cancel at the save question discards the changes
      void (d.type() === 'alert' ? d.accept() : d.dismiss());
    });
    await newWithNotes(page);
    const undoSteps = () => page.evaluate(() => (window as any).__quillmere_test.editor.history.undoStack.length as number);
    const steps = await undoSteps();
    for (const [file, why] of [
      ['r11-gp7-writer-typeerror-find.gp', 'cannot be saved'],
      ['r14-musicxml-midi-export-unknown-variant.xml', 'cannot be played'],
    ]) {
      const chooser = page.waitForEvent('filechooser');
      await page.keyboard.press('Control+KeyO');
      await (await chooser).setFiles(join(damagedDir, file));
      await expect.poll(() => boxes.filter((b) => b.startsWith('alert'))).toHaveLength(file.startsWith('r11') ? 1 : 2);
      expect(boxes[boxes.length - 1]).toContain(`alert: Cannot open ${file}: the file is damaged: the score it holds ${why}`);
      expect(await documentState(page)).toMatchObject({ frets: [[3], [5]], dirty: true, fileName: 'Untitled', recent: [] });
      expect(await undoSteps()).toBe(steps);
    }
    // the score on screen is the document again: a key types into it
    await page.keyboard.press('ArrowLeft');
    await page.keyboard.press('Digit7');
    await expect.poll(async () => (await documentState(page)).frets).toEqual([[7], [5]]);
    expect(await undoSteps()).toBe(steps + 1);
    expect(errors).toEqual([]);
  });

  it('asks before a page with unsaved changes is left, and Cancel keeps everything', async () => {
    const { page } = await openEditor();
    await newWithNotes(page);
    const asked: string[] = [];
    page.on('dialog', (d: Dialog) => {
      asked.push(d.type());
      void d.dismiss();
    });
    await page.close({ runBeforeUnload: true });
    await expect.poll(() => asked).toEqual(['beforeunload']);
    expect(page.isClosed()).toBe(false);
    expect(await documentState(page)).toMatchObject({ frets: [[3], [5]], dirty: true });
    await page.context().close();
  });

  it('offers unsaved changes back after a reload: Restore brings them, Discard removes them', async () => {
    const { page } = await openEditor();
    const questions: string[] = [];
    let restore = true;
    page.on('dialog', (d: Dialog) => {
      if (d.type() === 'beforeunload') return void d.accept();
      questions.push(d.message());
      void (restore ? d.accept() : d.dismiss());
    });
    await newWithNotes(page);
    await expect.poll(async () => (await documentState(page)).marker).not.toBeNull();
    // a snapshot may have come between the two frets: the reload waits for one holding both
    await expect
      .poll(async () => {
        const { data } = await documentState(page);
        return data && fretsInGp7(Buffer.from(data, 'base64'));
      })
      .toEqual([[3], [5]]);

    await page.reload();
    await expect.poll(async () => (await documentState(page)).message).toBe('Unsaved changes restored. Save them to keep them.');
    expect(questions).toEqual([
      'Quillmere was closed with unsaved changes to “Untitled” (saved less than a minute ago). Restore them?',
    ]);
    expect(await documentState(page)).toMatchObject({ frets: [[3], [5]], dirty: true, fileName: 'Untitled' });

    await expect.poll(async () => (await documentState(page)).marker).not.toBeNull();
    restore = false;
    await page.reload();
    await expect.poll(() => questions.length).toBe(2);
    await expect.poll(async () => (await documentState(page)).marker).toBeNull();
    expect(await documentState(page)).toMatchObject({ frets: [[]], dirty: false, data: null });

    await page.reload();
    await page.waitForTimeout(RECOVERY_MS * 3);
    expect(questions).toHaveLength(2);
  });
});
