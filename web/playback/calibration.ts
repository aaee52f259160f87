// Latency calibration: the guitarist hits a muted string on every metronome click for four bars,
// and the median delay of the hits behind the clicks becomes the latency of the current sound
// output, which every later take subtracts from its note times. The run itself is a take
// (take.ts, `toggleCalibration`); this evaluates it.

import { diagLog } from '../document/io/diagLog';
import { ui } from '../frame/uiStore';
import { outputLatency, setOutputLatency } from './guitarInput';
import { beatTicks, roundHalfUp } from './placement';
import type { BarPass, Take } from './take';
import { ticksPerMs, timeToTick } from './take';

/** How far before (negative) or after each click that was hit its earliest hit lay, in ms, in click order. */
export function clickOffsets(take: Take, slope: number): number[] {
  const passes = take.cache?.masterBars ?? [];
  const byClick = new Map<number, number>();
  for (const note of take.notes.values()) {
    const p = timeToTick(take.positions, note.t, slope);
    if (p === null || !take.cache) continue;
    // a hit before the first bar (the count-in) is measured on the first bar's grid, extended back
    const pass: BarPass | undefined = passes.find((x) => x.start <= p && p < x.end) ?? passes[0];
    if (!pass) continue;
    const beat = beatTicks(pass.masterBar.timeSignatureNumerator, pass.masterBar.timeSignatureDenominator);
    const r = p - pass.start;
    const click = roundHalfUp(r / beat) * beat;
    const key = roundHalfUp(pass.start + click);
    const offset = (r - click) / slope;
    const kept = byClick.get(key);
    if (kept === undefined || offset < kept) byClick.set(key, offset);
  }
  return [...byClick.values()];
}

export interface CalibrationResult {
  /** The latency to store, or null when the run is refused. */
  latency: number | null;
  message: string;
}

const medianOf = (values: readonly number[]): number => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

/** The verdict on the offsets of a run at `slope` ticks per ms; `current` is the latency kept on refusal. */
export function evaluateOffsets(offsets: readonly number[], slope: number, current: number): CalibrationResult {
  const quarter = 960 / slope;
  const inClickOrder = offsets.filter((o) => Math.abs(o) < 0.4 * quarter);
  const inliers = [...inClickOrder].sort((a, b) => a - b);
  const n = inliers.length;
  const kept = `Latency left at ${Math.round(current)} ms.`;
  if (n < 4) return { latency: null, message: `Calibration needs at least 4 hits on the clicks (heard ${n}). Try again a little louder.` };
  const spread = inliers[Math.floor(0.75 * n)] - inliers[Math.floor(0.25 * n)];
  const h = Math.floor(n / 2);
  const drift = h >= 3 ? medianOf(inClickOrder.slice(h)) - medianOf(inClickOrder.slice(0, h)) : 0;
  if (Math.abs(drift) > 40) {
    const way = drift < 0 ? 'ahead of' : 'behind';
    return {
      latency: null,
      message: `The hits slid ${way} the clicks by ${Math.round(Math.abs(drift))} ms over the four bars. Try again and keep each hit right on the click. ${kept}`,
    };
  }
  if (n < 0.6 * offsets.length || spread > 60) {
    return {
      latency: null,
      message: `The hits did not follow the clicks (${offsets.length} hits, spread ${Math.round(spread)} ms). Hit a fully muted string once on every click. ${kept}`,
    };
  }
  const m = inliers[Math.floor(n / 2)];
  if (m < 0) return { latency: 0, message: `The hits came ${Math.round(-m)} ms ahead of the clicks: no delay to take out, latency set to 0 ms.` };
  return { latency: m, message: `Latency set to ${Math.round(m)} ms from ${n} hits.` };
}

/** Evaluates a finished calibration run: stores the latency of the current output or says why not. */
export function finishCalibration(take: Take): CalibrationResult {
  const slope = ticksPerMs(take);
  const offsets = clickOffsets(take, slope);
  diagLog('calibrate', `offsets ms ${JSON.stringify(offsets.map((o) => Math.round(o)))} slope=${slope.toFixed(4)}`);
  const result = evaluateOffsets(offsets, slope, outputLatency());
  if (result.latency !== null) setOutputLatency(result.latency);
  ui().say(result.message);
  return result;
}
