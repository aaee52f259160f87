// The instrument panel in a real browser: frets, keys and drum pads write notes at the cursor (read
// back from the score), the highlight classes follow the cursor, the display mode, the scale and
// the player, and the left-handed fretboard is a mirror image. Screenshots of the three bodies are
// written as artifacts.
import * as alphaTab from '@coderline/alphatab';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { engineSettings } from '../../../document/engine';
import { quickScore } from '../../../document/factories';
import { insertBars, relinkScore } from '../../../document/model';
import { setBeats } from '../../../document/testkit';
import { browserUnavailable, startHarness, type PageHarness } from '../../../frame/e2e/pageHarness';
import { editorQuery, openEditor, openScore } from '../../e2e/scorePage';

const unavailable = browserUnavailable();
if (unavailable) console.warn(`browser suite skipped: ${unavailable}`);

// Guitar, bass and drums, eight bars. The guitar's first bar holds four quarters: F#4 (string 5 at
// fret 7) with the open high E4, then C4 (string 5 at fret 1), a rest and the open D3; every other
// bar a whole open E2.
function fixtureBytes(): Uint8Array {
  const score = quickScore('band');
  insertBars(score, 4, 4);
  setBeats(score, 0, 0, ['4 7s5 0s6', '4 1s5', '4', '4 0s3']);
  for (let bar = 1; bar < 8; bar++) setBeats(score, 0, bar, ['1 0s1']);
  relinkScore(score);
  return new alphaTab.exporter.Gp7Exporter().export(score, engineSettings);
}

type TestWindow = { __quillmere_test: any };
const wait = { timeout: 20_000 };

