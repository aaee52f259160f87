import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import * as alphaTab from '@coderline/alphatab';
import { describe, expect, it } from 'vitest';
import { loadScoreBytes, trackSnapshot } from '../../document/engine';
import { lastUpdate } from '../../document/layoutReuse';
import { EditorStore } from '../../document/editor';
import { deleteBars, insertBars, relinkScore, restoreTrackBars } from '../../document/model';
import { corpusDir, corpusScores, hasCorpus, scoreOf, seededRandom, setBeats } from '../../document/testkit';

type Score = alphaTab.model.Score;
type Renderer = alphaTab.rendering.ScoreRenderer;
interface Layout {
  _systems: { firstBarIndex: number; lastBarIndex: number; y: number; height: number; width: number }[];
  _allMasterBarRenderers: unknown[];
  _lazyPartials: Map<string, unknown>;
  _barRendererLookup: Map<string, Map<number, unknown>>;
  height: number;
}

function newRenderer(scale = 1): Renderer {
  const settings = new alphaTab.Settings();
  settings.display.scale = scale;
  settings.core.engine = 'svg';
  settings.core.useWorkers = false;
  const renderer = new alphaTab.rendering.ScoreRenderer(settings);
  renderer.width = 1000;
  return renderer;
}

const plain = (v: unknown): unknown =>
  v instanceof Map ? Object.fromEntries([...v].map(([k, x]) => [k, plain(x)])) : Array.isArray(v) ? v.map(plain) : v;

const drawings = new WeakMap<Renderer, Map<string, unknown>>();

/**
 * Renders and then draws every partial the render listed, in the page's order: what the page
 * would show, with the layout's systems, the bounds lookup and what the layout holds.
 */
function render(renderer: Renderer, score: Score, hints?: alphaTab.rendering.RenderHints) {
  const listed: { id: string; at: number[] }[] = [];
  const off = renderer.partialLayoutFinished.on((a) =>
    listed.push({ id: a.id, at: [a.x, a.y, a.width, a.height, a.firstMasterBarIndex, a.lastMasterBarIndex] }),
  );
  renderer.renderScore(score, [0], hints);
  off();
  // as on the page, a partial listed again keeps the drawing it has (the engine's drawing of
  // some glyphs, e.g. whammy bars, changes when drawn twice)
  const drawn = drawings.get(renderer) ?? new Map<string, unknown>();
  drawings.set(renderer, drawn);
  const partials = listed.map(({ id, at }) => {
    if (!drawn.has(id)) {
      const done = renderer.partialRenderFinished.on((r) => drawn.set(id, r.renderResult));
      renderer.renderResult(id);
      done();
    }
    return { at, drawing: drawn.get(id) ?? null };
  });
  const layout = (renderer as unknown as { layout: Layout }).layout;
  return {
    partials,
    systems: layout._systems.map((s) => [s.firstBarIndex, s.lastBarIndex, s.y, s.height, s.width]),
    height: layout.height,
    bounds: JSON.stringify(plain(renderer.boundsLookup!.toJson())),
    held: [
      layout._allMasterBarRenderers.length,
      layout._lazyPartials.size,
      [...layout._barRendererLookup.values()].reduce((n, m) => n + m.size, 0),
    ],
  };
}

/** The render from a changed bar shows and holds exactly what a full render of the score does. */
function expectLikeFullRender(renderer: Renderer, score: Score, from: number) {
  const partial = render(renderer, score, { firstChangedMasterBar: from, reuseViewport: true });
  const full = render(newRenderer(renderer.settings.display.scale), score);
  expect(partial.systems, JSON.stringify(lastUpdate)).toEqual(full.systems);
  expect(partial.height, JSON.stringify(lastUpdate)).toBe(full.height);
  if (partial.bounds !== full.bounds) {
    let i = 0;
    while (partial.bounds[i] === full.bounds[i]) i++;
    expect(partial.bounds.slice(i - 300, i + 200), `bounds after ${JSON.stringify(lastUpdate)} from ${from} ${JSON.stringify(partial.systems.filter((s) => (s[0] as number) >= from - 15 && (s[0] as number) <= from + 5))}`).toBe(full.bounds.slice(i - 300, i + 200));
  }
  expect(partial.held).toEqual(full.held);
  expect(partial.partials.length).toBe(full.partials.length);
  partial.partials.forEach((p, i) => {
    const f = full.partials[i];
    expect(p.at, `partial ${i} place after ${lastUpdate.outcome}`).toEqual(f.at);
    if (p.drawing !== f.drawing) {
      const [a, b] = [String(p.drawing), String(f.drawing)];
      let k = 0;
      while (a[k] === b[k]) k++;
      expect(a.slice(k - 200, k + 200), `partial ${i} drawing after ${lastUpdate.outcome}`).toBe(b.slice(k - 200, k + 200));
    }
  });
  return partial;
}

