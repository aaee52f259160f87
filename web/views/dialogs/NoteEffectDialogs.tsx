// The harmonic kind and the bend shape of the cursor note. Both start from the note when they
// open and change the score only on OK; the note is looked up again at every render, so a note
// that goes away while the box is open is reported and OK refused.

import { useState } from 'preact/hooks';
import { editor } from '../../document/editor';
import { type BendShape, harmonicNodeFrets, type HarmonicKind, setBend, setHarmonic } from '../../document/ops/effects';
import { noteAtCursor } from '../../document/ops/edit';
import { withCurrent } from './choices';
import { Dialog } from './Dialog';
import { Field } from './Field';
import type { DialogContext } from './inline';
import {
  bendAmounts, bendPreview, bendStart, bendTypeList, harmonicKindList, harmonicOffsets, harmonicStart, withAmount,
} from './noteEffects';
import './noteEffects.css';

export const noNoteHint = 'There is no note under the cursor any more.';

const amountLabel = (v: number): string => bendAmounts.find((a) => a.value === v)?.label ?? String(v / 4);

export function HarmonicsDialog({ at }: { at: DialogContext }) {
  const note = noteAtCursor(at.score, at.cursor);
  const [start] = useState(() => (note ? harmonicStart(note) : { kind: 'natural' as HarmonicKind, offset: 12 }));
  const [kind, setKind] = useState(start.kind);
  const [offset, setOffset] = useState(start.offset);
  if (!note) {
    return (
      <Dialog title="Harmonics" onOk={() => {}} okDisabled>
        <p class="hint">{noNoteHint}</p>
      </Dialog>
    );
  }
  const fret = note.fret;
  const offsets = withCurrent(
    harmonicOffsets.map((o) => ({ value: o, label: `${o} (${fret + o})` })),
    offset,
    `${offset} (${fret + offset})`,
  );
  return (
    <Dialog title={`Harmonics - fret ${fret}`} onOk={() => void editor.run(setHarmonic(kind, offset))}>
      <div class="radio-list">
        {harmonicKindList.map((k) => (
          <label key={k.id} class="field check">
            <input type="radio" name="harmonic" checked={kind === k.id} onChange={() => setKind(k.id)} />
            {k.label}
          </label>
        ))}
      </div>
      {(kind === 'artificial' || kind === 'tap') && (
        <Field label={kind === 'artificial' ? 'Node at fret +' : 'Tapped at fret +'}>
          <select value={String(offset)} onChange={(e) => setOffset(Number(e.currentTarget.value))}>
            {offsets.map((o) => (
              <option key={o.value} value={String(o.value)}>
                {o.label}
              </option>
            ))}
          </select>
        </Field>
      )}
      {kind === 'natural' && !harmonicNodeFrets.includes(fret) && (
        <p class="hint">
          {`Fret ${fret} has no natural harmonic node; it sounds as the 12th-fret harmonic. Nodes: ${harmonicNodeFrets.join(', ')}.`}
        </p>
      )}
    </Dialog>
  );
}

function AmountList({ value, choices, onChange }: { value: number; choices: number[]; onChange: (v: number) => void }) {
  const listed = withCurrent(
    choices.map((v) => ({ value: v, label: amountLabel(v) })),
    value,
    amountLabel(value),
  );
  return (
    <select value={String(value)} onChange={(e) => onChange(Number(e.currentTarget.value))}>
      {listed.map((a) => (
        <option key={a.value} value={String(a.value)}>
          {a.label}
        </option>
      ))}
    </select>
  );
}

export function BendDialog({ at }: { at: DialogContext }) {
  const note = noteAtCursor(at.score, at.cursor);
  const [choice, setChoice] = useState(() => (note ? bendStart(note) : { type: 'bend' as BendShape, amount: 4, second: 8 }));
  if (!note) {
    return (
      <Dialog title="Bend" onOk={() => {}} okDisabled>
        <p class="hint">{noNoteHint}</p>
      </Dialog>
    );
  }
  const { type, amount, second } = choice;
  const preview = bendPreview(choice);
  const all = bendAmounts.map((a) => a.value);
  const apply = () => void editor.run(type === 'prebendBend' ? setBend(type, amount, second) : setBend(type, amount));
  return (
    <Dialog title="Bend" onOk={apply}>
      <Field label="Type">
        <select value={type} onChange={(e) => setChoice({ ...choice, type: e.currentTarget.value as BendShape })}>
          {bendTypeList.map((t) => (
            <option key={t.id} value={t.id}>
              {t.label}
            </option>
          ))}
        </select>
      </Field>
      {type !== 'none' && (
        <Field label={type.startsWith('prebend') ? 'Pre-bend (tones)' : 'Bend (tones)'}>
          <AmountList value={amount} choices={all} onChange={(v) => setChoice(withAmount(choice, v))} />
        </Field>
      )}
      {type === 'prebendBend' && (
        <Field label="Then bend to (tones)">
          <AmountList
            value={second}
            choices={all.filter((v) => v > amount)}
            onChange={(v) => setChoice({ ...choice, second: v })}
          />
        </Field>
      )}
      {type !== 'none' && (
        <svg class="bend-preview" width="240" height="96" viewBox="0 0 240 96" role="img" aria-label="Bend curve">
          {preview.grid.map((y) => (
            <line key={y} class="grid" x1="0" y1={y} x2="240" y2={y} />
          ))}
          <path class="curve" d={preview.path} />
        </svg>
      )}
    </Dialog>
  );
}
