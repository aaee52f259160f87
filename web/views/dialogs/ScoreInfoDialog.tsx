// Score Information: the ten header texts of the score, applied together as one edit.

import { useState } from 'preact/hooks';
import { editor } from '../../document/editor';
import { Dialog } from './Dialog';
import { Field } from './Field';
import type { DialogContext } from './inline';
import { type ScoreInfo, scoreInfoFields, scoreInfoOf, setScoreInfo } from './trackDialogs';

export function ScoreInfoDialog({ at }: { at: DialogContext }) {
  const [info, setInfo] = useState<ScoreInfo>(() => scoreInfoOf(at.score));
  return (
    <Dialog title="Score Information" onOk={() => void editor.run(setScoreInfo(info))}>
      {scoreInfoFields.map(([key, label], i) => (
        <Field key={key} label={label}>
          <input
            type="text"
            value={info[key]}
            autofocus={i === 0}
            onInput={(e) => setInfo({ ...info, [key]: e.currentTarget.value })}
          />
        </Field>
      ))}
    </Dialog>
  );
}
