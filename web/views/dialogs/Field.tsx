// A labelled row of a dialog. Being a label, a click on its text acts on its first control.

import type { ComponentChildren } from 'preact';

export function Field({ label, children }: { label: string; children?: ComponentChildren }) {
  return (
    <label class="field">
      <span>{label}</span>
      {children}
    </label>
  );
}
