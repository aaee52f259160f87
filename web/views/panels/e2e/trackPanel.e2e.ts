// The track panel in a real browser: the bar overview's fill states and markers, clicks that move
// the cursor, the mixer reaching the player, and the track name opening its properties. The
// fixture has eight 4/4 bars on a guitar, a bass and an unnamed drum track.
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import * as alphaTab from '@coderline/alphatab';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { engineSettings } from '../../../document/engine';
import { relinkScore } from '../../../document/model';
import { addTrackAt } from '../../../document/ops/tracks';
import { at, corpusDir, perform, scoreOf, setBeats } from '../../../document/testkit';
import { browserUnavailable, startHarness, type PageHarness } from '../../../frame/e2e/pageHarness';
import { editorQuery, openEditor, openScore } from '../../e2e/scorePage';

const unavailable = browserUnavailable();
if (unavailable) console.warn(`browser suite skipped: ${unavailable}`);
const song = join(corpusDir, 'conversion/full-song.gp5');
const corpusMissing = !existsSync(song);
if (corpusMissing) console.warn(`full-song check skipped: no ${song} (set QUILLMERE_CORPUS)`);

// guitar: full, rests too short, rests filling the bar, empty, a note too short, too long, empty, empty
const guitarBars = [['1 0s1'], ['2'], ['2', '2'], ['_'], ['4 3s2'], ['1 0s1', '4 2s1'], ['_'], ['_']];

function fixtureBytes(): Uint8Array {
  const score = scoreOf(guitarBars);
  score.tracks[0].name = 'Guitar';
  perform(score, at(0, 0), addTrackAt({ name: 'Bass', tuning: [43, 38, 33, 28], program: 33 }, 1));
  perform(score, at(0, 0), addTrackAt({ name: '', percussion: true }, 2));
  for (let i = 0; i < 8; i++) setBeats(score, 1, i, [`1 ${i}s1`]);
  const verse = new alphaTab.model.Section();
  verse.text = 'Verse';
  score.masterBars[2].section = verse;
  const letter = new alphaTab.model.Section();
  letter.marker = 'B';
  score.masterBars[5].section = letter;
  relinkScore(score);
  return new alphaTab.exporter.Gp7Exporter().export(score, engineSettings);
}

type TestWindow = { __quillmere_test: any; __mix: string[]; __midiLoaded: number };
const hook = <T,>(page: Page, body: string): Promise<T> =>
  page.evaluate(`(() => { const t = window.__quillmere_test; ${body} })()`) as Promise<T>;

const cursor = (page: Page) => hook<{ track: number; bar: number; beat: number; string: number }>(page, 'return { ...t.editor.cursor };');
const classesOf = (page: Page, selector: string) =>
  page.locator(selector).evaluateAll((els) => els.map((e) => e.className));
const cell = (page: Page, track: number, bar: number) =>
  page.locator(`.global-row:nth-of-type(${track + 2}) .g-cell`).nth(bar);

/** Counts the player's finished MIDI loads; every load first resets the player's mix. */
async function countMidiLoads(page: Page): Promise<void> {
  await page.evaluate(() => {
    const w = window as unknown as TestWindow;
    w.__midiLoaded = 0;
    w.__quillmere_test.playerApi().midiLoaded.on(() => w.__midiLoaded++);
  });
}
const midiLoads = (page: Page): Promise<number> => page.evaluate(() => (window as unknown as TestWindow).__midiLoaded);

/** Records what the mixer hands the player, as "call track value". */
async function watchMixer(page: Page): Promise<void> {
  await page.evaluate(() => {
    const w = window as unknown as TestWindow;
    w.__mix = [];
    const api = w.__quillmere_test.playerApi();
    for (const name of ['changeTrackMute', 'changeTrackSolo', 'changeTrackVolume', 'loadMidiForScore']) {
      const real = api[name].bind(api);
      api[name] = (...args: any[]) => {
        const [tracks, value] = args;
        w.__mix.push(tracks ? `${name} ${tracks.map((t: any) => t.index).join()} ${value}` : name);
        return real(...args);
      };
    }
  });
}
const mixCalls = (page: Page): Promise<string[]> => page.evaluate(() => (window as unknown as TestWindow).__mix.splice(0));

