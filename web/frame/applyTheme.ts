// Putting a theme on the page: style variables and data attributes on the document element,
// and the score colours for the notation engine.

import type { json } from '@coderline/alphatab';
import { pageAddress } from './address';
import { densities, fontStacks, isHexColour, themes, type Theme } from './themes';

/** The page address's `theme`, which wins over the stored choice; null when absent. */
export const themeParam: string | null = pageAddress.theme;

/** The theme of that id, or the house theme. */
export function themeById(id: string | null | undefined): Readonly<Theme> {
  return themes.find((t) => t.id === id) ?? themes[0];
}

/** The theme this page shows for the stored id. */
export function activeTheme(id: string, param: string | null = themeParam): Readonly<Theme> {
  return themeById(param ?? id);
}

/** The red, green and blue channels of "#rrggbb". */
export function hexChannels(text: string): [number, number, number] {
  const hex = text.replace('#', '');
  return [0, 2, 4].map((i) => parseInt(hex.slice(i, i + 2), 16)) as [number, number, number];
}

/** The glass theme recoloured by a panel tint; any other theme, or no tint, stays as it is. */
export function tintTheme(theme: Readonly<Theme>, tint: string | null | undefined): Readonly<Theme> {
  if (theme.id !== 'glacier' || !tint || !isHexColour(tint)) return theme;
  const [r, g, b] = hexChannels(tint);
  const light = (r * 299 + g * 587 + b * 114) / 1000 > 150;
  const ui = light
    ? {
        ...theme.ui,
        panel: `rgba(${r},${g},${b},0.62)`,
        solid: tint,
        panel2: 'rgba(255,255,255,0.55)',
        line: 'rgba(0,0,0,0.12)',
        text: '#10202f',
        muted: '#4a5d70',
        accent: '#0a84ff',
        accentText: '#ffffff',
      }
    : {
        ...theme.ui,
        panel: `rgba(${r},${g},${b},0.5)`,
        solid: tint,
        panel2: 'rgba(255,255,255,0.10)',
        line: 'rgba(255,255,255,0.16)',
      };
  return { ...theme, ui };
}

/** The style variables a theme sets, in the order they are written. */
export function styleVariables(theme: Readonly<Theme>): [string, string][] {
  const size = densities[theme.density];
  const { ui } = theme;
  return [
    ['--bg', ui.bg],
    ['--panel', ui.panel],
    ['--panel-solid', ui.solid],
    ['--panel-2', ui.panel2],
    ['--line', ui.line],
    ['--text', ui.text],
    ['--muted', ui.muted],
    ['--accent', ui.accent],
    ['--accent-text', ui.accentText],
    ['--accent2', ui.accent2],
    ['--accent-soft', `color-mix(in srgb, ${ui.accent} 22%, transparent)`],
    ['--cursor', ui.cursor],
    ['--paper', theme.score.paper],
    ['--wallpaper', ui.wallpaper],
    ['--radius', `${theme.radius}px`],
    ['--control', `${size.control}px`],
    ['--row', `${size.row}px`],
    ['--cell', `${size.cell}px`],
    ['--font-size', `${size.font}px`],
    ['--font', fontStacks[theme.font]],
  ];
}

/** What `applyTheme` needs of an element. */
export interface ThemeTarget {
  style: Pick<CSSStyleDeclaration, 'setProperty'>;
  setAttribute(name: string, value: string): void;
}

/** Overwrites every variable and attribute, so applying another theme replaces this one completely. */
export function applyTheme(theme: Readonly<Theme>, root: ThemeTarget = document.documentElement): void {
  for (const [name, value] of styleVariables(theme)) root.style.setProperty(name, value);
  root.setAttribute('data-theme', theme.id);
  root.setAttribute('data-density', theme.density);
  root.setAttribute('data-toolbar', theme.toolbar);
  root.setAttribute('data-buttons', theme.buttons);
  root.setAttribute('data-font', theme.font);
  root.setAttribute('data-glass', String(theme.glass));
  root.style.setProperty('color-scheme', theme.dark ? 'dark' : 'light');
}

/** The notation engine's score colours for a theme (the paper colour reaches the page as `--paper`). */
export function engineColours(theme: Readonly<Theme>): json.RenderingResourcesJson {
  const { score } = theme;
  return {
    mainGlyphColor: score.glyph,
    secondaryGlyphColor: score.secondary,
    staffLineColor: score.staff,
    barSeparatorColor: score.barLine,
    barNumberColor: score.barNumber,
    scoreInfoColor: score.info,
  };
}
