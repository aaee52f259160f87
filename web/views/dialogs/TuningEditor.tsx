// The tuning block of the track dialogs: a tuning from the library, the number of strings and the
// pitch of each string. Every change goes back to the dialog; saving and deleting a user tuning
// act on the stored list at once, whatever the dialog does afterwards.

import type { JSX } from 'preact';
import { useLayoutEffect, useRef, useState } from 'preact/hooks';
import { allTunings, deleteUserTuning, saveUserTuning } from '../library/tunings';
import { Field } from './Field';
import {
  customLabel,
  entryId,
  matchingEntry,
  stringCounts,
  stringPitches,
  tuningGroups,
  tuningText,
  withStringCount,
  withStringPitch,
} from './tuningEditor';
import './trackDialogs.css';

const CUSTOM = 'custom';

const pitchOptions = () =>
  stringPitches.map((p) => (
    <option key={p} value={String(p)}>
      {tuningText(p)}
    </option>
  ));

export function TuningEditor({ tuning, setTuning }: { tuning: readonly number[]; setTuning: (tuning: number[]) => void }) {
  const [library, setLibrary] = useState(allTunings);
  // null while the save row is hidden
  const [saveName, setSaveName] = useState<string | null>(null);
  const nameBox = useRef<HTMLInputElement>(null);
  const [opened, setOpened] = useState(0);

  const match = matchingEntry(library, tuning);
  const userMatch = match?.user ? match : undefined;

  useLayoutEffect(() => {
    if (opened > 0) nameBox.current?.focus();
  }, [opened]);

  const choose = (id: string) => {
    const entry = library.find((e) => entryId(e) === id);
    if (entry) setTuning([...entry.tuning]);
  };

  const openSaveRow = () => {
    setSaveName(userMatch?.name ?? '');
    setOpened((n) => n + 1);
  };

  const save = () => {
    const name = (saveName ?? '').trim();
    if (name) {
      saveUserTuning(name, tuning);
      setLibrary(allTunings());
    }
    setSaveName(null);
  };

  const remove = () => {
    if (!userMatch) return;
    deleteUserTuning(userMatch.name);
    setLibrary(allTunings());
  };

  const nameKey = (e: JSX.TargetedKeyboardEvent<HTMLInputElement>) => {
    if (e.key !== 'Enter') return;
    e.preventDefault(); // saves the tuning, not the dialog
    save();
  };

  return (
    <>
      <Field label="Tuning">
        <select value={match ? entryId(match) : CUSTOM} onChange={(e) => choose(e.currentTarget.value)}>
          <option value={CUSTOM}>{customLabel(tuning)}</option>
          {tuningGroups(library).map((g) => (
            <optgroup key={g.label} label={g.label}>
              {g.entries.map((e) => (
                <option key={entryId(e)} value={entryId(e)}>
                  {e.name}
                </option>
              ))}
            </optgroup>
          ))}
        </select>
        <button type="button" class="small" title="Save this tuning to my tunings" onClick={openSaveRow}>
          +
        </button>
        <button type="button" class="small" title="Delete this tuning from my tunings" disabled={!userMatch} onClick={remove}>
          −
        </button>
      </Field>
      {saveName !== null && (
        <Field label="Save as">
          <input
            ref={nameBox}
            type="text"
            placeholder="Name of the tuning"
            value={saveName}
            onInput={(e) => setSaveName(e.currentTarget.value)}
            onKeyDown={nameKey}
          />
          <button type="button" class="small" onClick={save}>
            Save
          </button>
        </Field>
      )}
      <Field label="Strings">
        <select value={String(tuning.length)} onChange={(e) => setTuning(withStringCount(tuning, Number(e.currentTarget.value)))}>
          {stringCounts.map((n) => (
            <option key={n} value={String(n)}>
              {n}
            </option>
          ))}
        </select>
      </Field>
      <div class="tuning">
        {tuning.map((pitch, i) => (
          <label key={i} class="tuning-string" title={`String ${i + 1}`}>
            <span>{i + 1}</span>
            <select
              value={String(pitch)}
              onChange={(e) => setTuning(withStringPitch(tuning, i + 1, Number(e.currentTarget.value)))}
            >
              {pitchOptions()}
            </select>
          </label>
        ))}
      </div>
    </>
  );
}
