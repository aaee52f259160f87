// What the score information and track dialogs apply, apart from their fields.

import type { model } from '@coderline/alphatab';
import type { EditOp } from '../../document/ops/edit';

export const scoreInfoFields = [
  ['title', 'Title'],
  ['subTitle', 'Subtitle'],
  ['artist', 'Artist'],
  ['album', 'Album'],
  ['words', 'Lyrics by'],
  ['music', 'Music by'],
  ['copyright', 'Copyright'],
  ['tab', 'Tabbed by'],
  ['instructions', 'Instructions'],
  ['notices', 'Notices'],
] as const;

export type ScoreInfoKey = (typeof scoreInfoFields)[number][0];
export type ScoreInfo = Record<ScoreInfoKey, string>;

export const scoreInfoOf = (score: model.Score): ScoreInfo =>
  Object.fromEntries(scoreInfoFields.map(([key]) => [key, score[key] ?? ''])) as ScoreInfo;

/** Writes all ten texts, empty ones included; shown on every page, so the whole score is drawn again. */
export function setScoreInfo(info: ScoreInfo): EditOp {
  const op: EditOp = (score, cursor) => {
    for (const [key] of scoreInfoFields) score[key] = info[key];
    return cursor;
  };
  op.header = true;
  return op;
}

const hex2 = (n: number): string => n.toString(16).padStart(2, '0');

/** "#rrggbb" in lower case, as the colour picker takes it. */
export const colourText = (c: model.Color): string => `#${hex2(c.r)}${hex2(c.g)}${hex2(c.b)}`;

export type TrackPosition = 'after' | 'before' | 'end';

/** Where a new track goes, from the cursor's track and the number of tracks at the moment of OK. */
export function insertionIndex(position: TrackPosition, cursorTrack: number, trackCount: number): number {
  return position === 'after' ? cursorTrack + 1 : position === 'before' ? cursorTrack : trackCount;
}
