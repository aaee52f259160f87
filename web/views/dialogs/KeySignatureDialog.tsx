// The key signature from the cursor's bar up to the next change of key, on every track and staff.

import { model } from '@coderline/alphatab';
import { useState } from 'preact/hooks';
import { editor } from '../../document/editor';
import { barOf } from '../../document/model';
import { setKeySignature } from '../../document/ops/bars';
import { withCurrent } from './choices';
import { Dialog } from './Dialog';
import { Field } from './Field';
import type { DialogContext } from './inline';

/** The major key of each signature, from seven flats (entry 0, key −7) to seven sharps. */
export const keySignatureNames: readonly string[] = [
  'C♭', 'G♭', 'D♭', 'A♭', 'E♭', 'B♭', 'F', 'C', 'G', 'D', 'A', 'E', 'B', 'F♯', 'C♯',
];

/** "B♭ (2♭)", "C (no accidentals)", "F♯ (6♯)". */
export function keyLabel(key: number): string {
  const count = key === 0 ? 'no accidentals' : key > 0 ? `${key}♯` : `${-key}♭`;
  return `${keySignatureNames[key + 7]} (${count})`;
}

const keyChoices = keySignatureNames.map((_, i) => ({ value: i - 7, label: keyLabel(i - 7) }));

export function KeySignatureDialog({ at }: { at: DialogContext }) {
  const [initial] = useState(() => {
    const bar = barOf(at.score, at.cursor.track, at.cursor.bar);
    return { key: Number(bar.keySignature), minor: bar.keySignatureType === model.KeySignatureType.Minor };
  });
  const [key, setKey] = useState(initial.key);
  const [minor, setMinor] = useState(initial.minor);
  return (
    <Dialog title="Key Signature" onOk={() => void editor.run(setKeySignature(key, minor))}>
      <Field label="Key">
        <select value={String(key)} autofocus onChange={(e) => setKey(Number(e.currentTarget.value))}>
          {withCurrent(keyChoices, initial.key).map((c) => (
            <option key={c.value} value={String(c.value)}>
              {c.label}
            </option>
          ))}
        </select>
      </Field>
      <Field label="Mode">
        <select value={minor ? 'minor' : 'major'} onChange={(e) => setMinor(e.currentTarget.value === 'minor')}>
          <option value="major">Major</option>
          <option value="minor">Minor</option>
        </select>
      </Field>
    </Dialog>
  );
}
