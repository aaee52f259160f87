// Track Properties: name, colour, tuning, capo and instrument of the cursor's track, applied
// together as one edit. A drum track has no tuning, capo or instrument to set here.

import { useState } from 'preact/hooks';
import { editor } from '../../document/editor';
import { setTrackProperties } from '../../document/ops/tracks';
import { InstrumentSelect } from '../panels/InstrumentSelect';
import { Dialog } from './Dialog';
import { Field } from './Field';
import type { DialogContext } from './inline';
import { NumberInput } from './NumberInput';
import { colourText } from './trackDialogs';
import { TuningEditor } from './TuningEditor';

export function TrackPropertiesDialog({ at }: { at: DialogContext }) {
  const [start] = useState(() => {
    const track = at.score.tracks[at.cursor.track];
    const staff = track.staves[0];
    return {
      number: track.index + 1,
      percussion: staff.isPercussion,
      name: track.name,
      colour: colourText(track.color),
      tuning: [...staff.tuning],
      capo: staff.capo,
      program: track.playbackInfo.program,
    };
  });
  const [name, setName] = useState(start.name);
  const [colour, setColour] = useState(start.colour);
  const [tuning, setTuning] = useState(start.tuning);
  const [capo, setCapo] = useState(start.capo);
  const [program, setProgram] = useState(start.program);

  const apply = () =>
    void editor.run(
      start.percussion
        ? setTrackProperties({ name, color: colour, tuning: start.tuning, capo: start.capo, program: start.program })
        : setTrackProperties({ name, color: colour, tuning, capo, program }),
    );

  return (
    <Dialog title={`Track ${start.number} Properties`} onOk={apply}>
      <Field label="Name">
        <input type="text" value={name} autofocus onInput={(e) => setName(e.currentTarget.value)} />
      </Field>
      <Field label="Color">
        <input type="color" value={colour} onInput={(e) => setColour(e.currentTarget.value)} />
      </Field>
      {start.percussion ? (
        <p class="hint">Percussion track: lines hold drum numbers (General MIDI).</p>
      ) : (
        <>
          <TuningEditor tuning={tuning} setTuning={setTuning} />
          <Field label="Capo">
            <NumberInput initial={start.capo} min={0} max={24} onValue={setCapo} />
          </Field>
          <Field label="Instrument">
            <InstrumentSelect value={program} onChoose={setProgram} />
          </Field>
          {tuning.length !== start.tuning.length && (
            <p class="hint">Notes are moved to strings that keep their pitch; notes that do not fit are removed.</p>
          )}
        </>
      )}
    </Dialog>
  );
}
