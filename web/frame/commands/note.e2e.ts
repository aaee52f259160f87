// A riff typed from the keyboard alone in a real browser, saved, and read back from the file.
import { mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import * as alphaTab from '@coderline/alphatab';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { browserUnavailable, startHarness, type PageHarness } from '../e2e/pageHarness';

const unavailable = browserUnavailable();
if (unavailable) console.warn(`browser suite skipped: ${unavailable}`);

const { model } = alphaTab;

/** A beat as a guitarist reads it: duration, dots, triplet, then each note with its techniques. */
function beatText(beat: alphaTab.model.Beat): string {
  const rhythm = `${beat.duration}${'.'.repeat(beat.dots)}${beat.tupletNumerator === 3 ? 't' : ''}`;
  const notes = beat.notes.map((n) => {
    const marks = [
      n.isPalmMute && 'pm',
      n.isHammerPullOrigin && 'h',
      // the file keeps a bend's start and top, in quarter tones
      n.hasBend && `bend ${n.bendPoints!.map((p) => p.value).join('-')}`,
      n.isTieDestination && 'tie',
    ].filter(Boolean);
    return [`${n.fret}s${n.string}`, ...marks].join(' ');
  });
  return [rhythm, ...notes].join(' | ');
}

/** The first two bars of the file's first track, with their repeat and marker. */
function barsInFile(path: string) {
  const score = alphaTab.importer.ScoreLoader.loadScoreFromBytes(new Uint8Array(readFileSync(path)), new alphaTab.Settings());
  return [0, 1].map((i) => ({
    beats: score.tracks[0].staves[0].bars[i].voices[0].beats.map(beatText),
    repeats: score.masterBars[i].repeatCount,
    marker: score.masterBars[i].section?.text ?? null,
  }));
}

const press = async (page: Page, ...keys: string[]) => {
  for (const key of keys) await page.keyboard.press(key);
};

describe.skipIf(unavailable !== null)('typing a riff in a browser', () => {
  let harness: PageHarness;
  const folder = mkdtempSync(join(tmpdir(), 'quillmere-riff-'));
  beforeAll(async () => {
    harness = await startHarness();
  });
  afterAll(async () => harness?.close());

  it('keeps every note, rhythm and technique typed with the default keys in the saved file', async () => {
    const { page, errors } = await harness.newPage();
    await page.goto(harness.url('?e2e'));
    await page.waitForSelector('#root .app');
    const message = () => page.evaluate(() => (window as any).__quillmere_test.uiStore.getState().message as string);
    await press(page, 'Escape', 'ArrowDown', 'ArrowDown', 'ArrowDown');

    // bar 1: two palm-muted eighths, a hammer-on, a dotted quarter bent a whole tone, a tied eighth
    await press(page, 'Equal', 'Digit5', 'KeyP', 'ArrowRight', 'Digit5', 'KeyP');
    await press(page, 'ArrowRight', 'Digit7', 'KeyH');
    expect(await message()).toBe('A hammer-on / pull-off needs a following note on the same string.');
    await press(page, 'ArrowRight', 'Digit9', 'ArrowLeft', 'KeyH');
    expect(await message()).toBe('');
    await press(page, 'ArrowRight', 'ArrowRight', 'Minus', 'Period', 'Digit7', 'KeyB');
    await press(page, 'ArrowRight', 'Equal', 'Period', 'KeyL');

    // bar 2: a triplet of eighths under a marker, closed by a repeat
    await press(page, 'ArrowRight', 'Slash', 'Digit5', 'ArrowRight', 'Digit7', 'ArrowRight', 'ArrowUp', 'Digit5');
    await press(page, 'Shift+KeyM');
    await page.waitForSelector('.modal-back .modal');
    await page.keyboard.type('Solo');
    await press(page, 'Enter');
    // no chord reaches the repeat close; the Bar menu would open its dialog
    await page.evaluate(() => (window as any).__quillmere_test.uiStore.getState().openDialog('repeatClose'));
    await page.waitForSelector('.modal-back .modal');
    await press(page, 'Enter');
    await expect.poll(() => page.locator('.modal-back').count()).toBe(0);

    const download = page.waitForEvent('download');
    await press(page, 'Control+KeyS');
    const saved = join(folder, 'riff.gp');
    await (await download).saveAs(saved);

    const { Eighth, Quarter } = model.Duration;
    expect(barsInFile(saved)).toEqual([
      {
        beats: [
          `${Eighth} | 5s3 pm`,
          `${Eighth} | 5s3 pm`,
          `${Eighth} | 7s3 h`,
          `${Eighth} | 9s3`,
          `${Quarter}. | 7s3 bend 0-4`,
          `${Eighth} | 7s3 tie`,
        ],
        repeats: 0,
        marker: null,
      },
      {
        beats: [`${Eighth}t | 5s3`, `${Eighth}t | 7s3`, `${Eighth}t | 5s4`],
        repeats: 2,
        marker: 'Solo',
      },
    ]);
    expect(errors).toEqual([]);
  });
});
