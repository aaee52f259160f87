// Pastes the bar clipboard at the cursor's bar, inserted or over the bars there, as many times as
// asked. A paste that does not fit the score is refused with a message box.

import { useState } from 'preact/hooks';
import type { BarClip, PasteMode } from '../../document/clipboard';
import { editor } from '../../document/editor';
import { errorBox } from '../../document/files/access';
import { Dialog } from './Dialog';
import { Field } from './Field';
import type { DialogContext } from './inline';
import { NumberInput } from './NumberInput';

/** "2 bar(s) of all tracks at bar 5." */
export const pasteSummary = (clip: BarClip, bar: number): string =>
  `${clip.to - clip.from + 1} bar(s) of ${clip.track === null ? 'all tracks' : 'one track'} at bar ${bar + 1}.`;

function paste(mode: PasteMode, times: number): void {
  const refused = editor.paste(mode, times);
  if (refused) void errorBox(refused);
}

export function PasteBarsDialog({ at }: { at: DialogContext }) {
  const [opened] = useState(() => ({ clip: editor.clip, bar: at.cursor.bar }));
  const [mode, setMode] = useState<PasteMode>('insert');
  const [times, setTimes] = useState(1);
  return (
    <Dialog title="Paste Bars" onOk={() => paste(mode, times)}>
      {opened.clip && <p class="hint">{pasteSummary(opened.clip, opened.bar)}</p>}
      <Field label="Mode">
        <select value={mode} autofocus onChange={(e) => setMode(e.currentTarget.value as PasteMode)}>
          <option value="insert">Insert</option>
          <option value="replace">Replace</option>
        </select>
      </Field>
      <Field label="Repetitions">
        <NumberInput initial={1} min={1} max={999} onValue={setTimes} />
      </Field>
    </Dialog>
  );
}
