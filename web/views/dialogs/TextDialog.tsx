// A dialog asking for one line of text; OK hands it on without the blanks at its ends.

import { useState } from 'preact/hooks';
import { Dialog } from './Dialog';
import { Field } from './Field';

export interface TextDialogProps {
  title: string;
  label: string;
  initial: string;
  apply: (text: string) => void;
  hint?: string;
}

export function TextDialog({ title, label, initial, apply, hint }: TextDialogProps) {
  const [text, setText] = useState(initial);
  return (
    <Dialog title={title} onOk={() => apply(text.trim())}>
      <Field label={label}>
        <input type="text" defaultValue={initial} autofocus onInput={(e) => setText(e.currentTarget.value)} />
      </Field>
      {hint ? <p class="hint">{hint}</p> : null}
    </Dialog>
  );
}
