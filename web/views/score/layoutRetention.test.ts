import * as alphaTab from '@coderline/alphatab';
import { expect, it } from 'vitest';
import '../../document/engine';
import { scoreOf } from '../../document/testkit';

type Layout = {
  _allMasterBarRenderers: unknown[];
  _lazyPartials: Map<string, unknown>;
  _barRendererLookup: Map<string, Map<number, unknown>>;
};

it('a render from a changed bar holds no more of the layout than a full render', () => {
  const settings = new alphaTab.Settings();
  settings.core.engine = 'svg';
  settings.core.useWorkers = false;
  const renderer = new alphaTab.rendering.ScoreRenderer(settings);
  renderer.width = 1200;
  const score = scoreOf(Array.from({ length: 40 }, () => ['4 1s1', '4 2s2', '4 3s3', '4 4s4']));
  const sizes = () => {
    const layout = (renderer as unknown as { layout: Layout }).layout;
    const lookup = [...layout._barRendererLookup.values()].reduce((n, m) => n + m.size, 0);
    return [layout._allMasterBarRenderers.length, layout._lazyPartials.size, lookup];
  };
  renderer.renderScore(score, [0]);
  const full = sizes();
  expect(full[0]).toBe(40);
  for (const bar of [3, 20, 3, 39, 0, 3])
    renderer.renderScore(score, [0], { firstChangedMasterBar: bar, reuseViewport: true });
  expect(sizes()).toEqual(full);
  // an undo gives the track new bars: the renderers of the replaced ones go
  const copy = scoreOf(Array.from({ length: 40 }, () => ['4 1s1', '4 2s2', '4 3s3', '4 4s4']));
  score.tracks[0].staves[0].bars.forEach((bar, i) => (bar.id = copy.tracks[0].staves[0].bars[i].id));
  renderer.renderScore(score, [0], { firstChangedMasterBar: 3, reuseViewport: true });
  expect(sizes()).toEqual(full);
});
