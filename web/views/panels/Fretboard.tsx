// A neck of 24 frets with the strings of the cursor's track, highest string on top as in
// tablature. Frets narrow by the equal-tempered semitone, as on a real neck.

import { toggleFretboardNote } from '../../document/ops/tracks';
import { openPitch } from '../../document/model';
import { noteName } from '../library/scales';
import { cellKey, padHandlers, positionLabel, stateClass, stateClasses, useInstrumentHighlights } from './highlights';
import { InstrumentEmpty, type SetHover } from './InstrumentEmpty';

export const fretCount = 24;
const frets = Array.from({ length: fretCount + 1 }, (_, k) => k);
const numbered = new Set([3, 5, 7, 9, 12, 15, 17, 19, 21, 24]);
const doubleInlays = new Set([12, 24]);

/** The open column at the nut, then frets 1 to 24 sharing the rest in semitone ratio. */
export const fretColumns: string = [
  '34px',
  ...frets.slice(1).map((k) => `${(2 ** (-(k - 1) / 12)).toFixed(3)}fr`),
].join(' ');

const inlay = (k: number): string => (doubleInlays.has(k) ? '••' : numbered.has(k) ? '•' : '');

/** The row's position counted from the top, as the guitarist names strings. */
export const stringFromTop = (strings: number, string: number): number => strings - string + 1;

export function Fretboard({ setHover }: { setHover: SetHover }) {
  const h = useInstrumentHighlights();
  const { staff, editor } = h;
  const strings = staff.tuning.length;
  if (staff.isPercussion || strings === 0)
    return <InstrumentEmpty text="Drum track: use the drum map, the keyboard or the tablature." />;
  const rows = Array.from({ length: strings }, (_, i) => strings - i);
  return (
    <div class={h.view.leftHanded ? 'fretboard left' : 'fretboard'} style={{ '--fb-cols': fretColumns }}>
      <div class="fb-row fb-marks">
        {frets.map((k) => (
          <span key={k}>{numbered.has(k) ? k : ''}</span>
        ))}
      </div>
      {rows.map((s) => {
        const current = s === editor.cursor.string ? ' cur-string' : '';
        return (
          <div key={s} class="fb-row fb-string">
            {frets.map((k) => {
              const pitch = openPitch(staff, s) + k;
              const key = cellKey(s, k);
              const state = stateClass(h, key, pitch);
              return (
                <div
                  key={k}
                  class={`fb-cell${k === 0 ? ' nut' : ''}${current}`}
                  onMouseEnter={() => setHover(`String ${stringFromTop(strings, s)} · fret ${k} · ${noteName(pitch, true)}`)}
                  {...padHandlers(() => editor.run(toggleFretboardNote(s, k)))}
                >
                  {state && <span class={`dot ${stateClasses(h, key, pitch)}`}>{positionLabel(h, key, pitch)}</span>}
                </div>
              );
            })}
          </div>
        );
      })}
      <div class="fb-row fb-marks">
        {frets.map((k) => (
          <span key={k}>{inlay(k)}</span>
        ))}
      </div>
    </div>
  );
}
