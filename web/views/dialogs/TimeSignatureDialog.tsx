// The time signature from the cursor's bar up to the next change of time signature.

import { useState } from 'preact/hooks';
import { editor } from '../../document/editor';
import { setTimeSignature } from '../../document/ops/bars';
import { withCurrent } from './choices';
import { Dialog } from './Dialog';
import { Field } from './Field';
import type { DialogContext } from './inline';
import { NumberInput } from './NumberInput';

export const denominators: readonly number[] = [1, 2, 4, 8, 16, 32];

export function TimeSignatureDialog({ at }: { at: DialogContext }) {
  const [initial] = useState(() => ({
    numerator: at.masterBar?.timeSignatureNumerator ?? 4,
    denominator: at.masterBar?.timeSignatureDenominator ?? 4,
  }));
  const [numerator, setNumerator] = useState(initial.numerator);
  const [denominator, setDenominator] = useState(initial.denominator);
  const choices = withCurrent(
    denominators.map((d) => ({ value: d, label: String(d) })),
    initial.denominator,
  );
  return (
    <Dialog
      title={`Time Signature (from bar ${at.cursor.bar + 1})`}
      onOk={() => void editor.run(setTimeSignature(numerator, denominator))}
    >
      <div class="row">
        <Field label="Numerator">
          <NumberInput initial={initial.numerator} min={1} max={32} onValue={setNumerator} autofocus />
        </Field>
        <Field label="Denominator">
          <select value={String(denominator)} onChange={(e) => setDenominator(Number(e.currentTarget.value))}>
            {choices.map((c) => (
              <option key={c.value} value={String(c.value)}>
                {c.label}
              </option>
            ))}
          </select>
        </Field>
      </div>
      <p class="hint">Applies up to the next time signature change.</p>
    </Dialog>
  );
}
