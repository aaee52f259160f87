// The tempo in force at a bar: what the tool bar shows for the cursor's bar and what the tempo
// dialog starts from. A bar without a change of its own plays at the tempo an earlier bar set.
import type { model } from '@coderline/alphatab';

type Automation = model.Automation;

/** The change at the bar's start, or null. */
const atStart = (changes: readonly Automation[]): Automation | null => changes.find((a) => a.ratioPosition === 0) ?? null;

/** The change that comes last in the bar (later in the list where two share a position), or null. */
function lastIn(changes: readonly Automation[]): Automation | null {
  let last: Automation | null = null;
  for (const a of changes) if (!last || a.ratioPosition >= last.ratioPosition) last = a;
  return last;
}

/**
 * Quarter notes per minute at the start of bar `index`: the bar's own change at its start, else
 * the last change of the nearest bar before it that has one, else the score's tempo (also for a
 * bar that does not exist).
 */
export function tempoAt(score: model.Score, index: number): number {
  const bars = score.masterBars;
  if (!bars[index]) return score.tempo;
  const own = atStart(bars[index].tempoAutomations);
  if (own) return own.value;
  for (let i = index - 1; i >= 0; i--) {
    const last = lastIn(bars[i].tempoAutomations);
    if (last) return last.value;
  }
  return score.tempo;
}
