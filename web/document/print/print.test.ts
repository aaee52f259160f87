import * as alphaTab from '@coderline/alphatab';
import { describe, expect, it } from 'vitest';
import { quickScore } from '../factories';
import { printSettings, printTitle } from './print';

const { ScoreTab, Tab } = alphaTab.StaveProfile;

describe('the print layout', () => {
  const band = quickScore('band');

  it.each([
    ['notation shown', [0], true, ScoreTab],
    ['tablature only', [0, 1], false, Tab],
    ['tablature only but a drum track printed', [0, 2], false, ScoreTab],
  ])('with %s prints %s', (_, tracks, standard, profile) => {
    expect(printSettings(band, tracks, standard).display.staveProfile).toBe(profile);
  });

  it('lays out pages at a fixed scale with no player, whatever the view', () => {
    const s = printSettings(band, [0], true);
    expect([s.display.layoutMode, s.display.scale, s.display.stretchForce]).toEqual([alphaTab.LayoutMode.Page, 0.8, 0.8]);
    expect([s.core.useWorkers, s.core.enableLazyLoading, s.core.fontDirectory]).toEqual([false, false, '/font/']);
    expect(s.player.playerMode).toBe(alphaTab.PlayerMode.Disabled);
  });

  it.each([
    ['', 'Someone', null],
    ['Blues', '', 'Blues'],
    ['Blues', 'Someone', 'Blues - Someone'],
  ])('titles the page of %j by %j as %j', (title, artist, shown) => {
    const score = quickScore('guitar');
    score.title = title;
    score.artist = artist;
    expect(printTitle(score)).toBe(shown);
  });
});
