// The detection check: about half a minute of listening to the guitar that is plugged in (the
// muted strings, single picked notes, fully muted hits) from which the gate, the attack, the
// same-note attack, the clarity and the muted-note window are set. While the notes and muted steps
// run, permissive settings are laid over the preferences, so that the back end reports nearly
// every attack, also those the user's own settings would drop.

import { createStore } from 'zustand/vanilla';
import { diagLog } from '../document/io/diagLog';
import {
  acquireInput,
  guitarInputStore,
  type InputEvent,
  type InputPrefs,
  onInputEvent,
  overrideInputSettings,
  releaseInput,
  setInputPrefs,
} from './guitarInput';
import { roundHalfUp } from './placement';

export type CheckStep = 'idle' | 'quiet' | 'notes' | 'muted' | 'done';

export interface DetectionCheckState {
  step: CheckStep;
  /** Whole seconds left in the step. */
  left: number;
  /** Picks heard in the notes step, muted hits heard in the muted step. */
  count: number;
  /** The settings the finished check stored. */
  result: Partial<InputPrefs> | null;
  /** The warnings of the finished check. */
  notes: string[];
}

/** One attack the back end reported, as a `note` or a `rejected` event. */
export interface CheckAttack {
  t: number;
  strength: number;
  clarity: number;
  level: number;
  midi: number | null;
}

export const QUIET_S = 3;
export const NOTES_S = 20;
export const MUTED_S = 8;
export const NOTES_GOAL = 8;
export const MUTED_GOAL = 4;
export const EARLY_ADVANCE_MS = 1200;
export const TICK_MS = 1000;
/** How long after a pick an attack may still be that pick's ringing. */
export const RING_WINDOW_MS = 1500;

export const detectionCheckStore = createStore<DetectionCheckState>()(() => ({
  step: 'idle',
  left: 0,
  count: 0,
  result: null,
  notes: [],
}));

const check = () => detectionCheckStore.getState();
const setCheck = (changes: Partial<DetectionCheckState>) => detectionCheckStore.setState(changes);

let countdown: ReturnType<typeof setInterval> | undefined;
let advancePending: CheckStep | null = null;
let unsubscribe: (() => void) | undefined;
let quietLevels: number[] = [];
let checkAttacks: CheckAttack[] = [];
let checkResult: Partial<InputPrefs> = {};
let checkNoteLevel = -20;
let checkTop = -20;
let quietLevel = -80;
let checkWarnings: string[] = [];
// Raised by every start and cancel: a start still waiting for the input, or an early advance of
// an earlier run, sees that it is stale.
let run = 0;

// ---- Small functions ------------------------------------------------------------------------

/** The element at floor(q × (n − 1)) of the sorted list, no interpolation; NaN for none. */
export function percentile(list: readonly number[], q: number): number {
  if (list.length === 0) return NaN;
  const sorted = [...list].sort((a, b) => a - b);
  const i = Math.max(0, Math.min(sorted.length - 1, Math.floor(q * (sorted.length - 1))));
  return sorted[i];
}

export const clamp = (x: number, lo: number, hi: number): number => Math.max(lo, Math.min(hi, x));
export const roundToHalf = (x: number): number => roundHalfUp(2 * x) / 2;
const samePitchClass = (a: number | null, b: number | null): boolean =>
  a !== null && b !== null && (((a - b) % 12) + 12) % 12 === 0;
const fixed1 = (x: number): string => x.toFixed(1);

export const checkRunning = (): boolean => check().step !== 'idle' && check().step !== 'done';

// ---- Evaluation ------------------------------------------------------------------------------

export interface Classified {
  picks: CheckAttack[];
  ringing: CheckAttack[];
  quiet: CheckAttack[];
  top: number;
}

/** Splits attacks into picks, the ringing of the pick before, and sounds far below the top. */
export function classifyAttacks(attacks: readonly CheckAttack[]): Classified {
  const top = percentile(
    attacks.map((a) => a.level),
    0.9,
  );
  const picks: CheckAttack[] = [];
  const ringing: CheckAttack[] = [];
  const quiet: CheckAttack[] = [];
  let last: CheckAttack | null = null;
  for (const a of [...attacks].sort((x, y) => x.t - y.t)) {
    if (!(a.level >= top - 30)) {
      quiet.push(a);
    } else if (
      last !== null &&
      a.t - last.t < RING_WINDOW_MS &&
      (samePitchClass(a.midi, last.midi) || a.strength < last.strength - 10 || a.strength < 1.5)
    ) {
      ringing.push(a);
    } else {
      picks.push(a);
      last = a;
    }
  }
  return { picks, ringing, quiet, top };
}

