// The tool bar in a real browser: every button runs its command, pressed states follow the stores,
// the duration buttons set what the next fret gets, the recent-files drop-down opens a file, the
// signature tools change the bar as the saved file shows, the tempo follows the cursor's bar, and
// a screenshot of the bar in each theme.
import { mkdirSync, mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import * as alphaTab from '@coderline/alphatab';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { quickScore } from '../../document/factories';
import { exportGp7 } from '../../document/io/formats';
import { bridgeCalls, fakeDesktop, seedStorage } from '../../document/start/e2e/fakeDesktop';
import { editorQuery, openEditor } from '../../views/e2e/scorePage';
import { artifactDir, browserUnavailable, startHarness, type PageHarness } from '../e2e/pageHarness';
import { themes } from '../themes';

const unavailable = browserUnavailable();
if (unavailable) console.warn(`browser suite skipped: ${unavailable}`);

const hook = (page: Page, body: string) => page.evaluate(`(() => { const t = window.__quillmere_test; ${body} })()`);
const wait = { timeout: 15_000 };

/** Each button of the tool bar: its tooltip, classes, pressed state and whether it is disabled. */
const buttons = (page: Page) =>
  page.$$eval('.toolbar button', (els) =>
    els.map((el) => ({
      tip: el.getAttribute('data-tip'),
      kbd: el.getAttribute('data-kbd'),
      cls: el.className,
      pressed: el.getAttribute('aria-pressed'),
      disabled: (el as HTMLButtonElement).disabled,
    })),
  );

const button = (page: Page, tip: string) => page.locator(`.toolbar button[data-tip="${tip}"]`);
const pressed = async (page: Page, tip: string) => {
  const b = button(page, tip);
  return `${(await b.getAttribute('class'))!.split(' ').includes('on')} ${await b.getAttribute('aria-pressed')}`;
};

describe.skipIf(unavailable !== null)('the tool bar in a browser', () => {
  let harness: PageHarness;
  beforeAll(async () => {
    harness = await startHarness();
  });
  afterAll(async () => harness?.close());

  async function editorPage() {
    const { page, errors } = await harness.newPage();
    await openEditor(page, harness.url(editorQuery));
    await hook(page, 't.uiStore.getState().setPlayer({ playEdited: false })');
    return { page, errors };
  }

  it('runs the command of every button it shows enabled; the others show why they are off', async () => {
    const { page, errors } = await editorPage();
    // record the commands instead of running them
    await hook(
      page,
      `window.__ran = []; for (const c of t.commandsById.values()) c.run = () => window.__ran.push(c.id);`,
    );
    const expected: [string, string][] = [
      ['New', 'file.new'], ['Open', 'file.open'], ['Save', 'file.save'], ['Undo', 'edit.undo'], ['Redo', 'edit.redo'],
      ['Dotted', 'note.dot'], ['Triplet', 'note.triplet'], ['Rest', 'note.rest'],
      ['Time signature', 'bar.timeSig'], ['Key signature', 'bar.keySig'], ['Repeat open', 'bar.repeatOpen'],
      ['Repeat close', 'bar.repeatClose'], ['Alternate endings', 'bar.altEndings'], ['Double bar', 'bar.doubleBar'],
      ['Marker', 'marker.insert'], ['Go to the first bar', 'bar.first'], ['Go to the end of the track', 'nav.trackEnd'],
      ['Play looped', 'sound.loop'], ['Metronome', 'sound.metronome'], ['Count down', 'sound.countIn'],
      ['Tempo from this bar', 'bar.tempo'], ['Play along with a recording', 'sound.playRecording'],
      ['Show the fretboard', 'view.fretboard'], ['Show the keyboard', 'view.keyboard'], ['Show the drum map', 'view.drums'],
      ['Multitrack view', 'view.multitrack'], ['Standard notation', 'view.standard'],
      ['Vertical / horizontal scrolling', 'view.horizontal'], ['Zoom Out', 'view.zoomOut'], ['Zoom In', 'view.zoomIn'],
      ['Preferences: themes, sound, display', 'options.preferences'],
    ];
    const ran: string[] = [];
    const off: string[] = [];
    for (const [tip, id] of expected) {
      const b = button(page, tip);
      expect(await b.count(), tip).toBe(1);
      if (await b.isDisabled()) {
        off.push(id);
        expect(await b.getAttribute('title'), tip).toMatch(/^“.+” is not available in this version\.$/);
        continue;
      }
      await b.click();
      ran.push((await page.evaluate(() => (window as unknown as { __ran: string[] }).__ran.at(-1)))!);
      expect(ran.at(-1), tip).toBe(id);
    }
    // the instrument panel and some dialogs may not be in this program yet
    expect(off.filter((id) => !/^(view\.(fretboard|keyboard|drums)|options\.preferences)$/.test(id))).toEqual([]);
    expect(ran).toHaveLength(expected.length - off.length);

    const all = await buttons(page);
    expect(all.filter((b) => b.cls.split(' ').includes('note')).map((b) => `${b.tip}|${b.kbd}`)).toEqual(
      ['Whole', 'Half', 'Quarter', 'Eighth', 'Sixteenth', 'Thirty-second', 'Sixty-fourth'].map((n) => `${n} note|+ / −`),
    );
    // key hints from the key map; pressed states only where a button has one
    expect(all.find((b) => b.tip === 'Undo')).toMatchObject({ kbd: 'Ctrl+Z', pressed: null });
    expect(all.find((b) => b.tip === 'Play')).toMatchObject({ cls: 'tb play', kbd: 'Space' });
    expect(all.find((b) => b.tip === 'Stop and rewind')).toMatchObject({ kbd: null, disabled: false });
    expect(all.find((b) => b.tip === 'Time signature')).toMatchObject({ cls: 'tb text', pressed: null });
    expect(all.find((b) => b.tip === 'Double bar')).toMatchObject({ pressed: 'false' });
    // a browser has neither the output choice nor the record button
    expect(await page.locator('.toolbar select[data-tip="Sound output"], .toolbar .rec').count()).toBe(0);
    expect(errors).toEqual([]);
  });

  it('shows the pressed states of the play settings, the view, the bar and the beat', async () => {
    const { page, errors } = await editorPage();
    for (const tip of ['Play looped', 'Metronome', 'Count down', 'Multitrack view', 'Double bar', 'Repeat open']) {
      const before = await pressed(page, tip);
      await button(page, tip).click();
      await expect.poll(() => pressed(page, tip), wait).not.toBe(before);
      expect(await pressed(page, tip), tip).toMatch(/^(true true|false false)$/);
    }
    expect(await pressed(page, 'Play looped')).toBe('true true');
    expect(await hook(page, 'const p = t.uiStore.getState().player; return [p.looping, p.metronome, p.countIn]')).toEqual([true, true, true]);
    expect(await pressed(page, 'Standard notation')).toBe('true true');
    expect(await pressed(page, 'Double bar')).toBe('true true');

    // the layout toggle shows the direction and runs the other one
    const toggle = page.locator('.toolbar button[data-tip="Vertical / horizontal scrolling"]');
    expect(await toggle.innerText()).toBe('⇅');
    await toggle.click();
    await expect.poll(() => toggle.innerText(), wait).toBe('⇆');
    expect(await hook(page, 'return t.uiStore.getState().view.layout')).toBe('horizontal');
    await toggle.click();
    await expect.poll(() => hook(page, 'return t.uiStore.getState().view.layout'), wait).toBe('page');

    // the backing recording's toggle follows its store
    const toggle2 = page.locator(['Play along', 'Play the recording', 'Playing the recording'].map((t) => `.toolbar button[data-tip^="${t}"]`).join(', '));
    expect(await toggle2.getAttribute('data-tip')).toBe('Play along with a recording');
    await hook(page, "t.backing.audioTrackStore.setState({ name: 'take.mp3', enabled: true })");
    await expect.poll(() => toggle2.getAttribute('data-tip'), wait).toBe('Playing the recording: take.mp3');
    expect(await toggle2.getAttribute('aria-pressed')).toBe('true');
    await hook(page, "t.backing.audioTrackStore.setState({ enabled: false })");
    await expect.poll(() => toggle2.getAttribute('data-tip'), wait).toBe('Play the recording');

    await button(page, 'Zoom In').click();
    await expect.poll(() => page.locator('.toolbar .zoom').innerText(), wait).toBe('110%');

    // the play mode and speed fields write the player's flags; Escape hands the keys back
    await page.locator('.toolbar select[data-tip="Play mode"]').selectOption('bar');
    await page.locator('.toolbar .speed select').selectOption('0.5');
    expect(await hook(page, 'const p = t.uiStore.getState().player; return [p.mode, p.speed]')).toEqual(['bar', 0.5]);
    await page.keyboard.press('Escape');
    await page.keyboard.press('Digit7');
    await expect.poll(() => hook(page, 'return t.editor.score.tracks[0].staves[0].bars[0].voices[0].beats[0].notes.map((n) => n.fret)'), wait).toEqual([7]);
    expect(await hook(page, 'return t.uiStore.getState().player.speed')).toBe(0.5);
    expect(errors).toEqual([]);
  });

  it('sets the input duration that the next typed fret gets, and shows the beat’s own', async () => {
    const { page, errors } = await editorPage();
    const quarter = alphaTab.model.Duration.Quarter;
    const eighth = alphaTab.model.Duration.Eighth;
    const beat = () =>
      hook(page, `const b = t.editor.score.tracks[0].staves[0].bars[0].voices[0].beats[t.editor.cursor.beat];
        return { duration: b.duration, empty: b.isEmpty, frets: b.notes.map((n) => n.fret), input: t.editor.ctx.duration, dirty: t.editor.dirty };`);
    expect(await pressed(page, 'Quarter note')).toBe('true null');
    await button(page, 'Eighth note').click();
    await expect.poll(beat, wait).toMatchObject({ empty: true, input: eighth, dirty: true });
    // the tool bar is drawn again after the frame that shows the edit
    await expect.poll(() => pressed(page, 'Eighth note'), wait).toBe('true null');
    expect(await pressed(page, 'Quarter note')).toBe('false null');

    await page.keyboard.press('Digit5');
    await expect.poll(beat, wait).toEqual({ duration: eighth, empty: false, frets: [5], input: eighth, dirty: true });
    // the next beat is appended; the typed note keeps its eighth when the input becomes a quarter
    await page.keyboard.press('ArrowRight');
    await button(page, 'Quarter note').click();
    await page.keyboard.press('Digit3');
    await expect.poll(beat, wait).toMatchObject({ duration: quarter, frets: [3] });
    await page.keyboard.press('ArrowLeft');
    await expect.poll(() => pressed(page, 'Eighth note'), wait).toBe('true null');
    expect(await pressed(page, 'Quarter note')).toBe('false null');

    // the pressed duration again still makes an undo step
    const steps = await hook(page, 'return t.editor.history.undoStack.length');
    await button(page, 'Eighth note').click();
    await expect.poll(() => hook(page, 'return t.editor.history.undoStack.length'), wait).toBe((steps as number) + 1);
    expect(errors).toEqual([]);
  });

  it('shows the tempo in force at the cursor’s bar, past a tempo change', async () => {
    const { page, errors } = await editorPage();
    const tempo = button(page, 'Tempo from this bar');
    expect(await tempo.innerText()).toBe('♩= 120');
    await hook(page, 'for (let i = 0; i < 5; i++) t.runCommand("bar.insert"); t.editor.gotoBar(2);');
    await tempo.click();
    await page.waitForSelector('.modal');
    expect(await page.getByLabel('Beats per minute').inputValue()).toBe('120');
    await page.getByLabel('Beats per minute').fill('96');
    await page.getByLabel('Beats per minute').press('Enter');
    await expect.poll(() => tempo.innerText(), wait).toBe('♩= 96');
    await hook(page, 't.editor.gotoBar(4);');
    await expect.poll(() => tempo.innerText(), wait).toBe('♩= 96');
    await tempo.click();
    await page.waitForSelector('.modal');
    expect(await page.locator('.modal h2').innerText()).toBe('Tempo from bar 5');
    expect(await page.getByLabel('Beats per minute').inputValue()).toBe('96');
    await page.keyboard.press('Escape');
    await hook(page, 't.editor.gotoBar(1);');
    await expect.poll(() => tempo.innerText(), wait).toBe('♩= 120');
    expect(errors).toEqual([]);
  });

  it('changes the cursor’s bar with the time-signature and key tools, as the saved file shows', async () => {
    const { page, errors } = await editorPage();
    await hook(page, 'for (let i = 0; i < 3; i++) t.runCommand("bar.insert"); t.editor.gotoBar(1);');
    const time = button(page, 'Time signature');
    const key = button(page, 'Key signature');
    expect([await time.innerText(), await key.innerText()]).toEqual(['4/4', 'C']);
    await time.click();
    await page.waitForSelector('.modal');
    await page.getByLabel('Denominator').selectOption('8');
    await page.getByLabel('Numerator').fill('12');
    await page.getByLabel('Numerator').press('Enter');
    await expect.poll(() => time.innerText(), wait).toBe('12/8');

    await key.click();
    await page.waitForSelector('.modal');
    await page.locator('.modal').getByLabel('Key').selectOption({ label: 'E♭ (3♭)' });
    await page.getByLabel('Mode').selectOption({ label: 'Minor' });
    await page.getByRole('button', { name: 'OK' }).click();
    await expect.poll(() => key.innerText(), wait).toBe('Cm');
    await hook(page, 't.editor.gotoBar(0);');
    await expect.poll(() => time.innerText(), wait).toBe('4/4');
    expect(await key.innerText()).toBe('C');

    const download = page.waitForEvent('download', { timeout: 60_000 });
    await button(page, 'Save').click();
    const file = join(mkdtempSync(join(tmpdir(), 'quillmere-toolbar-')), 'saved.gp');
    await (await download).saveAs(file);
    const score = alphaTab.importer.ScoreLoader.loadScoreFromBytes(new Uint8Array(readFileSync(file)), new alphaTab.Settings());
    const bars = score.masterBars.map((m, i) => {
      const bar = score.tracks[0].staves[0].bars[i];
      return `${m.timeSignatureNumerator}/${m.timeSignatureDenominator} ${bar.keySignature}${bar.keySignatureType === 1 ? 'm' : ''}`;
    });
    expect(bars.slice(0, 2)).toEqual(['4/4 0', '12/8 -3m']);
    expect(errors).toEqual([]);
  });

  it('drops down the 15 newest recent files and opens one; Escape closes only the drop-down', async () => {
    const { page, errors } = await harness.newPage();
    const score = quickScore('guitar');
    score.title = 'Second';
    const files = { '/songs/set 2/song-2.gp': Buffer.from(exportGp7(score)).toString('base64') };
    await fakeDesktop(page, files, { midi_outputs: { system: true, ports: ['Synth GS Wavetable', 'midi-monitor:input'] }, midi_select: null, midi_panic: null, midi_send: null });
    const recent = Array.from({ length: 20 }, (_, i) => ({ path: `/songs/set ${i + 1}/song-${i + 1}.gp`, name: `song-${i + 1}.gp`, time: 1000 - i }));
    await seedStorage(page, { 'quillmere.recent': recent });
    await page.goto(harness.url('?e2e'));
    await page.waitForSelector('.start[role=dialog]');

    const arrow = page.locator('.toolbar .split-arrow');
    expect([await arrow.getAttribute('data-tip'), await arrow.getAttribute('aria-expanded')]).toEqual(['Open Recent', 'false']);
    await arrow.click();
    const rows = page.locator('.recent-drop .recent-drop-item');
    expect(await rows.count()).toBe(15);
    expect(await rows.first().locator('.label').innerText()).toBe('song-1.gp');
    expect(await rows.nth(14).locator('.kbd').innerText()).toBe('/songs/set 15');
    expect(await rows.nth(1).getAttribute('title')).toBe('/songs/set 2/song-2.gp');
    expect(await page.locator('.recent-drop > .menu-item:not(.recent-drop-item) .label').allInnerTexts()).toEqual(['All recent files…', 'Clear list']);
    const drop = await page.locator('.recent-drop').boundingBox();
    const box = await page.locator('.toolbar .split').boundingBox();
    expect(drop!.y).toBeCloseTo(box!.y + box!.height + 4, 0);
    await harness.screenshot(page, 'toolbar-recent');

    // Escape closes the drop-down and leaves the start screen open
    await page.keyboard.press('Escape');
    expect(await page.locator('.recent-drop').count()).toBe(0);
    expect(await hook(page, 'return t.uiStore.getState().start')).toBe(true);

    await arrow.click();
    await rows.nth(1).click();
    expect(await page.locator('.recent-drop').count()).toBe(0);
    await expect.poll(() => hook(page, 'return t.uiStore.getState().fileName'), wait).toBe('song-2.gp');
    expect((await bridgeCalls(page)).filter((c) => c.op === 'readFile').map((c) => c.path)).toEqual(['/songs/set 2/song-2.gp']);

    // the desktop's output choice: the system synthesizer first, no wavetable port
    const output = page.locator('.toolbar select[data-tip="Sound output"]');
    await output.focus();
    await expect.poll(() => output.locator('option').allInnerTexts(), wait).toEqual([
      'System MIDI synth', 'Built-in synth (SoundFont)', 'MIDI: midi-monitor:input',
    ]);
    await output.selectOption('midi-monitor:input');
    await expect.poll(() => hook(page, 'return t.uiStore.getState().player.output'), wait).toBe('midi-monitor:input');
    // the record button starts a guitar take; the count-in is a stored preference already
    expect(await page.locator('.toolbar .tb.rec').isDisabled()).toBe(false);
    const countIn = page.locator('.toolbar select[data-tip="Clicks before recording starts"]');
    expect(await countIn.inputValue()).toBe('4');
    await countIn.selectOption('8');
    await expect.poll(() => hook(page, 'return t.guitar.guitarInputStore.getState().prefs.countIn'), wait).toBe(8);
    expect(JSON.parse((await page.evaluate(() => localStorage.getItem('quillmere.input')))!).countIn).toBe(8);

    // a press outside closes the drop-down, and "Clear list" empties it
    await arrow.click();
    await page.mouse.click(700, 500);
    await expect.poll(() => page.locator('.recent-drop').count(), wait).toBe(0);
    // ... also when it comes before the next frame is painted, as does Escape
    const quick = await page.evaluate(async () => {
      const shown = async (press: () => void) => {
        (document.querySelector('.toolbar .split-arrow') as HTMLElement).click();
        await Promise.resolve();
        const opened = document.querySelectorAll('.recent-drop').length;
        press();
        await Promise.resolve();
        await Promise.resolve();
        return [opened, document.querySelectorAll('.recent-drop').length];
      };
      return [
        await shown(() => document.body.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }))),
        await shown(() => window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))),
      ];
    });
    expect(quick).toEqual([[1, 0], [1, 0]]);
    await arrow.click();
    await page.locator('.recent-drop .menu-item', { hasText: 'Clear list' }).click();
    await arrow.click();
    expect(await page.locator('.recent-drop').innerText()).toBe('Recent files\nNo recent files yet.\nAll recent files…\nCtrl+Shift+O');
    expect(errors).toEqual([]);
  });

  it('opens the drop-down upwards above a docked tool bar, and beside a tool bar on the left', async () => {
    const { page } = await editorPage();
    for (const placement of ['bottom', 'left']) {
      await page.evaluate((p) => (document.documentElement.dataset.toolbar = p), placement);
      await page.locator('.toolbar .split-arrow').click();
      const drop = (await page.locator('.recent-drop').boundingBox())!;
      const box = (await page.locator('.toolbar .split').boundingBox())!;
      if (placement === 'bottom') expect(drop.y + drop.height).toBeCloseTo(box.y - 4, 0);
      else expect([drop.x, drop.y]).toEqual([box.x + box.width + 6, box.y]);
      await page.locator('.toolbar .split-arrow').click();
    }
  });

  it('shows the tool bar in every theme, with a screenshot of each', async () => {
    const { page } = await harness.newPage();
    for (const { id } of themes) {
      await page.goto(harness.url(`?theme=${id}&demo`));
      await page.waitForSelector('.toolbar .group.right');
      expect(await page.evaluate(() => document.documentElement.dataset.theme)).toBe(id);
      mkdirSync(artifactDir, { recursive: true });
      await page.locator('.toolbar').screenshot({ path: join(artifactDir, `toolbar-${id}.png`) });
    }
  }, 120_000);
});
