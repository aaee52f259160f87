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
import { cellCursor, cellTitle, fillTable, followScroll, markerList, panTitle, trackLabel } from './trackPanel';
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
  fills: readonly FillState[];
  colour: string;
  /** The cursor's bar, and whether this row is the cursor's track. */
  cursorBar: number;
  own: boolean;
  playBar: number | null;
}

// Rows are drawn again only when what they show changes: a cursor move inside its bar or a mixer
// change leaves them alone.
const OverviewRow = memo(function OverviewRow({ track, fills, colour, cursorBar, own, playBar }: RowProps) {
  return (
    <div class="global-row">
      {fills.map((fill, bar) => {
        const at = bar === cursorBar ? (own ? ' cur' : ' col') : '';
        const play = bar === playBar ? ' play' : '';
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
    </div>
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
  const fills = useMemo(() => fillTable(score), [score, revision]);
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
            {score.masterBars.map((m, bar) => {
              const cur = bar === cursor.bar ? ' cur' : '';
              const play = bar === playBar ? ' play' : '';
              const sync = m.syncPoints && m.syncPoints.length > 0 ? ' sync' : '';
              return (
                <div key={bar} class={`g-num${cur}${play}${sync}`} data-bar={bar}>
                  {bar + 1}
                </div>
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
