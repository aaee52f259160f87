// The score as notation and tablature, with the edit state laid over it and the mouse on it.

import * as alphaTab from '@coderline/alphatab';
import { useLayoutEffect, useRef } from 'preact/hooks';
import { editor } from '../../document/editor';
import { ui, useUi } from '../../frame/uiStore';
import { useStore } from '../../frame/useStore';
import { playback } from '../playbackSeam';
import { ScoreHost } from './host';
import { cursorAtPointer } from './overlays';
import './scoreView.css';

const PRIMARY = 0;

export function onMouseDown(view: ScoreHost, e: MouseEvent): void {
  const primary = e.button === PRIMARY;
  // a right click keeps the selection for the context menu
  if (!primary && editor.selection) return;
  const hit = cursorAtPointer(view, e);
  if (!hit) return;
  const selecting = ui().view.selection;
  if (selecting && primary && e.shiftKey && hit.cursor.track === editor.cursor.track) editor.extendTo(hit.cursor);
  else editor.setCursor(hit.cursor);
  view.dragSelecting = selecting && primary;
  const engine = hit.engine;
  if (engine.playerState === alphaTab.synth.PlayerState.Playing && engine.tickCache)
    playback.seekTo(engine.tickCache.getBeatStart(hit.beat));
}

export function onMouseMove(view: ScoreHost, e: MouseEvent): void {
  if (!view.dragSelecting) return;
  // the button came up outside the view
  if ((e.buttons & 1) === 0) {
    view.dragSelecting = false;
    return;
  }
  const hit = cursorAtPointer(view, e);
  const { cursor } = editor;
  if (!hit || hit.cursor.track !== cursor.track) return;
  if (hit.cursor.bar !== cursor.bar || hit.cursor.beat !== cursor.beat) editor.extendTo(hit.cursor);
}

export function hostClass(playing: boolean, recording: boolean, layout: string): string {
  return `score-host${playing ? ' playing' : ''}${recording ? ' recording' : ''}${layout === 'page' ? ' paged' : ''}`;
}

export function ScoreView() {
  const layout = useUi((s) => s.view.layout);
  const zoom = useUi((s) => s.view.zoom);
  useUi((s) => s.view.standardNotation);
  useUi((s) => s.view.theme);
  useUi((s) => s.view.multitrack);
  const playing = useUi((s) => s.player.playing);
  const recording = useStore(playback.guitarInputStore, (s) => s.recording);

  const view = useRef<ScoreHost>(null);
  view.current ??= new ScoreHost();
  const host = useRef<HTMLDivElement>(null);
  const wrap = useRef<HTMLDivElement>(null);
  const container = useRef<HTMLDivElement>(null);
  const bar = useRef<HTMLDivElement>(null);
  const selections = useRef<HTMLDivElement>(null);
  const column = useRef<HTMLDivElement>(null);
  const cursor = useRef<HTMLDivElement>(null);
  const take = useRef<HTMLDivElement>(null);

  useLayoutEffect(() => {
    const v = view.current!;
    v.create({
      host: host.current!,
      wrap: wrap.current!,
      container: container.current!,
      bar: bar.current!,
      selections: selections.current!,
      column: column.current!,
      cursor: cursor.current!,
      take: take.current!,
    });
    // The score follows the document on its own, ahead of the panels' redraw: its drawing is what
    // a key is typed for, and the panels take their turn after it (see pacedRendering).
    let due = false;
    const stop = editor.subscribe(() => {
      if (due) return;
      due = true;
      queueMicrotask(() => {
        due = false;
        if (v.engine) v.update();
      });
    });
    return () => {
      stop();
      v.destroy();
    };
  }, []);

  useLayoutEffect(() => view.current!.update());

  const v = view.current;
  return (
    <div
      ref={host}
      class={hostClass(playing, recording, layout)}
      style={{ '--zoom': String(zoom) }}
      onMouseDown={(e) => onMouseDown(v, e)}
      onMouseMove={(e) => onMouseMove(v, e)}
      onMouseUp={() => {
        v.dragSelecting = false;
      }}
      onContextMenu={(e) => {
        e.preventDefault();
        ui().setMenu({ x: e.clientX, y: e.clientY });
      }}
    >
      <div ref={wrap} class="score-wrap">
        <div ref={container} class="score-at" />
        <div ref={bar} class="edit-bar" />
        <div ref={selections} class="edit-selections" />
        <div ref={column} class="edit-column" />
        <div ref={cursor} class="edit-cursor" />
        <div ref={take} class="take-cursor" />
      </div>
    </div>
  );
}
