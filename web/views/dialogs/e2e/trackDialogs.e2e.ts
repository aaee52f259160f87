// Score Information, Track Properties with its tuning editor, and Add a Track in a real browser,
// each checked through the GP7 file the page saves. The fixture is a standard-tuned guitar whose
// first bar holds four beats (written fret s string, string 1 the lowest), and a bass.
import { mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import * as alphaTab from '@coderline/alphatab';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { engineSettings } from '../../../document/engine';
import { relinkScore } from '../../../document/model';
import { addTrackAt } from '../../../document/ops/tracks';
import { at, perform, scoreOf } from '../../../document/testkit';
import { browserUnavailable, startHarness, type PageHarness } from '../../../frame/e2e/pageHarness';

const unavailable = browserUnavailable();
if (unavailable) console.warn(`browser suite skipped: ${unavailable}`);

// C4 on the G string; E2 on the low string; E3 and C4 on the A and G strings; G4 on the top string
const firstBar = ['4 5s4', '4 0s1', '4 7s2 5s4', '4 3s6'];

function fixtureBytes(): number[] {
  const score = scoreOf([firstBar, ['1 0s1']]);
  score.tracks[0].name = 'Guitar';
  perform(score, at(0, 0), addTrackAt({ name: 'Bass', tuning: [43, 38, 33, 28], program: 33 }, 1));
  relinkScore(score);
  return [...new alphaTab.exporter.Gp7Exporter().export(score, engineSettings)];
}

/** The saved file's tracks: name, tuning, capo, program, percussion, and the first bar's notes. */
function tracksInFile(path: string) {
  const score = alphaTab.importer.ScoreLoader.loadScoreFromBytes(new Uint8Array(readFileSync(path)), new alphaTab.Settings());
  return {
    score,
    tracks: score.tracks.map((t) => ({
      name: t.name,
      tuning: t.staves[0].isPercussion ? [] : [...t.staves[0].tuning],
      capo: t.staves[0].capo,
      program: t.playbackInfo.program,
      percussion: t.staves[0].isPercussion,
      firstBar: t.staves[0].bars[0].voices[0].beats.map((b) => b.notes.map((n) => `${n.fret}s${n.string}`).join(' ') || '-'),
    })),
  };
}

/** The input or list of the dialog's field with exactly that label (a label's text takes in its lists' entries). */
const control = (on: Page, label: string) =>
  on.locator('.modal .field', { has: on.locator(`xpath=./span[normalize-space(.)="${label}"]`) }).locator('input, select').first();

const hook = <T,>(page: Page, body: string): Promise<T> =>
  page.evaluate(`(() => { const t = window.__quillmere_test; ${body} })()`) as Promise<T>;

describe.skipIf(unavailable !== null)('the score and track dialogs in a browser', () => {
  let harness: PageHarness;
  let page: Page;
  let errors: string[];
  const folder = mkdtempSync(join(tmpdir(), 'quillmere-tracks-'));
  let saves = 0;
  const fixture = fixtureBytes();
  const wait = { timeout: 20_000 };

  /** Saves as the user does and reads the file back. */
  async function saved(on: Page = page) {
    const download = on.waitForEvent('download', { timeout: 60_000 });
    await on.keyboard.press('Control+KeyS');
    const file = join(folder, `tracks-${++saves}.gp`);
    await (await download).saveAs(file);
    return tracksInFile(file);
  }

  const dialog = (on: Page = page) => hook<string | null>(on, 'return t.uiStore.getState().dialog;');
  const title = () => page.locator('.modal h2').innerText();
  const ok = () => page.getByRole('button', { name: 'OK' }).click();
  const hint = () => page.locator('.modal .hint').allInnerTexts();
  const tuningList = () => control(page, 'Tuning');
  const shownTuning = () => tuningList().locator('option:checked').innerText();
  const minus = () => page.getByRole('button', { name: '−' });
  const focusedLabel = (on: Page = page) =>
    on.evaluate(() => document.activeElement?.closest('.field')?.querySelector('span')?.textContent ?? null);

  beforeAll(async () => {
    harness = await startHarness();
    ({ page, errors } = await harness.newPage());
    await page.goto(harness.url('?e2e&demo'));
    await page.waitForSelector('#root .app');
    await hook(page, 't.uiStore.getState().setPlayer({ playEdited: false });');
  });
  afterAll(async () => harness?.close());

  beforeEach(async () => {
    await page.evaluate((data) => {
      const t = (window as any).__quillmere_test;
      t.uiStore.getState().openDialog(null); // a test that failed inside a dialog leaves it open
      localStorage.removeItem('quillmere.tunings');
      t.files.openLoaded({ name: 'tracks.gp', path: null, data: new Uint8Array(data) });
    }, fixture);
    await expect.poll(() => hook(page, 'return t.editor.score.tracks.length;'), wait).toBe(2);
  });

  it('opens Score Information on Ctrl+N in a fresh page, and what is typed there is in the saved file', async () => {
    const fresh = await harness.newPage();
    const p = fresh.page;
    await p.goto(harness.url('?e2e'));
    await p.waitForSelector('#root .app');
    await p.keyboard.press('Control+KeyN');
    await p.waitForSelector('.modal-back .modal');
    expect(await p.locator('.modal h2').innerText()).toBe('Score Information');
    expect(await p.locator('.modal .field > span').allInnerTexts()).toEqual([
      'Title', 'Subtitle', 'Artist', 'Album', 'Lyrics by', 'Music by', 'Copyright', 'Tabbed by', 'Instructions', 'Notices',
    ]);
    expect(await p.locator('.modal input').evaluateAll((els) => els.map((e) => (e as HTMLInputElement).value))).toEqual(Array(10).fill(''));
    expect(await focusedLabel(p)).toBe('Title');
    await p.keyboard.type('Night Ride');
    await control(p, 'Artist').fill('The Testers');
    await control(p, 'Tabbed by').fill('QA');
    await control(p, 'Notices').fill('Play it loud');
    await control(p, 'Notices').press('Enter');
    expect(await dialog(p)).toBeNull();
    expect(await hook(p, 'return [t.editor.dirty, t.editor.history.undoStack.length];')).toEqual([true, 1]);
    const { score } = await saved(p);
    expect([score.title, score.artist, score.tab, score.notices, score.album]).toEqual(['Night Ride', 'The Testers', 'QA', 'Play it loud', '']);

    // nothing typed still makes a step
    await p.keyboard.press('F5');
    await p.waitForSelector('.modal-back .modal');
    expect(await control(p, 'Title').inputValue()).toBe('Night Ride');
    await p.getByRole('button', { name: 'OK' }).click();
    expect(await hook(p, 'return t.editor.history.undoStack.length;')).toBe(2);
    expect(fresh.errors).toEqual([]);
    await p.close();
  });

  it('changes only pitches without moving notes, and keeps a user tuning saved and deleted from the editor', async () => {
    await page.keyboard.press('F6');
    await page.waitForSelector('.modal-back .modal');
    expect(await title()).toBe('Track 1 Properties');
    expect(await focusedLabel()).toBe('Name');
    expect(await shownTuning()).toBe('Guitar Standard');
    expect(await minus().isDisabled()).toBe(true);
    expect(await page.locator('.tuning-string select').evaluateAll((els) => els.map((e) => (e as HTMLSelectElement).value))).toEqual([
      '64', '59', '55', '50', '45', '40',
    ]);
    expect(await page.locator('.tuning-string').evaluateAll((els) => els.map((e) => e.getAttribute('title')))).toEqual([
      'String 1', 'String 2', 'String 3', 'String 4', 'String 5', 'String 6',
    ]);

    // the lowest row down to D2: drop D, and no note about moved notes
    await page.locator('.tuning-string select').nth(5).selectOption({ label: 'D2' });
    expect(await shownTuning()).toBe('Guitar Dropped D');
    expect(await hint()).toEqual([]);

    // one row more: nothing matches, so the list shows the notes
    await page.locator('.tuning-string select').nth(0).selectOption({ label: 'F4' });
    expect(await shownTuning()).toBe('Custom (D A D G B F)');
    await tuningList().selectOption({ index: 0 }); // the custom entry changes nothing
    expect(await shownTuning()).toBe('Custom (D A D G B F)');
    await page.locator('.tuning-string select').nth(0).selectOption({ label: 'E4' });

    // saved as my own: Enter saves it without closing the dialog, and "−" deletes it again
    await page.getByRole('button', { name: '+' }).click();
    expect(await focusedLabel()).toBe('Save as');
    await harness.screenshot(page, 'track-properties');
    await page.keyboard.type('  My drop  ');
    await page.keyboard.press('Enter');
    expect(await dialog()).toBe('trackProps');
    expect(await control(page, 'Save as').count()).toBe(0);
    expect(await shownTuning()).toBe('My drop');
    expect(await tuningList().locator('optgroup').evaluateAll((els) => els.map((e) => e.getAttribute('label')))).toEqual([
      'My tunings', '7 strings', '6 strings', '5 strings', '4 strings',
    ]);
    expect(await page.evaluate(() => localStorage.getItem('quillmere.tunings'))).toBe('[{"name":"My drop","tuning":[64,59,55,50,45,38]}]');
    await minus().click();
    expect(await shownTuning()).toBe('Guitar Dropped D');
    expect(await page.evaluate(() => localStorage.getItem('quillmere.tunings'))).toBe('[]');

    // a blank name saves nothing and closes the row
    await page.getByRole('button', { name: '+' }).click();
    await control(page, 'Save as').fill('   ');
    await page.locator('.modal').getByRole('button', { name: 'Save', exact: true }).click();
    expect(await control(page, 'Save as').count()).toBe(0);
    expect(await page.evaluate(() => localStorage.getItem('quillmere.tunings'))).toBe('[]');

    // the capo box refuses what lies outside 0 to 24, and fractions
    for (const refused of ['25', '-1', '1.5']) {
      await control(page, 'Capo').fill(refused);
      await control(page, 'Capo').press('Enter');
      expect(await dialog(), refused).toBe('trackProps');
    }
    await control(page, 'Capo').fill('2');
    await control(page, 'Name').fill('Rhythm');
    await ok();
    const { tracks } = await saved();
    expect(tracks[0]).toMatchObject({ name: 'Rhythm', tuning: [64, 59, 55, 50, 45, 38], capo: 2, program: 25 });
    // the same strings and frets, sounding at the new pitches
    expect(tracks[0].firstBar).toEqual(['5s4', '0s1', '7s2 5s4', '3s6']);
    expect(errors).toEqual([]);
  });

  it('refingers the notes at their pitch for a new string count, removing those that fit nowhere', async () => {
    await page.keyboard.press('F6');
    await page.waitForSelector('.modal-back .modal');
    const strings = control(page, 'Strings');
    await strings.selectOption('4');
    expect(await hint()).toEqual(['Notes are moved to strings that keep their pitch; notes that do not fit are removed.']);
    expect(await shownTuning()).toBe('Custom (D G B E)');
    expect(await page.locator('.tuning-string').count()).toBe(4);
    await strings.selectOption('6');
    expect(await hint()).toEqual([]);
    expect(await shownTuning()).toBe('Guitar Standard');
    // eight strings and back again give the starting tuning
    await strings.selectOption('8');
    expect(await page.locator('.tuning-string select').evaluateAll((els) => els.map((e) => (e as HTMLSelectElement).value))).toEqual([
      '64', '59', '55', '50', '45', '40', '35', '30',
    ]);
    await strings.selectOption('4');
    await control(page, 'Instrument').selectOption({ label: '106 Banjo' });
    await ok();
    expect(await hook(page, 'return { ...t.editor.cursor };')).toMatchObject({ track: 0, bar: 0 });
    const { tracks } = await saved();
    expect(tracks[0]).toMatchObject({ tuning: [64, 59, 55, 50], program: 105 });
    // C4 leaves the G string for the B string at fret 1; E2 fits nowhere; E3 goes to the D string
    expect(tracks[0].firstBar).toEqual(['1s3', '-', '2s1 1s3', '3s4']);
    expect(tracks[1].firstBar).toEqual(['-']);

    await page.keyboard.press('Control+KeyZ');
    expect(await hook(page, 'return t.editor.score.tracks[0].staves[0].tuning.length;')).toBe(6);
    expect(errors).toEqual([]);
  });

  it('shows no choice for a string count or a pitch that its lists lack', async () => {
    await hook(page, 't.editor.score.tracks[1].staves[0].stringTuning.tunings = [95, 50, 45]; t.editor.gotoTrack(1);');
    await page.keyboard.press('F6');
    await page.waitForSelector('.modal-back .modal');
    const picked = (select: ReturnType<typeof control>) => select.evaluate((e) => (e as HTMLSelectElement).selectedIndex);
    expect(await picked(control(page, 'Strings'))).toBe(-1);
    expect(await Promise.all([0, 1, 2].map((i) => picked(page.locator('.tuning-string select').nth(i))))).toEqual([-1, 30, 25]);
    expect(await shownTuning()).toBe('Custom (A D B)');
    await control(page, 'Strings').selectOption('4');
    expect(await page.locator('.tuning-string select').evaluateAll((els) => els.map((e) => (e as HTMLSelectElement).value))).toEqual([
      '', '50', '45', '40',
    ]);
    await page.keyboard.press('Escape');
    expect(await hook(page, 'return [...t.editor.score.tracks[1].staves[0].tuning];')).toEqual([95, 50, 45]);
  });

  it('adds an instrument track with the chosen tuning and instrument, and a drum track at the end', async () => {
    await page.keyboard.press('Control+Shift+Insert');
    await page.waitForSelector('.modal-back .modal');
    expect(await title()).toBe('Add a Track');
    expect(await focusedLabel()).toBe('Name');
    expect(await control(page, 'Name').inputValue()).toBe('Track 3');
    expect(await control(page, 'Position').inputValue()).toBe('after');
    expect(await shownTuning()).toBe('Guitar Standard');
    expect(await control(page, 'Instrument').locator('option:checked').innerText()).toBe('026 Steel Guitar');
    await harness.screenshot(page, 'add-track');
    await control(page, 'Name').fill('Baritone guitar');
    await control(page, 'Position').selectOption({ label: 'Before the active track' });
    await tuningList().selectOption({ label: 'Guitar Open D' });
    await control(page, 'Instrument').selectOption({ label: '030 Overdrive Guitar' });
    await ok();
    expect(await hook(page, 'return { ...t.editor.cursor };')).toEqual({ track: 0, bar: 0, beat: 0, string: 6 });

    await page.keyboard.press('Control+Shift+Insert');
    await page.waitForSelector('.modal-back .modal');
    await control(page, 'Name').fill('typed');
    await control(page, 'Type').selectOption('percussion');
    expect(await control(page, 'Name').inputValue()).toBe('Drums');
    expect(await page.locator('.modal .field > span').allInnerTexts()).toEqual(['Type', 'Name', 'Position']);
    await control(page, 'Type').selectOption('instrument');
    expect(await control(page, 'Name').inputValue()).toBe('Drums');
    await control(page, 'Type').selectOption('percussion');
    await control(page, 'Position').selectOption('end');
    await ok();
    expect(await hook(page, 'return { ...t.editor.cursor };')).toMatchObject({ track: 3, string: 6 });

    const { tracks } = await saved();
    expect(tracks.map((t) => t.name)).toEqual(['Baritone guitar', 'Guitar', 'Bass', 'Drums']);
    expect(tracks[0]).toMatchObject({ tuning: [62, 57, 54, 50, 45, 38], program: 29, capo: 0, percussion: false });
    expect(tracks[3]).toMatchObject({ percussion: true });

    // a drum track's properties are its name and colour only
    await page.keyboard.press('F6');
    await page.waitForSelector('.modal-back .modal');
    expect(await title()).toBe('Track 4 Properties');
    expect(await page.locator('.modal .field > span').allInnerTexts()).toEqual(['Name', 'Color']);
    expect(await hint()).toEqual(['Percussion track: lines hold drum numbers (General MIDI).']);
    await control(page, 'Color').evaluate((el) => {
      const input = el as HTMLInputElement;
      input.value = '#12ab9c';
      input.dispatchEvent(new Event('input', { bubbles: true }));
    });
    await ok();
    const after = await saved();
    expect(after.tracks[3]).toMatchObject({ name: 'Drums', percussion: true });
    const { r, g, b } = after.score.tracks[3].color;
    expect([r, g, b]).toEqual([0x12, 0xab, 0x9c]);
    expect(errors).toEqual([]);
  });
});