export interface NotesEvaluation {
  settings: Partial<InputPrefs> | null;
  warnings: string[];
  noteLevel: number | null;
  top: number;
}

/** The detection settings the picked notes ask for, with warnings about the signal. */
export function evaluateNotes(attacks: readonly CheckAttack[], quiet = -80): NotesEvaluation {
  const { picks, ringing, top } = classifyAttacks(attacks);
  if (top < -60)
    return {
      settings: null,
      noteLevel: null,
      top,
      warnings: [
        `Your notes were hardly heard (the loudest at ${roundHalfUp(top)} dB): the detection settings were left as they were. Turn the guitar's volume knob and the interface's input gain up, then check again.`,
      ],
    };
  if (picks.length < 3)
    return {
      settings: null,
      noteLevel: null,
      top,
      warnings: [
        `Only ${picks.length} notes were heard: the detection settings were left as they were. Check the level meter and try again.`,
      ],
    };
  const warnings: string[] = [];
  const rang = quiet > top - 20;
  if (rang)
    warnings.push(
      `The strings rang during the quiet step (${roundHalfUp(quiet)} dB): the gate was set from your notes. Next time mute them with the whole hand.`,
    );
  else if (quiet > -40)
    warnings.push(
      `The input is noisy (${roundHalfUp(quiet)} dB with muted strings): turn the gain down or move away from the computer and lights.`,
    );
  if (top < -45)
    warnings.push(
      `Your notes are quiet (${roundHalfUp(top)} dB): turn the input gain of the interface up until the meter reaches about two thirds.`,
    );
  const ringStrengths = ringing.map((a) => a.strength);
  const ring90 = ringing.length >= 3 ? percentile(ringStrengths, 0.9) : 2.5;
  const ring95 = ringing.length >= 3 ? percentile(ringStrengths, 0.95) : 2.5;
  const pickDb = roundToHalf(clamp(ring90 + 0.5, 2, 3));
  const loud = picks.filter((a) => a.level >= top - 12);
  const clarities = (loud.length >= 3 ? loud : picks).map((a) => a.clarity);
  const unclear = clarities.filter((c) => c < 0.5).length;
  if (unclear > 0)
    warnings.push(
      `${unclear} of ${clarities.length} notes had no clear pitch. The neck pickup, fresh strings and a cleaner signal (no distortion before the interface) help.`,
    );
  if (
    percentile(
      picks.map((a) => a.strength),
      0.1,
    ) <= ring90
  )
    warnings.push(
      'Some notes were hardly louder than the ringing before them: pick a little harder, or mute the strings you do not play.',
    );
  const gate = rang ? top - 35 : Math.max(quiet + 8, top - 35);
  const settings: Partial<InputPrefs> = {
    gateDb: roundHalfUp(clamp(gate, -80, -25)),
    pickDb,
    retriggerDb: roundToHalf(clamp(Math.max(pickDb + 1, ring95 + 1.5), 2, 10)),
    clarity: roundHalfUp(clamp(percentile(clarities, 0.1) - 0.1, 0.45, 0.9) * 100) / 100,
  };
  return {
    settings,
    warnings,
    noteLevel: percentile(
      picks.map((a) => a.level),
      0.5,
    ),
    top,
  };
}

/** The attacks of the muted step that count as muted hits. */
export function mutedHits(attacks: readonly CheckAttack[]): CheckAttack[] {
  const gate = checkResult.gateDb ?? -80;
  return attacks.filter((a) => a.level >= checkTop - 40 && a.level >= gate && a.strength >= 3);
}

// ---- Steps -----------------------------------------------------------------------------------

function startCountdown(seconds: number): void {
  if (countdown !== undefined) clearInterval(countdown);
  setCheck({ left: seconds });
  countdown = setInterval(() => {
    const left = check().left - 1;
    setCheck({ left });
    if (left <= 0) nextCheckStep();
  }, TICK_MS);
}

function stopTimersAndEvents(): void {
  if (countdown !== undefined) clearInterval(countdown);
  countdown = undefined;
  unsubscribe?.();
  unsubscribe = undefined;
}

const attackOf = (event: Extract<InputEvent, { kind: 'note' | 'rejected' }>): CheckAttack => ({
  t: event.t,
  strength: event.strength ?? 0,
  clarity: event.clarity ?? 0,
  level: event.level ?? -120,
  midi: event.midi ?? null,
});

