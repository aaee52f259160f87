import * as alphaTab from '@coderline/alphatab';
import { beforeEach, describe, expect, it } from 'vitest';
import { editor } from '../../document/editor';
import { quickScore } from '../../document/factories';
import { insertBars, relinkScore, voiceOf } from '../../document/model';
import { defaultView, ui } from '../../frame/uiStore';
import { providePlayback } from '../playbackSeam';
import { ScoreHost } from './host';
import { onMouseDown, onMouseMove } from './ScoreView';

// The drawing as the fake engine reports it: on each track's line, bar b spans x 100·b to 100·b + 100
// with beat k at 100·b + 25·k; track t's tablature runs from y 100 + 200·t (top string) down 50 px.
const BAR_W = 100;
const BEAT_W = 25;
const tabTop = (track: number) => 100 + 200 * track;

function drawnScore() {
  const score = quickScore('band');
  insertBars(score, 0, 4);
  for (const track of score.tracks) {
    for (let bar = 0; bar < score.masterBars.length; bar++) {
      const voice = voiceOf(score, track.index, bar);
      voice.beats = [0, 1, 2, 3].map(() => {
        const beat = new alphaTab.model.Beat();
        beat.duration = alphaTab.model.Duration.Quarter;
        return beat;
      });
    }
  }
  relinkScore(score);
  return score;
}

function fakeEngine(score: alphaTab.model.Score) {
  const rect = (x: number, y: number, w: number, h: number) => ({ x, y, w, h });
  return {
    score,
    playerState: alphaTab.synth.PlayerState.Paused,
    tickCache: { getBeatStart: (beat: alphaTab.model.Beat) => beat.voice.bar.index * 3840 + beat.index * 960 },
    boundsLookup: {
      getBeatAtPos(x: number, y: number) {
        const track = Math.floor((y - 50) / 200);
        const bar = Math.floor(x / BAR_W);
        if (track < 0 || track >= score.tracks.length || bar < 0 || bar >= score.masterBars.length) return null;
        return voiceOf(score, track, bar).beats[Math.min(3, Math.floor((x % BAR_W) / BEAT_W))];
      },
      findMasterBarByIndex: (bar: number) => ({
        bars: score.tracks.map((t) => ({
          bar: t.staves[0].bars[bar],
          visualBounds: rect(bar * BAR_W, tabTop(t.index), BAR_W, 50),
          masterBarBounds: { realBounds: rect(bar * BAR_W, 0, BAR_W, 600) },
          beats: [],
        })),
      }),
      findBeats: () => null,
      findBeat: () => null,
    },
  };
}

/** A pointer over track, bar, beat and at a height given in string lines from the top line. */
const pointer = (track: number, bar: number, beat: number, linesDown: number, extra: Partial<MouseEvent> = {}) =>
  ({ button: 0, buttons: 1, shiftKey: false, clientX: bar * BAR_W + beat * BEAT_W + 5, clientY: tabTop(track) + linesDown * 10, ...extra }) as MouseEvent;
const right = { button: 2, buttons: 2 };

describe('the mouse on the score', () => {
  let view: ScoreHost;
  let engine: ReturnType<typeof fakeEngine>;
  let seeks: number[];
  const position = () => {
    const { track, bar, beat, string } = editor.cursor;
    return [track, bar, beat, string];
  };
  const selected = () => editor.selection && [editor.selection.anchor, editor.selection.head].map((p) => `${p.bar}:${p.beat}`).join('-');

  beforeEach(() => {
    ui().setView({ ...defaultView });
    editor.load(drawnScore());
    engine = fakeEngine(editor.score);
    view = new ScoreHost();
    view.engine = engine as unknown as alphaTab.AlphaTabApi;
    view.renderedScore = editor.score;
    view.els = { container: { getBoundingClientRect: () => ({ left: 0, top: 0 }) } } as unknown as ScoreHost['els'];
    seeks = [];
    providePlayback({ seekTo: (tick) => seeks.push(tick) });
  });

  it.each([
    ['on a string line', 2.0, 4],
    ['exactly halfway between two lines: the lower string', 2.5, 3],
    ['half a line above the top line: the top string', -0.5, 6],
  ])('moves the cursor to the pressed beat, %s', (_, lines, string) => {
    onMouseDown(view, pointer(0, 2, 1, lines));
    expect(position()).toEqual([0, 2, 1, string]);
  });

  it('keeps the string above the tablature on the cursor track and takes the top string on another', () => {
    editor.setCursor({ track: 0, bar: 0, beat: 0, string: 2 });
    onMouseDown(view, pointer(0, 1, 0, -3));
    expect(position()).toEqual([0, 1, 0, 2]);
    onMouseDown(view, pointer(1, 1, 0, -3));
    expect(position()).toEqual([1, 1, 0, editor.score.tracks[1].staves[0].tuning.length]);
  });

  it('does nothing while a render is pending or off the drawn beats', () => {
    view.renderedScore = null;
    onMouseDown(view, pointer(0, 2, 1, 0));
    view.renderedScore = editor.score;
    onMouseDown(view, { ...pointer(0, 2, 1, 0), clientY: 10 } as MouseEvent);
    expect(position()).toEqual([0, 0, 0, 6]);
  });

  it.each([
    ['with a selection, keeps cursor and selection', true, [0, 1, 1, 6], '1:0-1:1'],
    ['without one, moves the cursor', false, [0, 3, 2, 6], null],
  ])('a right click %s', (_, withSelection, at, selection) => {
    editor.setCursor({ track: 0, bar: 1, beat: 0, string: 6 });
    if (withSelection) editor.selectRight();
    onMouseDown(view, pointer(0, 3, 2, 0, right));
    expect([position(), selected()]).toEqual([at, selection]);
  });

  it.each([
    ['in selection mode extends the selection', true, 0, '0:0-2:1'],
    ['with selection mode off is a plain move', false, 0, null],
    ['on another track is a plain move', true, 1, null],
  ])('a shift click %s', (_, mode, track, selection) => {
    ui().setView({ selection: mode });
    onMouseDown(view, pointer(track, 2, 1, 0, { shiftKey: true }));
    expect(selected()).toBe(selection);
  });

  it('drags a selection across bars in selection mode, ignoring other tracks, until the button is up', () => {
    ui().setView({ selection: true });
    onMouseDown(view, pointer(0, 1, 2, 0));
    onMouseMove(view, pointer(0, 3, 1, 0));
    onMouseMove(view, pointer(1, 4, 0, 0));
    expect(selected()).toBe('1:2-3:1');
    onMouseMove(view, pointer(0, 4, 0, 0, { buttons: 0 })); // released outside the view
    onMouseMove(view, pointer(0, 4, 3, 0));
    expect(selected()).toBe('1:2-3:1');
  });

  it('seeks to the start of the pressed beat while playing', () => {
    onMouseDown(view, pointer(0, 2, 1, 0));
    engine.playerState = alphaTab.synth.PlayerState.Playing;
    onMouseDown(view, pointer(0, 3, 2, 0));
    expect([seeks, position()]).toEqual([[3 * 3840 + 2 * 960], [0, 3, 2, 6]]);
  });
});
