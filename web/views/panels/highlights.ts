// Which notes the instrument panel lights: the cursor's beat (or what the player sounds on the
// cursor's track), the extra notes of the display mode, and the chosen scale; and the press
// handling that every fret, key and pad shares.

import type { model } from '@coderline/alphatab';
import type { JSX } from 'preact';
import type { Cursor } from '../../document/cursor';
import { editor as editorStore, type EditorStore, useEditor } from '../../document/editor';
import { barOf, beatOf, openPitch, staffOf } from '../../document/model';
import { usePlayingBeats } from '../../frame/playingBeats';
import { type ScaleChoice, type ViewSettings, useUi } from '../../frame/uiStore';
import { auditionCursor } from '../../playback/player';
import { noteName, pitchClass, scaleNoteLabel } from '../library/scales';

/** Position key → pitch: "string:fret" for the fretboard, "p:pitch" for keys and pads. */
export type NoteMap = Map<string, number>;

export interface InstrumentHighlights {
  editor: EditorStore;
  view: ViewSettings;
  staff: model.Staff;
  beatNotes: NoteMap;
  extra: NoteMap;
  scale: ScaleChoice | null;
  isPlaying: boolean;
}

export type Highlights = Omit<InstrumentHighlights, 'editor'>;

export const cellKey = (string: number, fret: number): string => `${string}:${fret}`;
export const pitchKey = (pitch: number): string => `p:${pitch}`;

/** On drum tracks the fret holds the drum number; elsewhere the string's open pitch plus the fret. */
export const notePitch = (staff: model.Staff, note: model.Note): number =>
  staff.isPercussion ? note.fret : openPitch(staff, note.string) + note.fret;

function addBeat(map: NoteMap, staff: model.Staff, beat: model.Beat | undefined): void {
  for (const note of beat?.notes ?? []) {
    if (note.isDead) continue;
    const pitch = notePitch(staff, note);
    map.set(cellKey(note.string, note.fret), pitch);
    map.set(pitchKey(pitch), pitch);
  }
}

/** The highlight record for a score, cursor, view and the player's sounding beats. */
export function computeHighlights(
  score: model.Score,
  cursor: Cursor,
  view: ViewSettings,
  sounding: readonly model.Beat[],
): Highlights {
  const staff = staffOf(score, cursor.track);
  const track = score.tracks[cursor.track];
  const voice = barOf(score, cursor.track, cursor.bar)?.voices[0];
  const playing = sounding.filter((b) => b.voice?.bar?.staff?.track === track);
  const beatNotes: NoteMap = new Map();
  const extra: NoteMap = new Map();
  if (playing.length > 0) {
    for (const beat of playing) addBeat(beatNotes, staff, beat);
  } else {
    addBeat(beatNotes, staff, beatOf(score, cursor.track, cursor.bar, cursor.beat));
    if (view.showMode === 'bar') {
      for (const beat of voice?.beats ?? []) addBeat(extra, staff, beat);
    } else if (view.showMode === 'next') {
      const next = voice?.beats[cursor.beat + 1] ?? beatOf(score, cursor.track, cursor.bar + 1, 0);
      addBeat(extra, staff, next);
    }
  }
  const scale = view.showMode === 'scale' && view.scale ? view.scale : null;
  return { view, staff, beatNotes, extra, scale, isPlaying: playing.length > 0 };
}

/** Subscribes to the editor store, the view and the playing beats; draws again on every change. */
export function useInstrumentHighlights(): InstrumentHighlights {
  const editor = useEditor();
  const view = useUi((s) => s.view);
  const beats = usePlayingBeats((s) => s.beats);
  return { editor, ...computeHighlights(editor.score, editor.cursor, view, beats) };
}

export type StateClass = 'play' | 'beat' | 'extra' | 'scale';

/** The one state class of a position; scale marks only where `scaled` (fretboard cells and keys). */
export function stateClass(h: Highlights, key: string, pitch: number, scaled = true): StateClass | null {
  if (h.beatNotes.has(key)) return h.isPlaying ? 'play' : 'beat';
  if (h.extra.has(key)) return 'extra';
  if (scaled && h.scale && scaleNoteLabel(h.scale, pitch, h.view.scaleLabel) !== undefined) return 'scale';
  return null;
}

/** The state class followed by "root" where the scale's root lies on a position that is no beat note. */
export function stateClasses(h: Highlights, key: string, pitch: number): string {
  const state = stateClass(h, key, pitch);
  // a scale name the table lacks marks nothing, its root included
  const root =
    h.scale !== null &&
    !h.beatNotes.has(key) &&
    pitchClass(pitch - h.scale.root) === 0 &&
    scaleNoteLabel(h.scale, pitch, h.view.scaleLabel) !== undefined;
  return [state, root ? 'root' : null].filter(Boolean).join(' ');
}

/** The text on a fretboard dot or key: names by the naming setting, scale labels on scale notes. */
export function positionLabel(h: Highlights, key: string, pitch: number): string {
  if (h.beatNotes.has(key)) return h.view.naming === 'none' ? '' : noteName(pitch);
  const scaleLabel = h.scale ? scaleNoteLabel(h.scale, pitch, h.view.scaleLabel) : undefined;
  if (scaleLabel !== undefined) return scaleLabel;
  if (h.extra.has(key) && h.view.naming === 'all') return noteName(pitch);
  return '';
}

export interface PadHandlers {
  onMouseDown: (e: JSX.TargetedMouseEvent<HTMLElement>) => void;
  onContextMenu: (e: JSX.TargetedMouseEvent<HTMLElement>) => void;
}

/**
 * Makes an element a pad: any button runs the edit (one undo step per press) and sounds the cursor;
 * the right button then steps to the next beat. The press never takes the focus or selects text.
 */
export function padHandlers(action: () => void): PadHandlers {
  return {
    onMouseDown: (e) => {
      e.preventDefault();
      action();
      auditionCursor();
      if (e.button === 2) editorStore.right();
    },
    onContextMenu: (e) => e.preventDefault(),
  };
}
