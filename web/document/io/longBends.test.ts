import * as alphaTab from '@coderline/alphatab';
import { unzipSync } from 'fflate';
import { describe, expect, it } from 'vitest';
import { beatOf } from '../model';
import { setBend } from '../ops/effects';
import { at, perform, scoreOf } from '../testkit';
import { exportGp7, openScoreBytes } from './formats';
import { LONG_BENDS_ENTRY } from './longBends';

const { model } = alphaTab;
const noteOf = (score: alphaTab.model.Score, beat: number) => beatOf(score, 0, 0, beat)!.notes[0];
const bendOf = (n: alphaTab.model.Note) => [n.bendType, (n.bendPoints ?? []).map((p) => [p.offset, p.value])];

describe('bends of more than four points through GP7', () => {
  it('keeps a seven-point bend, release and bend next to a plain bend, through save and reopen', () => {
    const score = scoreOf([['4 5s2', '4 7s3', '2 3s1']]);
    perform(score, at(0, 0, 2), setBend('bendReleaseBend', 4));
    perform(score, at(0, 1, 3), setBend('bendRelease', 2));
    const want = [bendOf(noteOf(score, 0)), bendOf(noteOf(score, 1)), bendOf(noteOf(score, 2))];
    expect(want[0]).toEqual([model.BendType.Custom, [[0, 0], [10, 4], [20, 4], [30, 0], [40, 0], [50, 4], [60, 4]]]);

    const bytes = exportGp7(score);
    expect(Object.keys(unzipSync(bytes))).toContain(LONG_BENDS_ENTRY);
    const back = openScoreBytes('kept.gp', bytes);
    expect([0, 1, 2].map((b) => bendOf(noteOf(back, b)))).toEqual(want);
    expect(noteOf(back, 0).hasBend).toBe(true);
    // and once more, from the reopened score
    expect(bendOf(noteOf(openScoreBytes('again.gp', exportGp7(back)), 0))).toEqual(want[0]);
  });

  it('adds nothing to a file without long bends, and ignores a broken or mismatched entry', () => {
    const plain = scoreOf([['1 5s2']]);
    perform(plain, at(0, 0, 2), setBend('bend', 4));
    expect(Object.keys(unzipSync(exportGp7(plain)))).not.toContain(LONG_BENDS_ENTRY);

    const score = scoreOf([['1 5s2']]);
    perform(score, at(0, 0, 2), setBend('bendReleaseBend', 4));
    const entries = unzipSync(exportGp7(score));
    const withEntry = async (text: string) => {
      const { zipSync, strToU8 } = await import('fflate');
      return zipSync({ ...entries, [LONG_BENDS_ENTRY]: strToU8(text) });
    };
    return Promise.all(
      ['{not json', '[{"track":0,"staff":0,"bar":0,"voice":0,"beat":0,"string":2,"fret":9,"points":[[0,0],[10,4],[20,4],[30,0],[40,0]]}]', '[{"track":7}]'].map(
        async (text) => {
          const back = openScoreBytes('x.gp', await withEntry(text));
          expect(noteOf(back, 0).fret).toBe(5);
          expect(noteOf(back, 0).hasBend).toBe(false);
        },
      ),
    );
  });
});
