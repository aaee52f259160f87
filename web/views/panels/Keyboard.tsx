// A piano keyboard of 73 keys, C1 to C7. It serves string and drum tracks alike: on a drum track
// a key's number is the drum it writes.

import { toggleKeyboardPitch } from '../../document/ops/tracks';
import { noteName, pitchClass } from '../library/scales';
import { padHandlers, pitchKey, positionLabel, stateClasses, useInstrumentHighlights } from './highlights';
import type { SetHover } from './InstrumentEmpty';

export const lowestKey = 24;
export const highestKey = 96;
const blackClasses = new Set([1, 3, 6, 8, 10]);

export const isBlack = (pitch: number): boolean => blackClasses.has(pitchClass(pitch));

const pitches = Array.from({ length: highestKey - lowestKey + 1 }, (_, i) => lowestKey + i);
export const whiteKeys: readonly number[] = pitches.filter((p) => !isBlack(p));
export const blackKeys: readonly number[] = pitches.filter(isBlack);

/** The left edge of a black key in white-key widths: it straddles its two white neighbours. */
export const blackKeyLeft = (pitch: number): number => whiteKeys.indexOf(pitch + 1) - 0.3;

export function Keyboard({ setHover }: { setHover: SetHover }) {
  const h = useInstrumentHighlights();
  const key = (pitch: number, black: boolean) => {
    const mapKey = pitchKey(pitch);
    const label = positionLabel(h, mapKey, pitch);
    const shown = label || black || pitch % 12 !== 0 ? label : noteName(pitch, true);
    const state = stateClasses(h, mapKey, pitch);
    return (
      <div
        key={pitch}
        class={`key ${black ? 'black' : 'white'}${state ? ` ${state}` : ''}`}
        style={black ? { '--at': blackKeyLeft(pitch) } : undefined}
        data-pitch={pitch}
        onMouseEnter={() => setHover(noteName(pitch, true))}
        {...padHandlers(() => h.editor.run(toggleKeyboardPitch(pitch)))}
      >
        <span class="key-label">{shown}</span>
      </div>
    );
  };
  return (
    <div class="keyboard" style={{ '--whites': whiteKeys.length }}>
      {whiteKeys.map((p) => key(p, false))}
      {blackKeys.map((p) => key(p, true))}
    </div>
  );
}
