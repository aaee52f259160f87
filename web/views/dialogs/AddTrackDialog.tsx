// Add a Track: an instrument or drum track, placed beside the cursor's track or at the end.

import { useState } from 'preact/hooks';
import { editor } from '../../document/editor';
import { addTrackAt } from '../../document/ops/tracks';
import { presetPitches } from '../../document/tunings';
import { InstrumentSelect } from '../panels/InstrumentSelect';
import { Dialog } from './Dialog';
import { Field } from './Field';
import type { DialogContext } from './inline';
import { insertionIndex, type TrackPosition } from './trackDialogs';
import { TuningEditor } from './TuningEditor';

type TrackType = 'instrument' | 'percussion';

export function AddTrackDialog({ at }: { at: DialogContext }) {
  const [type, setType] = useState<TrackType>('instrument');
  const [name, setName] = useState(() => `Track ${at.score.tracks.length + 1}`);
  const [position, setPosition] = useState<TrackPosition>('after');
  const [tuning, setTuning] = useState(() => presetPitches('Guitar standard (E A D G B E)'));
  const [program, setProgram] = useState(25);

  const chooseType = (next: TrackType) => {
    setType(next);
    if (next === 'percussion') setName('Drums');
  };

  const apply = () => {
    // the cursor's track as it is now, when OK is pressed
    const index = insertionIndex(position, editor.cursor.track, editor.score.tracks.length);
    void editor.run(addTrackAt({ name, tuning, program, percussion: type === 'percussion' }, index));
  };

  return (
    <Dialog title="Add a Track" onOk={apply}>
      <Field label="Type">
        <select value={type} onChange={(e) => chooseType(e.currentTarget.value as TrackType)}>
          <option value="instrument">Instrument</option>
          <option value="percussion">Percussion</option>
        </select>
      </Field>
      <Field label="Name">
        <input type="text" value={name} autofocus onInput={(e) => setName(e.currentTarget.value)} />
      </Field>
      <Field label="Position">
        <select value={position} onChange={(e) => setPosition(e.currentTarget.value as TrackPosition)}>
          <option value="after">After the active track</option>
          <option value="before">Before the active track</option>
          <option value="end">At the end</option>
        </select>
      </Field>
      {type === 'instrument' && (
        <>
          <TuningEditor tuning={tuning} setTuning={setTuning} />
          <Field label="Instrument">
            <InstrumentSelect value={program} onChoose={setProgram} />
          </Field>
        </>
      )}
    </Dialog>
  );
}
