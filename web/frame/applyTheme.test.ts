import { describe, expect, it } from 'vitest';
import { activeTheme, applyTheme, engineColours, hexChannels, themeById, tintTheme } from './applyTheme';
import { themes } from './themes';

/** An element that keeps what is written on it. */
function fakeRoot() {
  const vars = new Map<string, string>();
  const attrs = new Map<string, string>();
  return {
    vars,
    attrs,
    style: { setProperty: (name: string, value: string) => void vars.set(name, value) },
    setAttribute: (name: string, value: string) => void attrs.set(name, value),
  };
}

const styleVars = [
  '--bg', '--panel', '--panel-solid', '--panel-2', '--line', '--text', '--muted', '--accent', '--accent-text',
  '--accent2', '--accent-soft', '--cursor', '--paper', '--wallpaper', '--radius', '--control', '--row', '--cell',
  '--font-size', '--font',
];

const glacier = themeById('glacier');

describe('applying a theme', () => {
  it.each(themes.map((t) => [t.id, t] as const))('%s sets every variable and attribute', (id, theme) => {
    const root = fakeRoot();
    applyTheme(theme, root);
    expect([...root.vars.keys()]).toEqual([...styleVars, 'color-scheme']);
    expect([...root.vars.values()].every((v) => v !== '' && !v.includes('undefined'))).toBe(true);
    expect(root.vars.get('color-scheme')).toBe(theme.dark ? 'dark' : 'light');
    expect(root.vars.get('--accent-soft')).toBe(`color-mix(in srgb, ${theme.ui.accent} 22%, transparent)`);
    expect(Object.fromEntries(root.attrs)).toEqual({
      'data-theme': id,
      'data-density': theme.density,
      'data-toolbar': theme.toolbar,
      'data-buttons': theme.buttons,
      'data-font': theme.font,
      'data-glass': String(theme.glass),
    });
  });

  it.each([
    ['slate', ['24px', '22px', '24px', '12px'], 'top'],
    ['bubble', ['42px', '36px', '36px', '15px'], 'bottom'],
    ['quillmere', ['30px', '28px', '30px', '13px'], 'top'],
    ['rack', ['24px', '22px', '24px', '12px'], 'left'],
    ['ink', ['30px', '28px', '30px', '13px'], 'left'],
    ['vinyl', ['30px', '28px', '30px', '13px'], 'bottom'],
  ])('%s has the sizes %j and the tool bar at the %s', (id, sizes, toolbar) => {
    const root = fakeRoot();
    applyTheme(themeById(id), root);
    expect(['--control', '--row', '--cell', '--font-size'].map((v) => root.vars.get(v))).toEqual(sizes);
    expect(root.attrs.get('data-toolbar')).toBe(toolbar);
  });

  it('replaces a tinted theme completely', () => {
    const root = fakeRoot();
    applyTheme(tintTheme(glacier, '#e8eef5'), root);
    applyTheme(themeById('quillmere'), root);
    const fresh = fakeRoot();
    applyTheme(themeById('quillmere'), fresh);
    expect(root.vars).toEqual(fresh.vars);
    expect(root.attrs).toEqual(fresh.attrs);
  });

  it('hands the score colours to the notation engine', () => {
    expect(engineColours(themeById('slate'))).toEqual({
      mainGlyphColor: '#e5e9f0',
      secondaryGlyphColor: '#9aa5b5',
      staffLineColor: '#4c5666',
      barSeparatorColor: '#c2cad6',
      barNumberColor: '#f6c177',
      scoreInfoColor: '#e5e9f0',
    });
  });
});

describe('choosing the theme', () => {
  it.each([
    ['ink', null, 'ink'],
    ['nope', null, 'quillmere'],
    ['ink', 'neon', 'neon'],
    ['ink', '', 'quillmere'],
    ['ink', 'nope', 'quillmere'],
  ])('stored %s with the address theme %j shows %s', (stored, param, shown) => {
    expect(activeTheme(stored, param).id).toBe(shown);
  });
});

describe('glass tint', () => {
  it('makes the glass theme light with Snow, keeping its dark scheme', () => {
    const root = fakeRoot();
    applyTheme(tintTheme(glacier, '#e8eef5'), root);
    expect(root.vars.get('--panel')).toBe('rgba(232,238,245,0.62)');
    expect(root.vars.get('--panel-solid')).toBe('#e8eef5');
    expect(root.vars.get('--panel-2')).toBe('rgba(255,255,255,0.55)');
    expect(root.vars.get('--line')).toBe('rgba(0,0,0,0.12)');
    expect(root.vars.get('--text')).toBe('#10202f');
    expect(root.vars.get('--muted')).toBe('#4a5d70');
    expect(root.vars.get('--accent')).toBe('#0a84ff');
    expect(root.vars.get('--accent-text')).toBe('#ffffff');
    expect(root.vars.get('color-scheme')).toBe('dark');
    expect(root.vars.get('--wallpaper')).toBe(glacier.ui.wallpaper);
  });

  it.each([
    ['#969696', 'rgba(150,150,150,0.5)', '#f2f8ff'], // brightness exactly 150 is dark
    ['#979797', 'rgba(151,151,151,0.62)', '#10202f'],
    ['#14283c', 'rgba(20,40,60,0.5)', '#f2f8ff'],
  ])('%s gives the panel %s and text %s', (tint, panel, text) => {
    const tinted = tintTheme(glacier, tint);
    expect([tinted.ui.panel, tinted.ui.text]).toEqual([panel, text]);
  });

  it.each([
    ['another theme', themeById('neon'), '#e8eef5'],
    ['no tint', glacier, null],
    ['an empty tint', glacier, ''],
    ['a tint in another form', glacier, 'red'],
    ['a short tint', glacier, '#fff'],
  ])('leaves the theme alone for %s', (_, theme, tint) => {
    expect(tintTheme(theme, tint)).toBe(theme);
  });

  it('never changes the records', () => {
    tintTheme(glacier, '#e8eef5');
    expect(themeById('glacier').ui.panel).toBe('rgba(20,40,60,0.45)');
    expect(hexChannels('#e8eef5')).toEqual([232, 238, 245]);
  });
});
