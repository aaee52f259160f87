// Copies, cuts or clears a range of bars. The two bar numbers may come in either order; a cut
// always takes every track, since removing bars from one track alone would misalign the others.

import { useState } from 'preact/hooks';
import { editor } from '../../document/editor';
import { clearBarRange } from '../../document/ops/bars';
import { ui } from '../../frame/uiStore';
import { Dialog } from './Dialog';
import { Field } from './Field';
import type { DialogContext } from './inline';
import { NumberInput } from './NumberInput';

export type BarRangeMode = 'copy' | 'cut' | 'clear';

const titles: Record<BarRangeMode, string> = { copy: 'Copy Bars', cut: 'Cut Bars', clear: 'Clear Bars' };

/** The 0-based bars between the two numbers (counted from 1), in either order, kept inside the score. */
export function barRange(a: number, b: number, barCount: number): [number, number] {
  return [Math.max(1, Math.min(a, b)) - 1, Math.min(barCount, Math.max(a, b)) - 1];
}

export const copiedBarsText = (first: number, last: number, allTracks: boolean): string =>
  `Copied bars ${first + 1}–${last + 1} (${allTracks ? 'all tracks' : 'active track'})`;

function applyRange(mode: BarRangeMode, from: number, to: number, allTracks: boolean): void {
  const [first, last] = barRange(from, to, editor.score.masterBars.length);
  if (mode === 'copy') {
    editor.copy(first, last, allTracks);
    ui().say(copiedBarsText(first, last, allTracks));
  } else if (mode === 'cut') editor.cut(first, last);
  else editor.run(clearBarRange(first, last, allTracks));
}

export function BarRangeDialog({ mode, at }: { mode: BarRangeMode; at: DialogContext }) {
  const start = at.cursor.bar + 1;
  const [from, setFrom] = useState(start);
  const [to, setTo] = useState(start);
  const [allTracks, setAllTracks] = useState(mode === 'copy');
  const barCount = at.score.masterBars.length;
  return (
    <Dialog title={titles[mode]} onOk={() => applyRange(mode, from, to, allTracks)}>
      <div class="row">
        <Field label="From bar">
          <NumberInput initial={start} min={1} max={barCount} onValue={setFrom} autofocus />
        </Field>
        <Field label="To bar">
          <NumberInput initial={start} min={1} max={barCount} onValue={setTo} />
        </Field>
      </div>
      {mode === 'cut' ? (
        <p class="hint">Cut removes the bars on all tracks.</p>
      ) : (
        <Field label="Tracks">
          <select value={allTracks ? 'all' : 'one'} onChange={(e) => setAllTracks(e.currentTarget.value === 'all')}>
            <option value="all">All tracks</option>
            <option value="one">Active track only</option>
          </select>
        </Field>
      )}
    </Dialog>
  );
}

/** The host's entry for one mode. */
export const barRangeDialog =
  (mode: BarRangeMode) =>
  ({ at }: { at: DialogContext }) => <BarRangeDialog mode={mode} at={at} />;
