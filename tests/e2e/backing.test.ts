// A score file that carries a backing recording, edited and saved in place in the desktop program
// and then opened, edited and saved again: the recording and its sync points stay as they were.
import { copyFileSync, existsSync, mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { Key } from 'webdriverio';
import { openScoreBytes } from '../../web/document/io/formats';
import { corpusDir } from '../../web/document/testkit';
import { Desktop, missingTools, type Browser, waitFor } from './program';

const missing = missingTools();
if (missing) console.warn(`skipping the end-to-end suite: ${missing}`);
const song = join(corpusDir, 'audio', 'syncpoints-testfile.gp');
const corpusMissing = !existsSync(song);
if (corpusMissing) console.warn(`backing track suite skipped: no ${song} (set QUILLMERE_CORPUS)`);

/** The recording and the sync points of a GP7 file, as the engine reads them. */
function recordingOf(bytes: Uint8Array) {
  const score = openScoreBytes('check.gp', bytes);
  const points = score.exportFlatSyncPoints().map((p) => ({ ...p, millisecondOffset: Math.round(p.millisecondOffset) }));
  return { audio: score.backingTrack?.rawAudioFile, points };
}

const statusMessage = (browser: Browser) => browser.execute(() => document.querySelector('.statusbar .message')?.textContent ?? '');

describe.skipIf(missing !== null || corpusMissing)('a backing recording in the desktop program', () => {
  const desktop = new Desktop();
  let path: string;

  beforeAll(async () => {
    await desktop.start();
    mkdirSync(join(desktop.home, 'scores'));
    path = join(desktop.home, 'scores', 'sync.gp');
    copyFileSync(song, path);
  });
  afterAll(() => desktop.stop());

  /** Opens the file, types a fret, saves with Ctrl+S and waits for the new bytes. */
  async function editAndSave(keys: string[]): Promise<Uint8Array> {
    const before = readFileSync(path);
    const { browser } = await desktop.launch([path]);
    // the status line says so once the file is the document and the keys go to it
    await waitFor('the score to open', async () => (await statusMessage(browser)).startsWith('Opened sync.gp') || undefined, 30000);
    for (const key of keys) await browser.keys(key);
    await browser.keys([Key.Ctrl, 's']);
    return waitFor(
      'the save',
      () => {
        const now = readFileSync(path);
        if (now.equals(before)) return undefined;
        try {
          openScoreBytes('check.gp', now);
          return new Uint8Array(now);
        } catch {
          return undefined; // still being written
        }
      },
      30000,
    );
  }

  it('keeps the recording byte for byte, with its sync points, through two saves with Ctrl+S', async () => {
    const original = recordingOf(new Uint8Array(readFileSync(song)));
    expect(original.audio?.length).toBeGreaterThan(700_000);

    const first = recordingOf(await editAndSave(['7']));
    expect(Buffer.compare(first.audio!, original.audio!)).toBe(0);
    expect(first.points).toEqual(original.points);

    const second = recordingOf(await editAndSave([Key.ArrowRight, '5']));
    expect(Buffer.compare(second.audio!, original.audio!)).toBe(0);
    expect(second.points).toEqual(original.points);
  }, 150000);
});
