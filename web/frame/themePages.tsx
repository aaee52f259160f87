// The two other page modes: a still miniature of the editor in one theme (the preferences' theme
// cards load it), and a showcase of every theme as a live editor in a scaled frame. Both use the
// editor's own class names, so the themed style rules shape them as they shape the editor.

import { useEffect, useLayoutEffect, useRef } from 'preact/hooks';
import { applyTheme, themeById, tintTheme } from './applyTheme';
import { Icon, Logo } from './icons';
import { themes } from './themes';
import './themePages.css';

const MENU_TITLES = ['File', 'Edit', 'Track', 'Bar', 'Note', 'Sound'];
const DURATIONS = ['1', '2', '4', '8', '16'];
const TRACKS = ['Lead', 'Rhythm', 'Bass'];
const STAFF_YS = [20, 34, 48, 62, 76, 90];
const BAR_XS = [160, 300, 440];
const FRETS = ['3', '5', '5', '3', '7', '5', '3', '0'];

/** The k-th fret number's place, k counted from 1: along the bar, alternating two strings. */
export const fretAt = (k: number) => ({ x: 30 + 62 * k, y: 26 + 14 * ((3 * k) % 6) });

/** A bar cell's own background in the overview, or none where row plus column is a multiple of 4. */
export function cellColour(row: number, column: number, ui: { accent: string; accent2: string; cursor: string }): string | null {
  if ((row + column) % 4 === 0) return null;
  return [ui.accent, ui.accent2, ui.cursor][row];
}

/** Only "#rrggbb" tints reach the theme; anything else in the address leaves it untinted. */
export function ThemePreview({ id, tint }: { id: string; tint: string | null }) {
  useLayoutEffect(() => applyTheme(tintTheme(themeById(id), tint)), [id, tint]);
  // the drawing's colours are the record's own: a tint reaches the page only through the variables
  const { score, ui } = themeById(id);

  return (
    <div class="app preview">
      <div class="menubar">
        <span class="brand">
          <Logo />
          Quillmere
        </span>
        {MENU_TITLES.map((title) => (
          <span key={title} class="menu-title">
            {title}
          </span>
        ))}
      </div>
      <div class="workspace">
        <div class="toolbar">
          <div class="group">
            <span class="tb">
              <Icon name="open" />
            </span>
            <span class="tb">Save</span>
          </div>
          <div class="group">
            {DURATIONS.map((d) => (
              <span key={d} class={d === '8' ? 'tb note on' : 'tb note'}>
                {d}
              </span>
            ))}
          </div>
          <div class="group">
            <span class="tb play on">
              <Icon name="play" />
            </span>
            <span class="tb">
              <Icon name="loop" />
            </span>
          </div>
        </div>
        <div class="content">
          <div class="main">
            <div class="score-host" style={{ background: score.paper }}>
              <svg viewBox="0 0 600 120" preserveAspectRatio="none" width="100%" height="100%">
                {STAFF_YS.map((y) => (
                  <line key={y} x1={20} x2={590} y1={y} y2={y} stroke={score.staff} stroke-width={1} />
                ))}
                {BAR_XS.map((x) => (
                  <line key={x} x1={x} x2={x} y1={20} y2={90} stroke={score.barLine} stroke-width={1.5} />
                ))}
                {FRETS.map((text, i) => {
                  const { x, y } = fretAt(i + 1);
                  return (
                    <text key={i} x={x} y={y} font-family="sans-serif" font-size={12} fill={score.glyph}>
                      {text}
                    </text>
                  );
                })}
                <rect x={210} y={42} width={16} height={14} rx={3} fill={ui.cursor} opacity={0.85} />
              </svg>
            </div>
          </div>
          <div class="bottom">
            <div class="track-panel">
              <div class="mix">
                {TRACKS.map((name, i) => (
                  <div key={name} class={i === 0 ? 'mix-row active' : 'mix-row'}>
                    <span class="c-num">{i + 1}</span>
                    <span class="c-name">{name}</span>
                  </div>
                ))}
              </div>
              <div class="global">
                {[0, 1, 2].map((row) => (
                  <div key={row} class="global-row">
                    {Array.from({ length: 14 }, (_, column) => {
                      const colour = cellColour(row, column, ui);
                      return (
                        <span
                          key={column}
                          class={row === 0 && column === 3 ? 'g-cell cur' : 'g-cell'}
                          style={colour ? { background: colour } : undefined}
                        />
                      );
                    })}
                  </div>
                ))}
              </div>
            </div>
          </div>
        </div>
      </div>
    </div>
  );
}

/** The frame's scale: its content width over the inner page's 1440 pixels. */
export const frameScale = (contentWidth: number): string => String(contentWidth / 1440);

export function ThemeShowcase() {
  const root = useRef<HTMLDivElement>(null);

  useLayoutEffect(() => {
    document.title = 'Quillmere themes';
    applyTheme(themeById('quillmere'));
  }, []);

  useEffect(() => {
    const observer = new ResizeObserver((entries) => {
      for (const entry of entries)
        (entry.target as HTMLElement).style.setProperty('--s', frameScale(entry.contentRect.width));
    });
    for (const frame of root.current?.querySelectorAll('.frame') ?? []) observer.observe(frame);
    return () => observer.disconnect();
  }, []);

  return (
    <div ref={root} class="showcase">
      <header>
        <h1>Quillmere - {themes.length} themes</h1>
        <p>
          Every frame is the real editor with a score in it. Click a frame to work in it; pick the theme in the
          app under Options → Preferences.
        </p>
      </header>
      <div class="showcase-grid">
        {themes.map((t) => (
          <figure key={t.id}>
            <div class="frame">
              <iframe title={t.name} src={`?theme=${encodeURIComponent(t.id)}&demo=1`} loading="lazy" />
            </div>
            <figcaption>
              <b>{t.name}</b>
              <span>{t.note}</span>
            </figcaption>
          </figure>
        ))}
      </div>
    </div>
  );
}
