// The line along the bottom of the window: file, title, cursor position, track, how full the
// cursor's bar is, the recording indicator and the latest status message. Display only.

import type { model } from '@coderline/alphatab';
import type { Cursor } from '../document/cursor';
import { editor, useEditor } from '../document/editor';
import { type FillState, barFillState, barOf, staffOf, voiceFill } from '../document/model';
import { playback } from '../views/playbackSeam';
import { usePlayingBeats } from './playingBeats';
import './statusBar.css';
import { ui, useUi } from './uiStore';
import { useStore } from './useStore';

export const fillTitles: Readonly<Record<FillState, string>> = {
  empty: 'Empty bar',
  short: 'Bar too short',
  full: 'Bar complete',
  over: 'Bar too long',
};

/** Ticks as quarter notes, to the hundredth, without trailing zeros: 1440 reads "1.5". */
export const quarterText = (ticks: number): string => String(Math.round((ticks / 960) * 100) / 100);

export interface StatusProps {
  score: model.Score;
  cursor: Cursor;
  dirty: boolean;
  fileName: string;
  filePath: string | null;
  message: string;
  recording: boolean;
  playingBar: number | null;
}

function titleText(score: model.Score, fileName: string): string | null {
  const text = [score.title, score.artist].filter((t) => t).join(' - ');
  return text && text !== fileName.replace(/\.[^.]*$/, '') ? text : null;
}

function stringText(staff: model.Staff, string: number): string {
  return staff.isPercussion ? `Line ${string}` : `String ${staff.tuning.length - string + 1}`;
}

function trackText(track: model.Track): string {
  const plain = `Track ${track.index + 1}`;
  return track.name && track.name !== plain ? `${plain} · ${track.name}` : plain;
}

/** The status line for a document state; the component below feeds it from the stores. */
export function StatusLine(p: StatusProps) {
  const { score, cursor } = p;
  const staff = staffOf(score, cursor.track);
  const bar = barOf(score, cursor.track, cursor.bar);
  const state = barFillState(bar);
  const filled = voiceFill(bar.voices[0]);
  const length = bar.masterBar.calculateDuration();
  const meter = length > 0 ? Math.min(100, (filled / length) * 100) : 0;
  const title = titleText(score, p.fileName);
  return (
    <div class="statusbar">
      <span class="seg file" {...(p.filePath ? { title: p.filePath } : {})}>
        {p.fileName}
        {p.dirty && <i class="dirty" title="Unsaved changes" />}
      </span>
      {title !== null && <span class="seg">{title}</span>}
      <span class="seg">
        {`Bar ${cursor.bar + 1} / ${score.masterBars.length} · Beat ${cursor.beat + 1} · ${stringText(staff, cursor.string)}`}
      </span>
      <span class="seg">{trackText(score.tracks[cursor.track])}</span>
      <span class={`seg fill ${state}`} title={`${fillTitles[state]} (quarters)`}>
        <i class="meter">
          <i style={{ width: `${meter}%` }} />
        </i>
        {`${quarterText(filled)} / ${quarterText(length)}`}
      </span>
      {p.recording && <span class="seg rec">{`● REC · Bar ${(p.playingBar ?? cursor.bar) + 1}`}</span>}
      <span class="message">{p.message}</span>
    </div>
  );
}

export function StatusBar() {
  useEditor();
  const fileName = useUi((s) => s.fileName);
  const message = useUi((s) => s.message);
  const recording = useStore(playback.guitarInputStore, (s) => s.recording);
  const playingBar = usePlayingBeats((s) => s.bar);
  return (
    <StatusLine
      score={editor.score}
      cursor={editor.cursor}
      dirty={editor.dirty}
      fileName={fileName}
      filePath={ui().filePath}
      message={message}
      recording={recording}
      playingBar={playingBar}
    />
  );
}