describe.skipIf(unavailable !== null)('the instrument panel in a browser', () => {
  let harness: PageHarness;
  let page: Page;
  let errors: string[];
  const fixture = fixtureBytes();

  /** Runs a body with the test hook as `t`, and waits for the next frame so the panel has drawn. */
  const hook = <T>(body: string): Promise<T> =>
    page.evaluate(
      `(async () => { const t = window.__quillmere_test; const r = (() => { ${body} })();
        await new Promise((done) => requestAnimationFrame(() => done())); return r; })()`,
    ) as Promise<T>;
  const setView = (view: object) => hook(`t.uiStore.getState().setView(${JSON.stringify(view)})`);
  const goto = (track: number, bar: number, beat: number, string: number) =>
    hook(`t.editor.setCursor({ track: ${track}, bar: ${bar}, beat: ${beat}, string: ${string} })`);
  /** The notes of a beat as "string:fret", and the cursor. */
  const notesAt = (track: number, bar: number, beat: number) =>
    hook<string[]>(
      `const b = t.editor.score.tracks[${track}].staves[0].bars[${bar}].voices[0].beats[${beat}];
       return b ? b.notes.map((n) => n.string + ':' + n.fret).sort() : null;`,
    );
  const cursor = () => hook<{ track: number; bar: number; beat: number; string: number }>('return { ...t.editor.cursor }');
  /** The fretboard cell of a string (counted from the top row, 1-based) and fret. */
  const cell = (row: number, fret: number) => page.locator(`.fretboard .fb-string:nth-child(${row + 1}) .fb-cell:nth-child(${fret + 1})`);
  const classesOf = (selector: string) =>
    page.$$eval(selector, (els) => els.map((e) => `${e.closest('[data-pitch]')?.getAttribute('data-pitch') ?? ''} ${e.className}`.trim()));

  beforeAll(async () => {
    harness = await startHarness();
    ({ page, errors } = await harness.newPage());
    await openEditor(page, harness.url(editorQuery));
  });
  afterAll(async () => harness?.close());

  beforeEach(async () => {
    await hook(`t.uiStore.getState().openDialog(null); t.uiStore.getState().setPlayer({ playEdited: false })`);
    await setView({ instrument: 'fretboard', showMode: 'beat', naming: 'beat', scaleLabel: 'name', leftHanded: false, scale: null });
    await openScore(page, 'panel.gp', fixture);
  });

  it('a click on a fret toggles that note at the cursor; a right click adds and steps on', async () => {
    await page.waitForSelector('.instrument .fretboard', wait);
    expect(await page.locator('.fretboard .fb-string').count()).toBe(6);
    await goto(0, 0, 0, 1);
    // the cursor beat's notes are lit, named, on their strings
    expect(await cell(1, 0).locator('.dot').getAttribute('class')).toBe('dot beat');
    expect(await cell(2, 7).locator('.dot').innerText()).toBe('F#');

    await cell(1, 5).hover();
    expect(await page.locator('.inst-hover').innerText()).toBe('String 1 · fret 5 · A4');
    await cell(1, 5).click();
    expect(await notesAt(0, 0, 0)).toEqual(['5:7', '6:5']);
    expect((await cursor()).string).toBe(6);
    expect(await cell(1, 5).locator('.dot').innerText()).toBe('A');
    expect(await page.locator('.fb-string:nth-child(2) .fb-cell.cur-string').count()).toBe(25);

    await cell(1, 5).click(); // the same fret again takes it away
    expect(await notesAt(0, 0, 0)).toEqual(['5:7']);
    await cell(4, 2).click(); // a string without a note gets one
    expect(await notesAt(0, 0, 0)).toEqual(['3:2', '5:7']);

    // one undo step per press
    await page.keyboard.press('Control+KeyZ');
    expect(await notesAt(0, 0, 0)).toEqual(['5:7']);

    await goto(0, 0, 2, 1);
    await cell(6, 3).click({ button: 'right' });
    expect(await notesAt(0, 0, 2)).toEqual(['1:3']);
    expect(await cursor()).toMatchObject({ bar: 0, beat: 3 });
    await harness.screenshot(page, 'instrument-fretboard');
    expect(errors).toEqual([]);
  });

  it('left-handed mode mirrors the fretboard, its numbers and inlays with it', async () => {
    await page.waitForSelector('.instrument .fretboard', wait);
    const x = async (selector: string) => (await page.locator(selector).boundingBox())!.x;
    const twelve = '.fretboard > .fb-row:first-child > span:nth-child(13)';
    const twelveInlay = '.fretboard > .fb-row:last-child > span:nth-child(13)';
    const nut = '.fb-string:nth-child(2) .fb-cell:nth-child(1)';
    const fret12 = '.fb-string:nth-child(2) .fb-cell:nth-child(13)';
    expect(await x(nut)).toBeLessThan(await x(fret12));
    expect(await x(twelve)).toBeCloseTo(await x(fret12), 0);

    await page.getByRole('button', { name: 'Left-handed' }).click();
    await page.waitForSelector('.fretboard.left', wait);
    expect(await hook('return t.uiStore.getState().view.leftHanded')).toBe(true);
    expect(await page.getByRole('button', { name: 'Left-handed' }).getAttribute('class')).toBe('tb on');
    expect(await x(nut)).toBeGreaterThan(await x(fret12));
    expect(await x(twelve)).toBeCloseTo(await x(fret12), 0);
    expect(await x(twelveInlay)).toBeCloseTo(await x(fret12), 0);
    expect(await page.locator(twelve).innerText()).toBe('12');
    await harness.screenshot(page, 'instrument-fretboard-left-handed');
  });

  it('the keyboard places a pitch on the free string nearest the hand, and takes it away again', async () => {
    await setView({ instrument: 'keyboard' });
    await page.waitForSelector('.instrument .keyboard', wait);
    expect(await page.locator('.key.white').count()).toBe(43);
    expect(await page.locator('.key.black').count()).toBe(30);
    await goto(0, 0, 0, 1);
    expect(await classesOf('.key.beat')).toEqual(['64 key white beat', '66 key black beat']);
    expect(await page.locator('[data-pitch="60"]').innerText()).toBe('C4');

    // the hand is at fret 7 (string 6 is open): D4 goes to string 4 fret 7, not string 3 fret 12
    await page.locator('[data-pitch="62"]').click();
    expect(await notesAt(0, 0, 0)).toEqual(['4:7', '5:7', '6:0']);
    expect((await cursor()).string).toBe(4);
    expect(await page.locator('[data-pitch="62"]').getAttribute('class')).toBe('key white beat');
    await page.locator('[data-pitch="62"]').hover();
    expect(await page.locator('.inst-hover').innerText()).toBe('D4');

    await page.locator('[data-pitch="62"]').click();
    expect(await notesAt(0, 0, 0)).toEqual(['5:7', '6:0']);
    expect((await cursor()).string).toBe(4);
    await harness.screenshot(page, 'instrument-keyboard');
    expect(errors).toEqual([]);
  });

  it('the drum map leads to the drum track, where a pad toggles its drum with its articulation', async () => {
    await setView({ instrument: 'drums' });
    await page.waitForSelector('.instrument .inst-empty', wait);
    expect(await page.locator('.inst-empty').innerText()).toContain('The drum map writes on a drum track.');
    await page.getByRole('button', { name: 'Go to Drums' }).click();
    await page.waitForSelector('.drum-map', wait);
    expect((await cursor()).track).toBe(2);
    expect(await page.locator('.drum-pad').count()).toBe(47);
    // the head keeps the display mode but no note names or scales
    expect(await page.locator('.inst-head select').count()).toBe(1);

    await goto(2, 0, 0, 6);
    const snare = page.locator('.drum-pad', { hasText: 'Acoustic Snare' });
    await snare.hover();
    expect(await page.locator('.inst-hover').innerText()).toBe('38 · Acoustic Snare');
    await snare.click();
    const drum = () =>
      hook<{ fret: number; articulation: number; known: boolean }[]>(
        `const track = t.editor.score.tracks[2];
         return track.staves[0].bars[0].voices[0].beats[0].notes.map((n) => ({ fret: n.fret, articulation: n.percussionArticulation,
           known: n.percussionArticulation >= 0 && n.percussionArticulation < track.percussionArticulations.length }));`,
      );
    expect(await drum()).toEqual([{ fret: 38, articulation: expect.any(Number), known: true }]);
    expect(await snare.getAttribute('class')).toBe('drum-pad beat');
    await harness.screenshot(page, 'instrument-drum-map');
    await snare.click();
    expect(await drum()).toEqual([]);
    expect(await snare.getAttribute('class')).toBe('drum-pad');
    expect(errors).toEqual([]);
  });

  it('lights the next beat, the bar, and the scale chosen in the Scales dialog with their classes', async () => {
    await goto(0, 0, 1, 1);
    await setView({ showMode: 'next' });
    expect(await classesOf('.fretboard .dot')).toEqual(['dot beat']); // the next beat is empty
    await setView({ showMode: 'bar' });
    expect(await page.locator('.dot.extra').count()).toBe(3);
    expect(await page.locator('.dot.beat').count()).toBe(1);

    await page.getByRole('button', { name: 'Scales…' }).click();
    await page.waitForSelector('.modal', wait);
    expect(await page.locator('.modal h2').innerText()).toBe('Scales');
    expect(await page.locator('.scale-note b').allInnerTexts()).toEqual(['C', 'D', 'E', 'F', 'G', 'A', 'B']);
    expect(await page.locator('.scale-note span').allInnerTexts()).toEqual(['1', '2', '3', '4', '5', '6', '7']);
    expect(await page.locator('.modal .hint').innerText()).toBe('Steps in semitones: 2 2 1 2 2 2 1');
    await page.getByLabel('Tonality').selectOption({ label: 'A' });
    await page.getByLabel('Scale', { exact: true }).selectOption('Blues Major Scale');
    await page.getByTitle('Next scale').click();
    expect(await page.getByLabel('Scale', { exact: true }).inputValue()).toBe('Minor Scale');
    await page.getByRole('button', { name: 'Show on the fretboard / keyboard' }).click();
    await page.waitForSelector('.dot.scale', wait);
    expect(await hook('return t.uiStore.getState().view.scale')).toEqual({ root: 9, name: 'Minor Scale' });
    // A minor on the top string: A at fret 5 is the root, C at fret 8 a scale note; the beat stays lit
    expect(await cell(1, 5).locator('.dot').getAttribute('class')).toBe('dot scale root');
    expect(await cell(1, 8).locator('.dot').getAttribute('class')).toBe('dot scale');
    expect(await cell(1, 6).locator('.dot').count()).toBe(0);
    expect(await cell(2, 1).locator('.dot').getAttribute('class')).toBe('dot beat');
    expect(await page.locator('.scale-switch').count()).toBe(1);

    await setView({ instrument: 'keyboard' });
    expect(await page.locator('[data-pitch="57"]').getAttribute('class')).toBe('key white scale root');
    expect(await page.locator('[data-pitch="58"]').getAttribute('class')).toBe('key black');
    expect(await page.locator('[data-pitch="57"]').innerText()).toBe('A');

    // the switch steps the scale; clearing it leaves the beat alone
    await page.getByTitle('Previous scale').click();
    expect(await hook('return t.uiStore.getState().view.scale')).toEqual({ root: 9, name: 'Blues Major Scale' });
    await page.getByRole('button', { name: 'Clear scale', exact: true }).click();
    expect(await page.locator('.key.scale').count()).toBe(0);
    expect(await page.locator('.scale-switch').count()).toBe(0);
    expect(errors).toEqual([]);
  });

  it('the Scales dialog finds scales in a range of bars and clears the scale display', async () => {
    await setView({ instrument: 'drums', scale: { root: 2, name: 'Minor Scale' }, showMode: 'bar' });
    await hook(`t.uiStore.getState().openDialog('scales')`);
    await page.waitForSelector('.modal', wait);
    expect(await page.evaluate(() => document.activeElement?.closest('.field')?.querySelector('span')?.textContent)).toBe('Tonality');
    expect(await page.getByLabel('Tonality').inputValue()).toBe('2');
    await page.getByLabel('From bar').fill('8');
    await page.getByLabel('To bar').fill('2');
    await page.getByRole('button', { name: 'Find!' }).click();
    const entries = page.locator('.list.found .list-item');
    expect(await entries.count()).toBe(40);
    await entries.nth(3).click();
    expect(await page.locator('.list.found .sel').count()).toBe(1);
    expect(await entries.nth(3).getAttribute('class')).toBe('list-item sel');
    const chosen = (await entries.nth(3).innerText()).replace(/ \[\d+\]$/, '');
    await page.getByRole('button', { name: 'Show on the fretboard / keyboard' }).click();
    const view = await hook<{ instrument: string; showMode: string; scale: { root: number; name: string } }>('return t.uiStore.getState().view');
    expect(view.instrument).toBe('drums'); // an open drum map stays
    expect(view.showMode).toBe('scale');
    expect(chosen).toBe(`${['C', 'C#', 'D', 'D#', 'E', 'F', 'F#', 'G', 'G#', 'A', 'A#', 'B'][view.scale.root]} ${view.scale.name}`);

    await hook(`t.uiStore.getState().setView({ instrument: 'none', showMode: 'beat' }); t.uiStore.getState().openDialog('scales')`);
    await page.waitForSelector('.modal', wait);
    await page.getByRole('button', { name: 'Clear scale display' }).click();
    const cleared = await hook<{ instrument: string; showMode: string; scale: unknown }>('return t.uiStore.getState().view');
    expect(cleared).toMatchObject({ instrument: 'none', showMode: 'beat', scale: null });
    expect(await hook('return t.uiStore.getState().dialog')).toBeNull();

    // OK with no panel open opens the fretboard; Enter in a bar field confirms as OK does
    await hook(`t.uiStore.getState().openDialog('scales')`);
    await page.waitForSelector('.modal', wait);
    await page.getByLabel('To bar').press('Enter');
    expect(await hook('return t.uiStore.getState().view')).toMatchObject({ instrument: 'fretboard', scale: { root: 0, name: 'Major Scale' } });
    expect(errors).toEqual([]);
  });

  it('the head steps, switches and closes without keeping the keys from the score', async () => {
    await page.waitForSelector('.instrument .fretboard', wait);
    await goto(0, 0, 0, 1);
    const focused = () => page.evaluate(() => document.activeElement?.tagName);
    await page.getByTitle('Next beat').click();
    expect((await cursor()).beat).toBe(1);
    await page.getByTitle('Previous beat').click();
    expect((await cursor()).beat).toBe(0);
    expect(await focused()).toBe('BODY');

    // a choice in a select hands the keys back to the score; so does Escape
    await page.getByTitle('Display mode').selectOption({ label: 'Show [Beat] + [Next Beat]' });
    expect(await hook('return t.uiStore.getState().view.showMode')).toBe('next');
    expect(await focused()).toBe('BODY');
    await page.keyboard.press('ArrowRight');
    expect((await cursor()).beat).toBe(1);
    await page.getByTitle('Note names').focus();
    await page.keyboard.press('Escape');
    expect(await focused()).toBe('BODY');

    // the hover line empties when the pointer leaves the panel
    await cell(3, 4).hover();
    expect(await page.locator('.inst-hover').innerText()).toBe('String 3 · fret 4 · B3');
    await page.mouse.move(600, 100);
    await expect.poll(() => page.locator('.inst-hover').innerText(), wait).toBe('');

    await page.getByRole('button', { name: 'Keyboard', exact: true }).click();
    await page.waitForSelector('.instrument .keyboard', wait);
    expect(await page.getByRole('button', { name: 'Keyboard', exact: true }).getAttribute('class')).toBe('tb on');
    expect(await page.getByTitle('Left-handed fretboard').count()).toBe(0);
    await page.getByTitle('Close').click();
    await page.waitForSelector('.instrument', { state: 'detached', ...wait });
    await hook("t.runCommand('view.drums')");
    await page.waitForSelector('.instrument .inst-empty', wait);
    await hook("t.runCommand('view.drums')");
    await page.waitForSelector('.instrument', { state: 'detached', ...wait });
    expect(errors).toEqual([]);
  });

  it('lights the playing beat during playback and the cursor beat after it; the Scales dialog sounds its notes', async () => {
    await page.waitForFunction(() => (window as unknown as TestWindow).__quillmere_test.uiStore.getState().player.ready, null, {
      timeout: 60_000,
    });
    await goto(0, 1, 0, 1);
    await page.keyboard.press('Space');
    await page.waitForSelector('.fretboard .dot.play', wait);
    expect(await page.locator('.fretboard .dot.beat').count()).toBe(0);
    await page.keyboard.press('Space');
    await page.waitForSelector('.fretboard .dot.play', { state: 'detached', ...wait });
    await page.waitForSelector('.fretboard .dot.beat', wait);

    // the Scales dialog's note buttons sound A# major upwards from A#4
    await hook(`const api = t.playerApi(); window.__heard = [];
      api.playNote = (note) => window.__heard.push(note.fret); t.uiStore.getState().openDialog('scales')`);
    await page.waitForSelector('.modal', wait);
    await page.getByLabel('Tonality').selectOption({ label: 'A#' });
    expect(await page.locator('.scale-note b').allInnerTexts()).toEqual(['A#', 'C', 'D', 'D#', 'F', 'G', 'A']);
    for (const note of await page.getByTitle('Listen').all()) await note.click();
    expect(await page.evaluate(() => (window as unknown as { __heard: number[] }).__heard)).toEqual([70, 72, 74, 75, 77, 79, 81]);
    expect(errors).toEqual([]);
  });
});
