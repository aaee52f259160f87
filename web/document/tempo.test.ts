import { describe, expect, it } from 'vitest';
import { startTempo } from './model';
import { tempoAt } from './tempo';
import { scoreOf } from './testkit';

/** Eight bars at 120 from bar 1 on, with the changes given as [bar, ratio, bpm]. */
function scoreWith(changes: [number, number, number][]) {
  const score = scoreOf(Array.from({ length: 8 }, () => ['_']));
  for (const [bar, ratio, bpm] of changes) {
    const a = startTempo(bpm);
    a.ratioPosition = ratio;
    score.masterBars[bar].tempoAutomations.push(a);
  }
  return score;
}

describe('the tempo in force at a bar', () => {
  it('is the tempo an earlier bar set, not the score’s first', () => {
    const score = scoreWith([[4, 0, 90]]);
    expect([0, 3, 4, 5, 7].map((bar) => tempoAt(score, bar))).toEqual([120, 120, 90, 90, 90]);
  });

  it('takes the last change of an earlier bar, and the bar’s own change at its start', () => {
    const score = scoreWith([
      [2, 0.5, 100],
      [2, 0.75, 80],
      [5, 0.5, 60],
    ]);
    expect([2, 3, 5, 6].map((bar) => tempoAt(score, bar))).toEqual([120, 80, 80, 60]);
  });

  it('is the score’s tempo without any change, and for a bar that does not exist', () => {
    const score = scoreWith([[1, 0, 140]]);
    score.masterBars[0].tempoAutomations = [];
    const own = score.tempo;
    expect([0, 1, 2, 8, -1].map((bar) => tempoAt(score, bar))).toEqual([own, 140, 140, own, own]);
  });
});