const beats = ['4 1s1', '4 2s2', '4 3s3', '4 4s4'];
const firstNote = (score: Score, bar: number) =>
  score.tracks[0].staves[0].bars[bar].voices[0].beats.flatMap((b) => b.notes)[0];

describe('a render from a changed bar', () => {
  it('lays out only the changed systems when the breaks stay, and moves the rest', () => {
    const score = scoreOf(Array.from({ length: 40 }, () => beats));
    const renderer = newRenderer();
    const before = render(renderer, score);
    expect(before.systems.length).toBeGreaterThan(4);

    // a fret: same breaks, same heights
    firstNote(score, 9).fret = 7;
    relinkScore(score, 0);
    expectLikeFullRender(renderer, score, 8);
    expect(lastUpdate).toEqual({ outcome: 'kept', relaid: 1 });

    // a text above a beat makes its system taller: the systems after it move down
    score.tracks[0].staves[0].bars[9].voices[0].beats[1].text = 'a beat text';
    relinkScore(score, 0);
    const taller = expectLikeFullRender(renderer, score, 8);
    expect(lastUpdate).toEqual({ outcome: 'kept', relaid: 1 });
    expect(taller.height).toBeGreaterThan(before.height);

    // nothing changed: nothing is laid out again
    expectLikeFullRender(renderer, score, 0);
    expect(lastUpdate).toEqual({ outcome: 'kept', relaid: 0 });

    // the first and last bar
    firstNote(score, 0).fret = 12;
    firstNote(score, 39).fret = 12;
    relinkScore(score, 0);
    expectLikeFullRender(renderer, score, 0);
    expect(lastUpdate.outcome).toBe('kept');
    expect(lastUpdate.relaid).toBe(2);
  });

  it('falls back when the line breaks, the header or the track change', () => {
    const score = scoreOf(Array.from({ length: 40 }, () => beats));
    const renderer = newRenderer();
    render(renderer, score);

    // a bar of sixteenths is too wide for its system: the breaks move
    setBeats(score, 0, 5, Array.from({ length: 16 }, (_, i) => `16 ${i % 10}s${(i % 6) + 1}`));
    relinkScore(score, 0);
    expectLikeFullRender(renderer, score, 4);
    expect(lastUpdate.outcome).toBe('relaid');

    // bars inserted and deleted move the indexes of every bar after them
    insertBars(score, 10, 2);
    relinkScore(score);
    expectLikeFullRender(renderer, score, 9);
    expect(lastUpdate.outcome).toBe('relaid');
    deleteBars(score, 3, 5);
    relinkScore(score);
    expectLikeFullRender(renderer, score, 2);
    expect(lastUpdate.outcome).toBe('relaid');

    score.title = 'A new title';
    expectLikeFullRender(renderer, score, 0);
    expect(lastUpdate.outcome).toBe('full');

    // an undo gives the track new bars
    const snap = trackSnapshot(score, 0);
    firstNote(score, 20).fret = 3;
    relinkScore(score, 0);
    expectLikeFullRender(renderer, score, 19);
    restoreTrackBars(score, 0, snap);
    const restored = expectLikeFullRender(renderer, score, 19);
    // every bar is a new one: every system is laid out again, on the lines it had
    expect(lastUpdate).toEqual({ outcome: 'kept', relaid: restored.systems.length });
    // and the next edit is a kept render again
    firstNote(score, 30).fret = 5;
    relinkScore(score, 0);
    expectLikeFullRender(renderer, score, 29);
    expect(lastUpdate.outcome).toBe('kept');

    // an undo that keeps the track and the bars it did not change lays out only where the bar put back is
    const kept = trackSnapshot(score, 0);
    firstNote(score, 25).fret = 4;
    relinkScore(score, 0);
    expectLikeFullRender(renderer, score, 24);
    restoreTrackBars(score, 0, kept, (_staff, bar) => bar !== 25);
    const undone = expectLikeFullRender(renderer, score, 24);
    // its system, and the next where the bar after it (linked to it) begins one
    expect(lastUpdate.outcome).toBe('kept');
    expect(lastUpdate.relaid).toBeLessThanOrEqual(2);
    expect(undone.systems.length).toBeGreaterThan(4);
  });

  it('draws an alternate ending again when a repeat far after it closes its group', () => {
    const score = scoreOf(Array.from({ length: 40 }, () => beats));
    score.masterBars[2].isRepeatStart = true;
    score.masterBars[8].repeatCount = 2;
    score.masterBars[12].alternateEndings = 1;
    relinkScore(score);
    const renderer = newRenderer();
    render(renderer, score);
    // the ending's line closes only once a repeat end at or after it closes the group; the edit
    // lays out from the start, and the ending's system is among those laid out again
    score.masterBars[30].repeatCount = 2;
    relinkScore(score);
    expectLikeFullRender(renderer, score, 0);
    expect(lastUpdate.outcome).toBe('kept');
    expect(lastUpdate.relaid).toBeGreaterThanOrEqual(2);
  });

  // Bars of different widths: a wider bar pushes the breaks on, and they fall where they were
  // again a few systems later, but with a system more or less (the old systems would change
  // places). Bars all alike: every system after the change starts a bar earlier, and later.
  // A tie into the bar where they meet.
  const sixteenths = Array.from({ length: 16 }, (_, i) => `16 1${i % 10}s${(i % 6) + 1}`);
  it.each([
    { name: 'meet again a system apart', widths: [4, 8, 2, 8, 4, 16, 4, 2], edits: [9, -9, 30], tie: false, meets: false },
    { name: 'meet again after a tie', widths: [4, 8, 2, 8, 4, 16, 4, 2], edits: [9, -9], tie: true, meets: false },
    { name: 'never meet', widths: [4], edits: [9, -9], tie: false, meets: false },
  ])('lays out again only up to where the new line breaks $name', ({ widths, edits, tie, meets }) => {
    const barOf = (i: number) => {
      const n = widths[i % widths.length];
      return Array.from({ length: n }, (_, k) => `${n} ${k % 10}s${(k % 6) + 1}`);
    };
    const score = scoreOf(Array.from({ length: 60 }, (_, i) => barOf(i)));
    if (tie) {
      // bar 21 begins a system before and after the edits
      const last = score.tracks[0].staves[0].bars[20].voices[0].beats.at(-1)!.notes[0];
      setBeats(score, 0, 21, [`8 ${last.fret}s${last.string}`, ...barOf(21).slice(1)]);
      firstNote(score, 21).isTieDestination = true;
      relinkScore(score);
    }
    const renderer = newRenderer();
    render(renderer, score);
    const systems = () => (renderer as unknown as { layout: { _systems: { firstBarIndex: number }[] } }).layout._systems;
    for (const edit of edits) {
      const [atTie, lastSystem] = [systems().find((s) => s.firstBarIndex === 21), systems().at(-1)];
      const bar = Math.abs(edit);
      setBeats(score, 0, bar, edit < 0 ? barOf(bar) : sixteenths);
      if (tie) firstNote(score, 21).isTieDestination = true;
      relinkScore(score, 0);
      const after = expectLikeFullRender(renderer, score, bar - 1);
      expect(lastUpdate.outcome).toBe('relaid');
      const rest = after.systems.length - after.systems.findIndex((s) => (s[1] as number) >= bar - 1);
      if (meets) expect(lastUpdate.relaid).toBeLessThan(rest - 1);
      else expect(lastUpdate.relaid).toBeGreaterThanOrEqual(rest - 1);
      // the old systems stay from where the breaks meet, not before a tie into that system
      expect(systems().at(-1) === lastSystem).toBe(meets);
      if (tie) expect(systems().find((s) => s.firstBarIndex === 21)).not.toBe(atTie);
    }
  });

  // frets typed as on the keyboard: where one moves a line break, the breaks meet the old ones
  // again a few systems on, and the systems after that stay
  it.skipIf(!hasCorpus)('lays out up to where the line breaks meet again while typing frets', () => {
    const score = loadScoreBytes(new Uint8Array(readFileSync(join(corpusDir, 'guitarpro5/canon.gp5'))));
    const store = new EditorStore(score);
    store.load(score);
    const renderer = newRenderer();
    render(renderer, score);
    const met: number[] = [];
    for (let i = 0; i < 60; i++) {
      store.typeDigit(1 + (i % 9));
      const from = store.firstChangedBar;
      const systems = [...(renderer as unknown as { layout: Layout }).layout._systems];
      const partial = render(renderer, score, { firstChangedMasterBar: from, reuseViewport: true });
      if (lastUpdate.outcome !== 'kept') {
        expectLikeFullRender(renderer, score, from);
        const now = (renderer as unknown as { layout: Layout }).layout._systems;
        if (now.at(-1) === systems.at(-1)) met.push(lastUpdate.relaid);
        expect(lastUpdate.relaid).toBeLessThanOrEqual(partial.systems.length);
      }
      store.right();
    }
    expect(met.length).toBeGreaterThan(0);
    for (const n of met) expect(n).toBeLessThan(10);
  });

  it.skipIf(!hasCorpus)('matches a full render on a real score', () => {
    const score = loadScoreBytes(new Uint8Array(readFileSync(join(corpusDir, 'guitarpro5/canon.gp5'))));
    const renderer = newRenderer();
    render(renderer, score);
    const outcomes: string[] = [];
    for (const bar of [0, 1, 100, 223, 57]) {
      const note = firstNote(score, bar);
      if (!note) continue;
      note.fret = (note.fret + 1) % 20;
      relinkScore(score, 0);
      expectLikeFullRender(renderer, score, Math.max(0, bar - 1));
      outcomes.push(lastUpdate.outcome);
    }
    expect(outcomes).toContain('kept');
  });

  // frets, beat texts (a system's height) and palm mutes (an effect line over bars) at random
  // places of real scores, each compared with a full render
  it.skipIf(!hasCorpus)('matches a full render after random edits of the corpus scores', () => {
    const random = seededRandom(Number(process.env.QUILLMERE_REUSE_SEED ?? 36));
    const files = corpusScores().filter((f) => new RegExp(process.env.QUILLMERE_REUSE_FILES ?? "guitarpro5/[a-n]|serenade\\.gpx|canon").test(f));
    const outcomes: Record<string, number> = {};
    for (const file of files) {
      const score = loadScoreBytes(new Uint8Array(readFileSync(join(corpusDir, file))));
      const renderer = newRenderer(file.includes('canon') ? 1.5 : 1);
      render(renderer, score);
      for (let step = 0; step < 4; step++) {
        const bar = Math.floor(random() * score.masterBars.length);
        const beats = score.tracks[0].staves[0].bars[bar].voices[0].beats;
        const beat = beats[Math.floor(random() * beats.length)];
        const note = beat.notes[Math.floor(random() * beat.notes.length)];
        const kind = random();
        if (kind < 0.05) insertBars(score, bar, 1);
        else if (kind < 0.1 && score.masterBars.length > 2) deleteBars(score, bar, bar);
        else if (kind < 0.3) beat.text = beat.text ? null : 'text';
        else if (note && kind < 0.5) note.isPalmMute = !note.isPalmMute;
        else if (note) note.fret = (note.fret + 1) % 24;
        relinkScore(score);
        try {
          expectLikeFullRender(renderer, score, Math.max(0, bar - 1));
        } catch (e) {
          throw new Error(`${file}, step ${step} at bar ${bar}: ${(e as Error).message} ${JSON.stringify((e as { expected?: unknown }).expected)} ${JSON.stringify((e as { actual?: unknown }).actual)}`);
        }
        outcomes[lastUpdate.outcome] = (outcomes[lastUpdate.outcome] ?? 0) + 1;
      }
    }
    console.log('outcomes', outcomes);
    expect(outcomes.kept).toBeGreaterThan(0);
  });
});
