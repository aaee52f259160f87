// The tool bar's sound output choice, the backing recording's toggle and the guitar take's record
// button with its count-in. Where the backing track or guitar takes are missing from this program,
// their controls show disabled.

import { useEffect, useState } from 'preact/hooks';
import { createStore } from 'zustand/vanilla';
import { listMidiOutputs, type MidiOutputs, selectOutput } from '../../playback/midiRoute';
import { isDesktop } from '../../shell/bridge';
import { playback } from '../../views/playbackSeam';
import { Icon } from '../icons';
import { frame } from '../services';
import { useUi } from '../uiStore';
import { useStore } from '../useStore';
import { CommandButton } from './CommandButton';
import { countInLabel, countInOptions, outputOptions, recordingTip } from './shown';

/** A focused select takes the keys; Escape hands them back to the score. */
export const escapeBlurs = (e: KeyboardEvent): void => {
  if (e.key === 'Escape') (e.currentTarget as HTMLElement).blur();
};

const noOutputs: MidiOutputs = { system: false, ports: [] };

export function OutputSelect() {
  const output = useUi((s) => s.player.output);
  const [list, setList] = useState<MidiOutputs>(noOutputs);
  // Each answer replaces the list; a failed one leaves it as it was.
  const refresh = () => void listMidiOutputs().then(setList, () => {});
  useEffect(refresh, []);
  if (!isDesktop) return null;
  return (
    <select
      class="tb-select"
      data-tip="Sound output"
      value={output}
      onFocus={refresh}
      onMouseDown={refresh}
      onKeyDown={escapeBlurs}
      onChange={(e) => void selectOutput((e.currentTarget as HTMLSelectElement).value)}
    >
      {outputOptions(list).map((o) => (
        <option key={o.value} value={o.value}>
          {o.label}
        </option>
      ))}
    </select>
  );
}

// What the toggle shows until the backing track registers its store: no recording.
const noRecording = createStore<{ name: string | null; enabled: boolean }>()(() => ({ name: null, enabled: false }));

export function RecordingToggle() {
  const store = frame.backingTrack?.store ?? noRecording;
  const name = useStore(store, (s) => s.name);
  const enabled = useStore(store, (s) => s.enabled);
  return (
    <CommandButton id="sound.playRecording" label={<Icon name="wave" />} title={recordingTip(name, enabled)} on={enabled} />
  );
}

export function RecordButton() {
  const recording = useStore(playback.guitarInputStore, (s) => s.recording);
  const countIn = useStore(playback.guitarInputStore, (s) => s.prefs?.countIn);
  if (!isDesktop) return null;
  const setPrefs = frame.setInputPrefs;
  return (
    <>
      <CommandButton
        id="sound.recordGuitar"
        className={recording ? 'rec live' : 'rec'}
        label={<Icon name="record" />}
        title={recording ? 'Stop recording' : 'Record from guitar'}
        on={recording}
      />
      <select
        class="tb-select"
        data-tip="Clicks before recording starts"
        value={String(countIn ?? 4)}
        // the preferences belong to the guitar input: without it there is nothing to set
        disabled={countIn === undefined || setPrefs === null}
        onKeyDown={escapeBlurs}
        onChange={(e) => setPrefs?.({ countIn: Number((e.currentTarget as HTMLSelectElement).value) })}
      >
        {countInOptions(countIn ?? 4).map((n) => (
          <option key={n} value={String(n)}>
            {countInLabel(n)}
          </option>
        ))}
      </select>
    </>
  );
}
