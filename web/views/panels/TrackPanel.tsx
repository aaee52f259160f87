// The track panel below the score: the mixer, one row per track, and beside it the bar overview,
// one cell per bar and track, under the markers and the bar numbers.

import type { model } from '@coderline/alphatab';
import type { JSX } from 'preact';
import { memo } from 'preact/compat';
import { useLayoutEffect, useMemo, useReducer, useRef } from 'preact/hooks';
import { editor, useEditor } from '../../document/editor';
import type { FillState } from '../../document/model';
import { activeTheme } from '../../frame/applyTheme';
import { usePlayingBeats } from '../../frame/playingBeats';
import { densities } from '../../frame/themes';
import { ui, useUi } from '../../frame/uiStore';
import { setTrackBalance, setTrackMute, setTrackProgram, setTrackSolo, setTrackVolume } from '../../playback/mixer';
import { playFromBar } from '../../playback/player';
import { InstrumentSelect } from './InstrumentSelect';
import { RUN_BARS, cellCursor, cellTitle, fillTable, followScroll, markerList, panTitle, runsOf, trackLabel } from './trackPanel';
import './trackPanel.css';

const colourOf = (track: model.Track): string => track.color.rgba;

// A control used in a row is not a click on the row: the cursor stays on its own track.
const keepCursor = (e: Event) => e.stopPropagation();

// A switch takes no focus either, so a Space pressed afterwards plays rather than switching it back.
const keepCursorAndFocus = (e: Event) => {
  e.stopPropagation();
  e.preventDefault();
};

/** A click in the overview plays from its bar only while playing, and only when the user wants it. */
function playFromClickedBar(bar: number): void {
  const { view, player } = ui();
  if (view.overviewClickPlays && player.playing) playFromBar(bar);
}

/** The bar and track under a pointer event in the overview, read from the cell's data. */
function cellAt(e: MouseEvent): { track: number | null; bar: number } | null {
  const el = (e.target as HTMLElement).closest<HTMLElement>('[data-bar]');
  if (!el) return null;
  return { track: el.dataset.track === undefined ? null : Number(el.dataset.track), bar: Number(el.dataset.bar) };
}

function moveTo(at: { track: number | null; bar: number }): void {
  if (at.track === null) editor.gotoBar(at.bar);
  else editor.setCursor(cellCursor(editor.score, editor.cursor, at.track, at.bar));
}

function overviewMouseDown(e: JSX.TargetedMouseEvent<HTMLDivElement>): void {
  const at = cellAt(e);
  if (!at || e.button !== 0) return;
  moveTo(at);
  playFromClickedBar(at.bar);
}

function overviewContextMenu(e: JSX.TargetedMouseEvent<HTMLDivElement>): void {
  const at = cellAt(e);
  if (!at) return;
  e.preventDefault();
  moveTo(at);
  ui().setMenu({ x: e.clientX, y: e.clientY });
}

interface RowProps {
  track: number;
  /** The fill states in runs of `RUN_BARS` bars; a run is the same array while nothing in it changed. */
  fills: readonly (readonly FillState[])[];
  colour: string;
  /** The cursor's bar, and whether this row is the cursor's track. */
  cursorBar: number;
  own: boolean;
  playBar: number | null;
}

/** `bar` counted from a run's first bar, or -1 outside the run: a run's props change only for its own bars. */
const inRun = (bar: number | null, start: number, length: number) =>
  bar !== null && bar >= start && bar < start + length ? bar - start : -1;

interface CellRunProps {
  track: number;
  start: number;
  fills: readonly FillState[];
  colour: string;
  cursorAt: number;
  own: boolean;
  playAt: number;
}

// One run of a row's cells, without an element of its own: a long score has thousands of cells,
// and an edit or a cursor move changes one or two runs.
const CellRun = memo(function CellRun({ track, start, fills, colour, cursorAt, own, playAt }: CellRunProps) {
  return (
    <>
      {fills.map((fill, i) => {
        const bar = start + i;
        const at = i === cursorAt ? (own ? ' cur' : ' col') : '';
        const play = i === playAt ? ' play' : '';
        return (
          <div
            key={bar}
            class={`g-cell ${fill}${at}${play}`}
            style={fill === 'empty' ? undefined : { '--tc': colour }}
            title={cellTitle(track, bar, fill)}
            data-track={track}
            data-bar={bar}
          />
        );
      })}
    </>
  );
});

// Rows are drawn again only when what they show changes: a cursor move inside its bar or a mixer
// change leaves them alone.
const OverviewRow = memo(function OverviewRow({ track, fills, colour, cursorBar, own, playBar }: RowProps) {
  return (
    <div class="global-row">
      {fills.map((run, r) => {
        const start = r * RUN_BARS;
        return (
          <CellRun
            key={r}
            track={track}
            start={start}
            fills={run}
            colour={colour}
            cursorAt={inRun(cursorBar, start, run.length)}
            own={own}
            playAt={inRun(playBar, start, run.length)}
          />
        );
      })}
    </div>
  );
});

interface NumberRunProps {
  start: number;
  /** Per bar of the run, whether its master bar has sync points. */
  synced: readonly boolean[];
  cursorAt: number;
  playAt: number;
}

const NumberRun = memo(function NumberRun({ start, synced, cursorAt, playAt }: NumberRunProps) {
  return (
    <>
      {synced.map((sync, i) => {
        const cur = i === cursorAt ? ' cur' : '';
        const play = i === playAt ? ' play' : '';
        return (
          <div key={start + i} class={`g-num${cur}${play}${sync ? ' sync' : ''}`} data-bar={start + i}>
            {start + i + 1}
          </div>
        );
      })}
    </>
  );
});

