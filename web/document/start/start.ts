// What the start screen shows and passes on: tuning names and choices, template summaries and
// tempos, and the recent entries' names and days.

import type { ScoreTemplate } from '../files/templates';
import { startTunings, tuningPresets } from '../tunings';
import { loadUserTunings, type TuningEntry } from '../../views/library/tunings';

export type TuningKind = keyof typeof startTunings;

export const SAVED = 'saved:';

/** "Guitar Drop D" → "Drop D", "Bass 4 (E A D G)" → "4-string (E A D G)". */
export function tuningLabel(name: string): string {
  const text = name.replace(/^Guitar /, '').replace(/^Bass (\d)/, '$1-string');
  return text.charAt(0).toUpperCase() + text.slice(1);
}

export const choiceLabel = (key: string): string => (key.startsWith(SAVED) ? key.slice(SAVED.length) : tuningLabel(key));

export interface SavedTuning {
  key: string;
  name: string;
  pitches: number[];
}

/** Saved tunings of a kind: a highest string of 48 (C3) or lower makes a bass tuning. */
export function savedTunings(kind: TuningKind, list: readonly TuningEntry[] = loadUserTunings()): SavedTuning[] {
  return list
    .filter((t) => t.tuning.length > 0 && (Math.max(...t.tuning) <= 48) === (kind === 'bass'))
    .map((t) => ({ key: SAVED + t.name, name: t.name, pitches: t.tuning }));
}

/** The pitches behind a choice, read afresh; undefined for a saved tuning deleted meanwhile. */
export function choicePitches(kind: TuningKind, key: string): number[] | undefined {
  const preset = tuningPresets.find((p) => p.name === key);
  if (preset) return [...preset.pitches];
  return savedTunings(kind).find((t) => t.key === key)?.pitches;
}

/** The typed tempo as a whole number within 20 to 400; 120 for nothing, 0 or no number. */
export function templateBpm(typed: string | number): number {
  const bpm = Math.round(Number(typed));
  if (!Number.isFinite(bpm) || bpm === 0) return 120;
  return Math.max(20, Math.min(400, bpm));
}

/** The tempo the form starts at. */
export const templateTempo = (t: ScoreTemplate): number => t.tempo || 120;

/** "3 instruments · 4/4". */
export function templateSummary(t: ScoreTemplate): string {
  const n = t.tracks.length;
  return `${n} instrument${n === 1 ? '' : 's'} · ${t.num}/${t.den}`;
}

/** The name without its last extension, and the extension without its dot ("" when none). */
export function nameParts(name: string): [string, string] {
  const dot = name.lastIndexOf('.');
  return dot < 0 ? [name, ''] : [name.slice(0, dot), name.slice(dot + 1)];
}

const DAY_MS = 86_400_000;

/** When a file was used, counted in whole 24-hour spans back from now. */
export function relativeDay(time: number | undefined, now = Date.now()): string {
  if (!time) return '';
  const days = Math.floor((now - time) / DAY_MS);
  if (days < 1) return 'Today';
  if (days < 2) return 'Yesterday';
  if (days < 7) return `${days} days ago`;
  return new Date(time).toLocaleDateString();
}