describe.skipIf(unavailable !== null)('the track panel in a browser', () => {
  let harness: PageHarness;
  let page: Page;
  let errors: string[];
  const fixture = fixtureBytes();
  const wait = { timeout: 20_000 };

  beforeAll(async () => {
    harness = await startHarness();
    ({ page, errors } = await harness.newPage());
    await openEditor(page, harness.url(editorQuery));
    await hook(page, 't.uiStore.getState().setPlayer({ playEdited: false });');
    await countMidiLoads(page);
  });
  afterAll(async () => harness?.close());

  beforeEach(async () => {
    await hook(page, 't.uiStore.getState().openDialog(null); t.uiStore.getState().setMenu(null); window.__midiLoaded = 0;');
    await openScore(page, 'panel.gp', fixture);
    await page.waitForSelector('.mix-row:nth-of-type(4)');
  });

  it('lists the tracks and shows each bar\'s fill state, the markers and the cursor', async () => {
    expect(await page.locator('.mix-row .c-name').allInnerTexts()).toEqual(['Guitar', 'Bass', 'Track 3']);
    expect(await page.locator('.mix-row .c-name').evaluateAll((els) => els.map((e) => e.getAttribute('title')))).toEqual([
      'Guitar',
      'Bass',
      null,
    ]);
    expect(await page.locator('.mix-row .c-ins').evaluateAll((els) => els.map((e) => `${e.tagName} ${e.className}`))).toEqual([
      'SELECT c-ins',
      'SELECT c-ins',
      'SPAN c-ins muted',
    ]);
    expect(await page.locator('.mix-row:nth-of-type(3) select.c-ins').inputValue()).toBe('33');
    expect(await page.locator('.mix-row:nth-of-type(3) select.c-ins option:checked').innerText()).toBe('034 Fingered Bass');
    expect(await page.locator('.mix-row .c-pan').first().getAttribute('title')).toBe('Pan 0');

    const guitar = await classesOf(page, '.global-row:nth-of-type(2) .g-cell');
    expect(guitar).toEqual([
      'g-cell full cur',
      'g-cell short',
      'g-cell empty',
      'g-cell empty',
      'g-cell short',
      'g-cell over',
      'g-cell empty',
      'g-cell empty',
    ]);
    expect(await cell(page, 0, 1).getAttribute('title')).toBe('Track 1, bar 2 - too short');
    expect(await cell(page, 0, 5).getAttribute('title')).toBe('Track 1, bar 6 - too long');
    // the bass cell under the cursor's bar is tinted as the cursor's column
    expect(await classesOf(page, '.global-row:nth-of-type(3) .g-cell')).toEqual(['g-cell full col', ...Array(7).fill('g-cell full')]);
    // a filled cell carries its track's colour; an empty one none
    expect(await cell(page, 0, 0).evaluate((e) => (e as HTMLElement).style.getPropertyValue('--tc'))).not.toBe('');
    expect(await cell(page, 0, 3).evaluate((e) => (e as HTMLElement).style.getPropertyValue('--tc'))).toBe('');
    expect(await classesOf(page, '.global-head .g-num')).toEqual(['g-num cur', ...Array(7).fill('g-num')]);
    // a bar with a sync point of the backing recording
    await hook(page, 't.editor.score.masterBars[3].syncPoints = [{}]; t.editor.setCursor(t.editor.cursor);');
    await expect.poll(() => page.locator('.g-num').nth(3).getAttribute('class'), wait).toBe('g-num sync');

    const markers = page.locator('.g-marker');
    expect(await markers.allInnerTexts()).toEqual(['Verse', 'B']);
    expect(await markers.evaluateAll((els) => els.map((e) => e.getAttribute('title')))).toEqual(['Verse (bar 3)', 'B (bar 6)']);
    const width = await page.locator('.g-num').first().evaluate((e) => e.getBoundingClientRect().width);
    const head = await page.locator('.global-head').evaluate((e) => e.getBoundingClientRect().left);
    const boxes = await markers.evaluateAll((els) => els.map((e) => e.getBoundingClientRect()).map((r) => [r.left, r.width]));
    // Verse spans bars 3 to 5, B from bar 6 to the end
    expect(boxes.map(([left, w]) => [Math.round((left - head) / width), Math.round(w / width)])).toEqual([[2, 3], [5, 3]]);
    await harness.screenshot(page, 'track-panel-fixture');
    expect(errors).toEqual([]);
  });

  it('moves the cursor from cells, bar numbers, markers and rows, and opens the context menu on a cell', async () => {
    await cell(page, 1, 4).click();
    expect(await cursor(page)).toEqual({ track: 1, bar: 4, beat: 0, string: 4 });
    expect(await cell(page, 1, 4).getAttribute('class')).toBe('g-cell full cur');
    expect(await cell(page, 0, 4).getAttribute('class')).toBe('g-cell short col');
    expect(await page.locator('.mix-row.active .c-name').innerText()).toBe('Bass');

    // a cell of the cursor's own track keeps the string
    await hook(page, 't.editor.setCursor({ track: 1, bar: 4, beat: 0, string: 2 });');
    await cell(page, 1, 6).click();
    expect(await cursor(page)).toEqual({ track: 1, bar: 6, beat: 0, string: 2 });

    await page.locator('.g-num').nth(1).click();
    expect(await cursor(page)).toMatchObject({ track: 1, bar: 1, beat: 0 });
    await page.locator('.g-marker', { hasText: 'B' }).click();
    expect(await cursor(page)).toMatchObject({ track: 1, bar: 5 });
    await page.locator('.mix-row .c-num').first().click();
    expect(await cursor(page)).toMatchObject({ track: 0, bar: 5 });

    await cell(page, 2, 3).click({ button: 'right' });
    expect(await cursor(page)).toEqual({ track: 2, bar: 3, beat: 0, string: 6 });
    const box = (await cell(page, 2, 3).boundingBox())!;
    const menu = await hook<{ x: number; y: number } | null>(page, 'return t.uiStore.getState().menu;');
    // at the pointer, which clicks the cell's middle
    expect(Math.abs(menu!.x - (box.x + box.width / 2))).toBeLessThanOrEqual(1);
    expect(Math.abs(menu!.y - (box.y + box.height / 2))).toBeLessThanOrEqual(1);
    expect(errors).toEqual([]);
  });

  it('hands mute, solo, volume and pan to the player without moving the cursor, and makes the MIDI once for a run of pan values', async () => {
    await page.waitForFunction(() => (window as unknown as TestWindow).__quillmere_test.uiStore.getState().player.ready, null, {
      timeout: 60_000,
    });
    // the opened score's own MIDI is in, so nothing but the mixer talks to the player from here
    await expect.poll(() => midiLoads(page), { timeout: 60_000 }).toBeGreaterThan(0);
    await watchMixer(page);
    const bass = page.locator('.mix-row:nth-of-type(3)');

    await bass.locator('button', { hasText: 'M' }).click();
    await bass.locator('button', { hasText: 'S' }).click();
    expect(await bass.locator('.toggle').evaluateAll((els) => els.map((e) => e.className))).toEqual([
      'c-ms toggle on mute',
      'c-ms toggle on solo',
    ]);
    expect(await mixCalls(page)).toEqual(['changeTrackMute 1 true', 'changeTrackSolo 1 true']);
    await bass.locator('button', { hasText: 'M' }).click();
    expect(await mixCalls(page)).toEqual(['changeTrackMute 1 false']);
    expect(await cursor(page)).toMatchObject({ track: 0 });
    // a switch keeps no focus: the editor's keys act as before
    expect(await page.evaluate(() => document.activeElement?.tagName)).toBe('BODY');

    // dragging the volume from its middle to its left end: every value on the way reaches the player
    const volume = bass.locator('.c-vol');
    const v = (await volume.boundingBox())!;
    await page.mouse.move(v.x + v.width / 2, v.y + v.height / 2);
    await page.mouse.down();
    for (let i = 1; i <= 8; i++) await page.mouse.move(v.x + v.width / 2 - (i * v.width) / 16, v.y + v.height / 2);
    await page.mouse.move(v.x - 20, v.y + v.height / 2);
    await page.mouse.up();
    const volumes = (await mixCalls(page)).map((c) => c.split(' '));
    expect(volumes.every(([name, track]) => name === 'changeTrackVolume' && track === '1')).toBe(true);
    expect(volumes.length).toBeGreaterThan(3);
    expect(Number(volumes.at(-1)![2])).toBe(0);
    expect(await volume.getAttribute('title')).toBe('Volume 0');
    expect(await cursor(page)).toMatchObject({ track: 0 });

    // the keys then change the slider, not the score
    await page.keyboard.press('ArrowRight');
    expect(await hook(page, 'return t.editor.score.tracks[1].playbackInfo.volume;')).toBe(1);
    expect(await cursor(page)).toMatchObject({ track: 0, bar: 0, beat: 0 });
    await mixCalls(page);

    // a run of pan values as a drag gives them, each applied at once
    const seen = await page.locator('.mix-row:nth-of-type(3) .c-pan').evaluate((el) => {
      const input = el as HTMLInputElement;
      const t = (window as unknown as TestWindow).__quillmere_test;
      const applied: number[] = [];
      for (const value of [9, 10, 11, 12, 13, 14]) {
        input.value = String(value);
        input.dispatchEvent(new Event('input', { bubbles: true }));
        applied.push(t.editor.score.tracks[1].playbackInfo.balance);
      }
      return applied;
    });
    expect(seen).toEqual([9, 10, 11, 12, 13, 14]);
    const loaded = await midiLoads(page);
    await expect.poll(() => midiLoads(page), wait).toBeGreaterThan(loaded);
    expect((await mixCalls(page)).filter((c) => c === 'loadMidiForScore')).toEqual(['loadMidiForScore']);
    expect(await page.locator('.mix-row:nth-of-type(3) .c-pan').getAttribute('title')).toBe('Pan 6');

    // the instrument list
    await bass.locator('select.c-ins').selectOption('34');
    expect(await hook(page, 'return t.editor.score.tracks[1].playbackInfo.program;')).toBe(34);
    expect(await hook(page, 'return t.editor.dirty;')).toBe(true);
    expect(errors).toEqual([]);
  });

  it('lies under a splitter that drags the height of the bottom area', async () => {
    const before = await hook<number>(page, 'return t.uiStore.getState().view.mixHeight;');
    const bar = (await page.locator('.splitter').boundingBox())!;
    expect(bar.height).toBe(5);
    expect(await page.locator('.splitter').evaluate((e) => getComputedStyle(e).cursor)).toBe('row-resize');
    await page.mouse.move(bar.x + 200, bar.y + 2);
    await page.mouse.down();
    await page.mouse.move(bar.x + 200, bar.y - 48);
    await page.mouse.move(bar.x + 200, bar.y - 98);
    await page.mouse.up();
    expect(await hook(page, 'return t.uiStore.getState().view.mixHeight;')).toBe(before + 100);
    expect((await page.locator('.bottom').boundingBox())!.height).toBe(before + 100);
    expect((await page.locator('.track-panel').boundingBox())!.height).toBe(before + 100);
    await hook(page, `t.uiStore.getState().setView({ mixHeight: ${before} });`);
  });

  it('opens a track\'s properties on a double click on its name', async () => {
    await page.locator('.mix-row .c-name', { hasText: 'Bass' }).dblclick();
    await page.waitForSelector('.modal-back .modal');
    expect(await page.locator('.modal h2').innerText()).toBe('Track 2 Properties');
    expect(await cursor(page)).toMatchObject({ track: 1 });
    expect(await page.locator('.modal input[type="text"]').first().inputValue()).toBe('Bass');
    // the backdrop covers the panel while the dialog is open
    const mute = (await page.locator('.mix-row .toggle').first().boundingBox())!;
    const covered = await page.evaluate(([x, y]) => !!document.elementFromPoint(x, y)?.closest('.modal-back'), [mute.x + 4, mute.y + 4]);
    expect(covered).toBe(true);
    await page.keyboard.press('Escape');
    expect(await hook(page, 'return t.uiStore.getState().dialog;')).toBeNull();
    expect(errors).toEqual([]);
  });

  it.skipIf(corpusMissing)('shows the eleven tracks of a corpus song, follows the cursor, and jumps with the playing bar', async () => {
    await openScore(page, 'full-song.gp5', new Uint8Array(readFileSync(song)));
    await page.waitForFunction(() => (window as unknown as TestWindow).__quillmere_test.uiStore.getState().player.ready, null, {
      timeout: 60_000,
    });
    expect(await page.locator('.mix-row').count()).toBe(11);
    expect(await page.locator('.g-num').count()).toBe(96);
    await harness.screenshot(page, 'track-panel-full-song');

    // a bar far to the right scrolls into view, a third of the way into the grid
    await hook(page, 't.editor.gotoBar(60);');
    const grid = async () =>
      page.evaluate(() => {
        const panel = document.querySelector('.track-panel')!;
        const mix = document.querySelector('.mix')!.getBoundingClientRect();
        const num = document.querySelectorAll('.g-num')[60].getBoundingClientRect();
        return { left: num.left - mix.right, visible: panel.clientWidth - mix.width };
      });
    await expect.poll(async () => (await grid()).left, wait).toBeLessThan(400);
    const view = await grid();
    expect(view.left).toBeCloseTo(view.visible / 3, -1);
    await harness.screenshot(page, 'track-panel-full-song-bar-61');

    // while playing, a click on a bar number plays on from there
    await hook(page, 't.editor.gotoBar(0);');
    await page.keyboard.press('Space');
    await page.waitForFunction(() => (window as unknown as TestWindow).__quillmere_test.playingBeatsStore.getState().bar !== null, null, wait);
    await page.locator('.g-num').nth(40).click();
    await page.waitForFunction(
      () => ((window as unknown as TestWindow).__quillmere_test.playingBeatsStore.getState().bar ?? 0) >= 40,
      null,
      wait,
    );
    await expect.poll(() => page.locator('.g-num.play').innerText(), wait).toMatch(/^4[1-9]$/);
    expect(await cursor(page)).toMatchObject({ bar: 40 });
    await page.keyboard.press('Space');
    await page.waitForFunction(() => !(window as unknown as TestWindow).__quillmere_test.uiStore.getState().player.playing, null, wait);
    expect(await page.locator('.g-num.play').count()).toBe(0);
    expect(errors).toEqual([]);
  });
});
