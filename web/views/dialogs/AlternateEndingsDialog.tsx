// Which of the eight alternate endings the cursor's bar belongs to, one box per ending.

import { useState } from 'preact/hooks';
import { editor } from '../../document/editor';
import { setAlternateEndings } from '../../document/ops/bars';
import { Dialog } from './Dialog';
import type { DialogContext } from './inline';

const endings = [1, 2, 3, 4, 5, 6, 7, 8];

/** The mask with ending n's bit set or cleared, the other bits untouched. */
export const withEnding = (mask: number, n: number, on: boolean): number => (on ? mask | (1 << (n - 1)) : mask & ~(1 << (n - 1)));

export function AlternateEndingsDialog({ at }: { at: DialogContext }) {
  const [mask, setMask] = useState(() => at.masterBar?.alternateEndings ?? 0);
  return (
    <Dialog title="Alternate Endings" onOk={() => void editor.run(setAlternateEndings(mask))}>
      <div class="checks">
        {endings.map((n) => (
          <label key={n}>
            <input
              type="checkbox"
              checked={(mask & (1 << (n - 1))) !== 0}
              onChange={(e) => setMask((m) => withEnding(m, n, e.currentTarget.checked))}
            />
            {n}
          </label>
        ))}
      </div>
    </Dialog>
  );
}
