// General MIDI drum pads in six groups, for drum tracks: a pad adds its drum to the cursor's beat
// or takes it away.

import type { EditorStore } from '../../document/editor';
import { toggleDrumNote } from '../../document/ops/tracks';
import { staffOf } from '../../document/model';
import { padHandlers, pitchKey, stateClass, useInstrumentHighlights } from './highlights';
import { InstrumentEmpty, type SetHover } from './InstrumentEmpty';

export interface DrumGroup {
  name: string;
  pads: readonly (readonly [number, string])[];
}

export const drumGroups: readonly DrumGroup[] = [
  { name: 'Kick', pads: [[35, 'Acoustic Bass Drum'], [36, 'Bass Drum']] },
  { name: 'Snare', pads: [[38, 'Acoustic Snare'], [40, 'Electric Snare'], [37, 'Side Stick'], [39, 'Hand Clap']] },
  { name: 'Hi-hat', pads: [[42, 'Closed Hi-hat'], [44, 'Pedal Hi-hat'], [46, 'Open Hi-hat']] },
  {
    name: 'Toms',
    pads: [[50, 'High Tom'], [48, 'Hi-Mid Tom'], [47, 'Low-Mid Tom'], [45, 'Low Tom'], [43, 'High Floor Tom'], [41, 'Low Floor Tom']],
  },
  {
    name: 'Cymbals',
    pads: [[49, 'Crash 1'], [57, 'Crash 2'], [55, 'Splash'], [52, 'China'], [51, 'Ride 1'], [59, 'Ride 2'], [53, 'Ride Bell']],
  },
  {
    name: 'Percussion',
    pads: [
      [54, 'Tambourine'], [56, 'Cowbell'], [58, 'Vibraslap'], [60, 'High Bongo'], [61, 'Low Bongo'],
      [62, 'Mute High Conga'], [63, 'Open High Conga'], [64, 'Low Conga'], [65, 'High Timbale'],
      [66, 'Low Timbale'], [67, 'High Agogo'], [68, 'Low Agogo'], [69, 'Cabasa'], [70, 'Maracas'],
      [71, 'Short Whistle'], [72, 'Long Whistle'], [73, 'Short Guiro'], [74, 'Long Guiro'], [75, 'Claves'],
      [76, 'High Wood Block'], [77, 'Low Wood Block'], [78, 'Mute Cuica'], [79, 'Open Cuica'],
      [80, 'Mute Triangle'], [81, 'Open Triangle'],
    ],
  },
];

/** Leads from a string track to the score's first drum track, when there is one. */
function GotoDrums({ editor }: { editor: EditorStore }) {
  const index = editor.score.tracks.findIndex((_, i) => staffOf(editor.score, i)?.isPercussion);
  if (index < 0) return null;
  const name = editor.score.tracks[index].name || `track ${index + 1}`;
  return (
    <>
      {' '}
      <button type="button" class="tb" onClick={() => editor.gotoTrack(index)}>
        Go to {name}
      </button>
    </>
  );
}

export function DrumMap({ setHover }: { setHover: SetHover }) {
  const h = useInstrumentHighlights();
  if (!h.staff.isPercussion)
    return (
      <InstrumentEmpty text="The drum map writes on a drum track.">
        <GotoDrums editor={h.editor} />
      </InstrumentEmpty>
    );
  return (
    <div class="drum-map">
      {drumGroups.map((group) => (
        <div key={group.name} class="drum-group">
          <div class="drum-group-name">{group.name}</div>
          <div class="drum-pads">
            {group.pads.map(([drum, name]) => {
              const state = stateClass(h, pitchKey(drum), drum, false);
              return (
                <button
                  key={drum}
                  type="button"
                  class={state ? `drum-pad ${state}` : 'drum-pad'}
                  title={`${name} (${drum}) - click: add or remove, right click: add and go to the next beat`}
                  onMouseEnter={() => setHover(`${drum} · ${name}`)}
                  {...padHandlers(() => h.editor.run(toggleDrumNote(drum)))}
                >
                  <span class="drum-num">{drum}</span>
                  <span class="drum-name">{name}</span>
                </button>
              );
            })}
          </div>
        </div>
      ))}
    </div>
  );
}
