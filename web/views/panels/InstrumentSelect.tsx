// An instrument list: the 128 General MIDI programs, showing one.

import type { JSX } from 'preact';
import { memo } from 'preact/compat';
import { instrumentChoices } from './gmPrograms';

// The options never change: a list redrawn with its row (on every edit, in the mixer) neither
// makes nor compares them again.
const Options = memo(() => (
  <>
    {instrumentChoices.map((c) => (
      <option key={c.value} value={String(c.value)}>
        {c.label}
      </option>
    ))}
  </>
));

export function InstrumentSelect({
  value,
  onChoose,
  class: className,
  onMouseDown,
}: {
  value: number;
  onChoose: (program: number) => void;
  class?: string;
  onMouseDown?: (e: JSX.TargetedMouseEvent<HTMLSelectElement>) => void;
}) {
  return (
    <select
      class={className}
      value={String(value)}
      onMouseDown={onMouseDown}
      onChange={(e) => onChoose(Number(e.currentTarget.value))}
    >
      <Options />
    </select>
  );
}
