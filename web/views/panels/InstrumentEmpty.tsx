// What a body of the instrument panel shows where it cannot serve the cursor's track.

import type { ComponentChildren } from 'preact';

/** The setter of the panel's hover line, handed to every body. */
export type SetHover = (text: string) => void;

export function InstrumentEmpty({ text, children }: { text: string; children?: ComponentChildren }) {
  return (
    <div class="inst-empty">
      {text}
      {children}
    </div>
  );
}
