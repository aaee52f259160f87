// Drop-down lists of dialogs. A dialog starts from what the score holds, which may be none of the
// list's entries (a 64th denominator from a file, say); such a value is shown as an entry of its
// own, so the list shows what OK applies rather than silently showing the first entry.

export interface Choice<T> {
  value: T;
  label: string;
}

/** The choices, with the current value appended when none of them holds it. */
export function withCurrent<T>(choices: readonly Choice<T>[], current: T, label: string = String(current)): Choice<T>[] {
  return choices.some((c) => c.value === current) ? [...choices] : [...choices, { value: current, label }];
}