function MixRow({ track, active, changed }: { track: model.Track; active: boolean; changed: () => void }) {
  const i = track.index;
  const info = track.playbackInfo;
  const mixed =
    <T,>(apply: (index: number, value: T) => void, value: T) =>
    () => {
      apply(i, value);
      changed();
    };
  const slider = (apply: (index: number, value: number) => void) => (e: JSX.TargetedEvent<HTMLInputElement>) => {
    apply(i, Number(e.currentTarget.value));
    changed();
  };
  return (
    <div class={active ? 'mix-row active' : 'mix-row'} onMouseDown={() => editor.gotoTrack(i)}>
      <span class="c-num">{i + 1}</span>
      <span class="c-name" title={track.name || undefined} onDblClick={() => ui().openDialog('trackProps')}>
        <span class="swatch" style={{ background: colourOf(track) }} />
        {trackLabel(track)}
      </span>
      <button
        type="button"
        class={info.isMute ? 'c-ms toggle on mute' : 'c-ms toggle'}
        title="Mute"
        onMouseDown={keepCursorAndFocus}
        onClick={mixed(setTrackMute, !info.isMute)}
      >
        M
      </button>
      <button
        type="button"
        class={info.isSolo ? 'c-ms toggle on solo' : 'c-ms toggle'}
        title="Solo"
        onMouseDown={keepCursorAndFocus}
        onClick={mixed(setTrackSolo, !info.isSolo)}
      >
        S
      </button>
      <input
        type="range"
        class="c-vol"
        min={0}
        max={16}
        step={1}
        value={info.volume}
        title={`Volume ${info.volume}`}
        onMouseDown={keepCursor}
        onInput={slider(setTrackVolume)}
      />
      <input
        type="range"
        class="c-pan"
        min={0}
        max={16}
        step={1}
        value={info.balance}
        title={panTitle(info.balance)}
        onMouseDown={keepCursor}
        onInput={slider(setTrackBalance)}
      />
      {track.staves[0].isPercussion ? (
        <span class="c-ins muted">Percussion</span>
      ) : (
        <InstrumentSelect
          class="c-ins"
          value={info.program}
          onMouseDown={keepCursor}
          onChoose={(program) => mixed(setTrackProgram, program)()}
        />
      )}
    </div>
  );
}

export function TrackPanel() {
  const { score, cursor, revision } = useEditor();
  const playBar = usePlayingBeats((s) => s.bar);
  const theme = useUi((s) => s.view.theme);
  // the mixer changes the score without telling the editor's listeners
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  const changed = () => redraw(undefined);
  const panel = useRef<HTMLDivElement>(null);
  const mix = useRef<HTMLDivElement>(null);

  const cell = densities[activeTheme(theme).density].cell;
  // the runs of the last render that are unchanged are handed on as they were
  const runs = useRef<{ fills: (readonly FillState[])[][]; synced: (readonly boolean[])[] }>({ fills: [], synced: [] });
  const fills = useMemo(() => {
    const before = runs.current.fills;
    return (runs.current.fills = fillTable(score).map((row, i) => runsOf(row, before[i])));
  }, [score, revision]);
  // sync points change without a new revision: read on every drawing
  const synced = (runs.current.synced = runsOf(
    score.masterBars.map((m) => !!m.syncPoints && m.syncPoints.length > 0),
    runs.current.synced,
  ));
  const markers = useMemo(() => markerList(score), [score, revision]);
  const bars = score.masterBars.length;
  const followed = playBar ?? cursor.bar;

  useLayoutEffect(() => {
    const el = panel.current;
    if (!el || !mix.current) return;
    const to = followScroll(el.scrollLeft, followed * cell, cell, el.clientWidth - mix.current.offsetWidth);
    if (to !== null) el.scrollLeft = to;
  }, [followed]);

  return (
    <div ref={panel} class="track-panel">
      <div ref={mix} class="mix">
        <div class="mix-top">
          <div class="mix-markers">Markers</div>
          <div class="mix-head">
            <span class="c-num">#</span>
            <span class="c-name">Track</span>
            <span class="c-ms">M</span>
            <span class="c-ms">S</span>
            <span class="c-vol">Volume</span>
            <span class="c-pan">Pan</span>
            <span class="c-ins">Instrument</span>
          </div>
        </div>
        {score.tracks.map((track) => (
          <MixRow key={track.index} track={track} active={track.index === cursor.track} changed={changed} />
        ))}
      </div>
      <div class="global" onMouseDown={overviewMouseDown} onContextMenu={overviewContextMenu}>
        <div class="global-top">
          <div class="global-markers" style={{ width: `${bars * cell}px` }}>
            {markers.map((m) => (
              <button
                key={m.bar}
                type="button"
                class="g-marker"
                style={{ left: `${m.bar * cell}px`, width: `${m.span * cell}px` }}
                title={`${m.text} (bar ${m.bar + 1})`}
                onMouseDown={(e) => {
                  e.stopPropagation();
                  editor.gotoBar(m.bar);
                }}
              >
                {m.text}
              </button>
            ))}
          </div>
          <div class="global-head">
            {synced.map((run, r) => {
              const start = r * RUN_BARS;
              return (
                <NumberRun
                  key={r}
                  start={start}
                  synced={run}
                  cursorAt={inRun(cursor.bar, start, run.length)}
                  playAt={inRun(playBar, start, run.length)}
                />
              );
            })}
          </div>
        </div>
        {score.tracks.map((track, i) => (
          <OverviewRow
            key={i}
            track={i}
            fills={fills[i] ?? []}
            colour={colourOf(track)}
            cursorBar={cursor.bar}
            own={i === cursor.track}
            playBar={playBar}
          />
        ))}
      </div>
    </div>
  );
}