export function collectCheckEvent(event: InputEvent): void {
  const { step } = check();
  if (event.kind === 'level') {
    if (step === 'quiet' && event.db !== null) quietLevels.push(event.db);
    return;
  }
  if (event.kind !== 'note' && event.kind !== 'rejected') return;
  checkAttacks.push(attackOf(event));
  if (step !== 'notes' && step !== 'muted') return;
  const count = step === 'notes' ? classifyAttacks(checkAttacks).picks.length : mutedHits(checkAttacks).length;
  setCheck({ count });
  const goal = step === 'notes' ? NOTES_GOAL : MUTED_GOAL;
  if (count >= goal && advancePending !== step) {
    advancePending = step;
    const at = run;
    setTimeout(() => {
      if (run === at && check().step === step) nextCheckStep();
    }, EARLY_ADVANCE_MS);
  }
}

export async function startCheck(): Promise<void> {
  cancelCheck();
  const at = ++run;
  const acquired = await acquireInput('check');
  // cancelled (the dialog closed) or started again while the input was starting
  if (run !== at) {
    if (acquired) releaseInput('check');
    return;
  }
  if (!acquired) return;
  quietLevels = [];
  checkAttacks = [];
  checkWarnings = [];
  checkResult = {};
  advancePending = null;
  unsubscribe = onInputEvent(collectCheckEvent);
  setCheck({ step: 'quiet', count: 0, result: null, notes: [] });
  startCountdown(QUIET_S);
}

export function nextCheckStep(): void {
  advancePending = null;
  switch (check().step) {
    case 'quiet': {
      const levels = quietLevels.filter((db) => db > -119);
      const stats = levels.length
        ? [percentile(levels, 0.5), percentile(levels, 0.95), Math.max(...levels)].map(fixed1)
        : ['-', '-', '-'];
      diagLog('check', `quiet levels n=${levels.length} p50=${stats[0]} p95=${stats[1]} max=${stats[2]}`);
      quietLevel = levels.length ? percentile(levels, 0.95) : -80;
      overrideInputSettings({
        gateDb: roundHalfUp(clamp(Math.min(quietLevel + 8, -50), -80, -25)),
        pickDb: 1,
        retriggerDb: 0,
        clarity: 0.3,
        dead: 'ignore',
      });
      checkAttacks = [];
      setCheck({ step: 'notes', count: 0 });
      startCountdown(NOTES_S);
      break;
    }
    case 'notes':
      finishNotesStep();
      checkAttacks = [];
      setCheck({ step: 'muted', count: 0 });
      startCountdown(MUTED_S);
      break;
    case 'muted':
      finishMutedStep();
      completeCheck();
      break;
    default:
      break;
  }
}

function finishNotesStep(): void {
  diagLog('check', `notes step attacks ${JSON.stringify(checkAttacks)}`);
  const r = evaluateNotes(checkAttacks, quietLevel);
  checkTop = r.top;
  if (r.settings) Object.assign(checkResult, r.settings);
  checkWarnings.push(...r.warnings);
  if (r.noteLevel !== null) checkNoteLevel = r.noteLevel;
}

function finishMutedStep(): void {
  diagLog('check', `muted step attacks ${JSON.stringify(checkAttacks)}`);
  const hits = mutedHits(checkAttacks);
  if (hits.length < 2) return;
  const low = percentile(
    hits.map((a) => a.level),
    0.1,
  );
  checkResult.deadDb = roundToHalf(clamp(checkNoteLevel - low + 3, 3, 30));
  checkResult.dead = 'write';
  const clarity = checkResult.clarity ?? 0.7;
  if (hits.filter((a) => a.clarity >= clarity).length > hits.length / 2)
    checkWarnings.push(
      'Your muted hits still have a pitch: they will be written as notes. Mute the strings a little harder, or leave muted hits out.',
    );
}

export function completeCheck(): void {
  stopTimersAndEvents();
  overrideInputSettings(null);
  releaseInput('check');
  setInputPrefs(checkResult);
  setCheck({ step: 'done', left: 0, result: { ...checkResult }, notes: [...checkWarnings] });
}

/** Stops a running check, storing nothing. */
export function cancelCheck(): void {
  run++;
  if (check().step === 'idle') return;
  stopTimersAndEvents();
  advancePending = null;
  overrideInputSettings(null);
  releaseInput('check');
  setCheck({ step: 'idle', left: 0, count: 0 });
}

export function dismissCheck(): void {
  setCheck({ step: 'idle', result: null, notes: [] });
}

// An error event, the last user leaving or the gap of a restart cancel a running check.
guitarInputStore.subscribe((state) => {
  if (!state.listening && checkRunning()) cancelCheck();
});

/** The check's module state, for tests. */
export const checkInternals = {
  levels: () => ({ quietLevel, checkNoteLevel, checkTop }),
  result: () => ({ ...checkResult }),
  reset(): void {
    checkNoteLevel = -20;
    checkTop = -20;
    quietLevel = -80;
    checkResult = {};
  },
};
