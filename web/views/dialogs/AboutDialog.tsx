// The program's About box: logo, description and the two licence files of the resource folder.

import { useEffect, useState } from 'preact/hooks';
import { openBundledFile } from '../../document/files/access';
import { useUi } from '../../frame/uiStore';
import logoDark from './about/logo-dark.svg';
import logoLight from './about/logo-light.svg';
import { Dialog } from './Dialog';
import './about.css';

/** Whether a "#rrggbb" text colour is light; an unreadable pair counts as 0. */
export function isLightText(colour: string): boolean {
  const text = colour.trim();
  const [r, g, b] = [1, 3, 5].map((i) => {
    const pair = text.substring(i, i + 2);
    return /^[0-9a-fA-F]{2}$/.test(pair) ? Number.parseInt(pair, 16) : 0;
  });
  return (299 * r + 587 * g + 114 * b) / 1000 > 128;
}

const lightTextNow = (): boolean => isLightText(getComputedStyle(document.documentElement).getPropertyValue('--text'));

// a failure to open shows nothing: the box stays as it is
const open = (name: string) => () => void openBundledFile(name).catch(() => {});

export function AboutDialog() {
  const theme = useUi((s) => s.view.theme);
  const tint = useUi((s) => s.view.glassTint);
  const [light, setLight] = useState(lightTextNow);
  // the root applies a new theme in its layout effect, after this box has rendered: read it after
  useEffect(() => setLight(lightTextNow()), [theme, tint]);
  return (
    <Dialog title="About Quillmere" wide>
      <div class="about">
        <img
          class="about-logo"
          src={light ? logoLight : logoDark}
          alt="Quillmere logo"
          data-variant={light ? 'light' : 'dark'}
          draggable={false}
        />
        <div class="about-text">
          <h3>Quillmere</h3>
          <p class="about-by">A tablature editor for guitar and bass, by the Quillmere contributors.</p>
          <p>
            Write tablature and standard notation from the keyboard: a cursor on the strings, frets typed as
            digits, durations and effects on single keys. Scores are played back through the built-in
            synthesizer or a MIDI output, and saved as Guitar Pro 7 files.
          </p>
          <p class="about-legal">
            Copyright © 2026 The Quillmere contributors. Free software under the MIT License.{' '}
            <button type="button" class="link" onClick={open('LICENSE.txt')}>
              License
            </button>
            {' · '}
            <button type="button" class="link" onClick={open('THIRD-PARTY-LICENSES.txt')}>
              Third-party licenses
            </button>
          </p>
        </div>
      </div>
    </Dialog>
  );
}
