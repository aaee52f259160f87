// A number box of a dialog's form: the form's validation holds OK back while the value lies
// outside min..max or is a fraction; every accepted edit is handed on, an emptied box as 0.

import type { JSX } from 'preact';
import { readNumberInput } from './NumberDialog';

export function NumberInput({
  initial,
  min,
  max,
  onValue,
  autofocus = false,
}: {
  initial: number;
  min: number;
  max: number;
  onValue: (value: number) => void;
  autofocus?: boolean;
}) {
  const edit = (e: JSX.TargetedEvent<HTMLInputElement>) => {
    const read = readNumberInput(e.currentTarget);
    if (read !== null) onValue(read);
  };
  return <input type="number" min={min} max={max} defaultValue={String(initial)} autofocus={autofocus} onInput={edit} />;
}
