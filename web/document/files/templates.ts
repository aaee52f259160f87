// Score templates: the instrument set-up of a score without its notes, kept in local storage.
import type { model } from '@coderline/alphatab';
import { editor } from '../editor';
import { cloneScore } from '../engine';
import { createTrack, newScore } from '../factories';
import { asRecord, readJson, writeText } from './storage';

export const TEMPLATES_KEY = 'quillmere.templates';

export interface TemplateTrack {
  name: string;
  percussion: boolean;
  /** Open-string pitches, highest string first; empty when the staff has no string tuning. */
  tuning: number[];
  capo: number;
  program: number;
  volume: number;
  balance: number;
}

export interface ScoreTemplate {
  name: string;
  num: number;
  den: number;
  tempo: number;
  tracks: TemplateTrack[];
}

const isInt = (v: unknown): v is number => Number.isInteger(v);
const isNum = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

function isTemplateTrack(value: unknown): value is TemplateTrack {
  const t = asRecord(value);
  return (
    !!t &&
    typeof t.name === 'string' &&
    typeof t.percussion === 'boolean' &&
    Array.isArray(t.tuning) &&
    t.tuning.every(isInt) &&
    [t.capo, t.program, t.volume, t.balance].every(isInt)
  );
}

// An entry that cannot make a score is dropped on reading, so the start screen never meets it.
function isTemplate(value: unknown): value is ScoreTemplate {
  const t = asRecord(value);
  return (
    !!t &&
    typeof t.name === 'string' &&
    isInt(t.num) &&
    t.num > 0 &&
    isInt(t.den) &&
    t.den > 0 &&
    isNum(t.tempo) &&
    Array.isArray(t.tracks) &&
    t.tracks.every(isTemplateTrack)
  );
}

// Everything stored under the key, also what this version cannot read: a write keeps those
// entries as they were, since a newer version may have written them.
function storedEntries(): unknown[] {
  const stored = readJson(TEMPLATES_KEY) ?? [];
  return Array.isArray(stored) ? stored : [];
}

/** The stored templates in the order they were saved; sound entries only. */
export function loadTemplates(): ScoreTemplate[] {
  return storedEntries().filter(isTemplate);
}

/** Replaces the stored list; null when stored, else the storage's failure text. */
export function storeTemplates(list: readonly unknown[]): string | null {
  return writeText(TEMPLATES_KEY, JSON.stringify(list));
}

/** The stored entries without the readable template of that name. */
const entriesWithout = (name: string) => storedEntries().filter((t) => !(isTemplate(t) && t.name === name));

const roundHalfUp = (x: number) => Math.floor(x + 0.5);

/** The template of a score: its first bar's signature and tempo and each track's set-up. */
export function templateOf(score: model.Score, name: string): ScoreTemplate {
  const first = score.masterBars[0];
  return {
    name,
    num: first.timeSignatureNumerator,
    den: first.timeSignatureDenominator,
    tempo: roundHalfUp(first.tempoAutomations[0]?.value ?? score.tempo),
    tracks: score.tracks.map((track) => {
      const staff = track.staves[0];
      return {
        name: track.name,
        percussion: staff.isPercussion,
        tuning: [...staff.tuning],
        capo: staff.capo,
        program: track.playbackInfo.program,
        volume: track.playbackInfo.volume,
        balance: track.playbackInfo.balance,
      };
    }),
  };
}

/**
 * Stores the current score as a template, replacing one of the same name (the new one goes last).
 * Throws when storage refuses it, so that the caller does not report it as saved.
 */
export function saveScoreAsTemplate(name: string): ScoreTemplate {
  const template = templateOf(editor.score, name);
  const failure = storeTemplates([...entriesWithout(name), template]);
  if (failure !== null) throw new Error(`Cannot save the template “${name}”: ${failure}`);
  return template;
}

export function removeTemplate(name: string): void {
  storeTemplates(entriesWithout(name));
}

/** Four empty bars of the template's signature and tracks, starting at `bpm`. */
export function scoreFromTemplate(template: ScoreTemplate, bpm: number): model.Score {
  const score = newScore();
  for (const bar of score.masterBars) {
    bar.timeSignatureNumerator = template.num;
    bar.timeSignatureDenominator = template.den;
  }
  score.masterBars[0].tempoAutomations[0].value = bpm;
  score.tracks = [];
  for (const t of template.tracks) {
    const track = createTrack(score, {
      name: t.name,
      percussion: t.percussion,
      program: t.program,
      tuning: t.tuning.length > 0 ? t.tuning : undefined,
    });
    track.staves[0].capo = t.capo;
    track.playbackInfo.volume = t.volume;
    track.playbackInfo.balance = t.balance;
    score.addTrack(track);
  }
  return cloneScore(score);
}
