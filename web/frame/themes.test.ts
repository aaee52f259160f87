import { describe, expect, it } from 'vitest';
import { densities, fontStacks, glassTints, themes } from './themes';

const hex = /^#[0-9a-f]{6}$/;
const rgba = /^rgba\((\d{1,3}),(\d{1,3}),(\d{1,3}),(0(?:\.\d+)?|1)\)$/;

/** "#rrggbb" or "rgba(r,g,b,a)" with channels 0 to 255. */
function isColour(text: string): boolean {
  const m = rgba.exec(text);
  return hex.test(text) || (!!m && m.slice(1, 4).every((c) => Number(c) <= 255));
}

/** Every colour inside a CSS background value. */
const coloursIn = (css: string) => css.match(/#[0-9a-fA-F]+\b|rgba\([^)]*\)/g) ?? [];

describe('theme records', () => {
  it('are the ten themes in order, ids unique', () => {
    expect(themes.map((t) => t.id)).toEqual([
      'quillmere', 'bubble', 'neon', 'neon-sheet', 'pixel', 'rack', 'slate', 'glacier', 'vinyl', 'ink',
    ]);
  });

  it.each(themes.map((t) => [t.id, t] as const))('%s has valid keys and colours', (_, t) => {
    expect(Object.keys(densities)).toContain(t.density);
    expect(Object.keys(fontStacks)).toContain(t.font);
    expect(['top', 'bottom', 'left']).toContain(t.toolbar);
    expect(['flat', 'bubble', 'glow', 'pixel', 'bevel', 'pill', 'ink']).toContain(t.buttons);
    expect(Number.isInteger(t.radius) && t.radius >= 0 && t.radius <= 22).toBe(true);
    expect(Object.keys(t.ui)).toHaveLength(12);
    expect(Object.keys(t.score)).toHaveLength(7);
    const { panel, wallpaper, ...plain } = t.ui;
    const bad = [...Object.values(plain), ...Object.values(t.score)].filter((c) => !isColour(c));
    // Only the panel may be a gradient, and the wallpaper any background.
    if (!isColour(panel)) expect(panel).toMatch(/^linear-gradient\(/);
    bad.push(...[...coloursIn(panel), ...coloursIn(wallpaper)].filter((c) => !isColour(c)));
    expect(bad).toEqual([]);
  });

  it('give the two neon themes one chrome and different sheets', () => {
    const [neon, sheet] = ['neon', 'neon-sheet'].map((id) => themes.find((t) => t.id === id)!);
    const { id, name, note, score, ...rest } = neon;
    const { id: _i, name: _n, note: _o, score: sheetScore, ...sheetRest } = sheet;
    expect(sheetRest).toEqual(rest);
    expect(sheetScore).not.toEqual(score);
    expect(sheet.name).toBe('Neon Arcade \u00b7 White Sheet');
  });

  it('draw light notes on a dark sheet only in neon and slate', () => {
    const brightness = (c: string) => [1, 3, 5].reduce((s, i) => s + parseInt(c.slice(i, i + 2), 16), 0);
    const dark = themes.filter((t) => hex.test(t.score.paper) && brightness(t.score.paper) < 384).map((t) => t.id);
    expect(dark).toEqual(['neon', 'slate']);
  });

  it('offer seven glass tints, the first being the glass theme’s own panel colour', () => {
    expect(glassTints.map((t) => t.name)).toEqual(['Ice', 'Aurora', 'Rose', 'Mint', 'Amber', 'Graphite', 'Snow']);
    expect(glassTints.every((t) => hex.test(t.colour))).toBe(true);
    expect(themes.find((t) => t.id === 'glacier')!.ui.panel).toBe('rgba(20,40,60,0.45)');
    expect(glassTints[0].colour).toBe('#14283c');
  });
});
