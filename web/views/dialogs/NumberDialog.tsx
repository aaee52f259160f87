// A dialog asking for one number within a range. The form's own validation refuses values outside
// the range and fractions (no step is set, so the step is 1 from the minimum).

import type { JSX } from 'preact';
import { useState } from 'preact/hooks';
import { Dialog } from './Dialog';
import { Field } from './Field';

export interface NumberDialogProps {
  title: string;
  label: string;
  initial: number;
  min: number;
  max: number;
  apply: (value: number) => void;
  hint?: string;
}

export const clampInto = (value: number, min: number, max: number): number => Math.max(min, Math.min(max, value));

/** An emptied field reads as 0 and shows it; a half-typed number ("-") is left to the user. */
export function readNumberInput(input: HTMLInputElement): number | null {
  if (input.validity.badInput) return null;
  if (input.value === '') {
    input.value = '0';
    return 0;
  }
  return Number(input.value);
}

export function NumberDialog({ title, label, initial, min, max, apply, hint }: NumberDialogProps) {
  const [value, setValue] = useState(initial);
  const edit = (e: JSX.TargetedEvent<HTMLInputElement>) => {
    const read = readNumberInput(e.currentTarget);
    if (read !== null) setValue(read);
  };
  return (
    <Dialog title={title} onOk={() => apply(clampInto(value, min, max))}>
      <Field label={label}>
        <input type="number" min={min} max={max} defaultValue={String(initial)} autofocus onInput={edit} />
      </Field>
      {hint ? <p class="hint">{hint}</p> : null}
    </Dialog>
  );
}
