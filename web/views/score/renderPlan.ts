// When the score view asks the engine for a render, and what kind: pushing settings and laying out
// the whole score is what costs, so an edit re-renders from its first changed bar when it can.

import type { model, rendering } from '@coderline/alphatab';
import { staffOf } from '../../document/model';

export interface ViewInputs {
  tracks: readonly number[];
  layout: 'page' | 'horizontal';
  standardNotation: boolean;
  zoom: number;
  theme: string;
}

/** The track indexes to render: the cursor's track, or with multitrack the tracks shown together. */
export function visibleTracks(score: model.Score, cursorTrack: number, multitrack: boolean): number[] {
  if (!multitrack) return [cursorTrack];
  const shown = score.tracks.filter((t) => t.isVisibleOnMultiTrack || t.index === cursorTrack).map((t) => t.index);
  return shown.length > 0 ? shown : [cursorTrack];
}

/** Everything besides the score that the drawing depends on, e.g. "0,2|page|true|1|ink". */
export const renderKey = (v: ViewInputs): string =>
  [v.tracks.join(','), v.layout, String(v.standardNotation), String(v.zoom), v.theme].join('|');

/** Standard notation is forced where a drum track is shown: its tablature alone tells too little. */
export const needsScoreStaff = (score: model.Score, v: ViewInputs): boolean =>
  v.standardNotation || v.tracks.some((t) => staffOf(score, t)?.isPercussion);

export interface RenderState {
  /** The score whose render last finished; null while one is pending. */
  renderedScore: model.Score | null;
  renderKey: string;
  lastRevision: number;
}

export interface RenderPlan {
  key: string;
  /** Settings go to the engine (a full layout) unless the render continues the last one. */
  pushSettings: boolean;
  /** Undefined: a full render. */
  hints: rendering.RenderHints | undefined;
  /** The player's MIDI is stale: an edit of the score the engine already holds. */
  midiDue: boolean;
}

export interface Document {
  score: model.Score;
  revision: number;
  firstChangedBar: number;
}

/** The render step for a document and view, given the state after the previous step. */
export function planRender(
  state: RenderState,
  doc: Document,
  view: ViewInputs,
  engineScore: model.Score | null,
): RenderPlan {
  const key = renderKey(view);
  const incremental = state.renderedScore === doc.score && key === state.renderKey;
  return {
    key,
    pushSettings: !incremental,
    // from bar 0 too: the engine patch lays out in full when the header changed
    hints: incremental ? { reuseViewport: true, firstChangedMasterBar: doc.firstChangedBar } : undefined,
    midiDue: engineScore === doc.score && doc.revision !== state.lastRevision,
  };
}
