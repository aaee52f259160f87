// The strip under the score: a head row of controls over one of three instruments (fretboard,
// keyboard or drum map) that show the notes at the cursor, or those sounding, and write notes
// when clicked. Every choice made here is a view setting, so it outlives a restart.

import type { JSX } from 'preact';
import { useState } from 'preact/hooks';
import { editor } from '../../document/editor';
import { type ScaleChoice, type ViewSettings, ui, useUi } from '../../frame/uiStore';
import { scaleNameGroups, scaleNames, sharpNoteNames, stepScaleName } from '../library/scales';
import { DrumMap } from './DrumMap';
import { Fretboard } from './Fretboard';
import { Keyboard } from './Keyboard';
import './instrument.css';

const setView = (changes: Partial<ViewSettings>) => ui().setView(changes);

/** Writes the scale with one part changed and brings the scale display back. */
const chooseScale = (scale: ScaleChoice) => setView({ scale, showMode: 'scale' });

export function ScaleSwitch() {
  const scale = useUi((s) => s.view.scale);
  if (!scale) return null;
  return (
    <span class="scale-switch">
      <select
        class="tb-select"
        title="Tonality"
        value={String(scale.root)}
        onChange={(e) => chooseScale({ ...scale, root: Number(e.currentTarget.value) })}
      >
        {sharpNoteNames.map((name, pc) => (
          <option key={name} value={String(pc)}>
            {name}
          </option>
        ))}
      </select>
      <button type="button" class="tb" title="Previous scale" onClick={() => chooseScale({ ...scale, name: stepScaleName(scale.name, -1) })}>
        ‹
      </button>
      <select
        class="tb-select scale-name"
        title="Scale"
        value={scale.name}
        onChange={(e) => chooseScale({ ...scale, name: e.currentTarget.value })}
      >
        {scaleNameGroups.map((g) => (
          <optgroup key={g.group} label={g.group}>
            {g.scales.map((name) => (
              <option key={name} value={name}>
                {name}
              </option>
            ))}
          </optgroup>
        ))}
        {/* a stored name the table lacks is shown as it is rather than as the first scale */}
        {!scaleNames.includes(scale.name) && <option value={scale.name}>{scale.name}</option>}
      </select>
      <button type="button" class="tb" title="Next scale" onClick={() => chooseScale({ ...scale, name: stepScaleName(scale.name, 1) })}>
        ›
      </button>
      <button type="button" class="tb" title="Clear the scale display" onClick={() => setView({ scale: null, showMode: 'beat' })}>
        Clear scale
      </button>
    </span>
  );
}

const instruments = [
  ['fretboard', 'Fretboard'],
  ['keyboard', 'Keyboard'],
  ['drums', 'Drums'],
] as const;

export function InstrumentSwitch() {
  const instrument = useUi((s) => s.view.instrument);
  return (
    <>
      {instruments.map(([value, text]) => (
        <button key={value} type="button" class={instrument === value ? 'tb on' : 'tb'} onClick={() => setView({ instrument: value })}>
          {text}
        </button>
      ))}
    </>
  );
}

// The panel gives the keys back to the score: its buttons never take the focus, and a select lets
// go of it once a choice is made or on Escape, so typing and Escape reach the editor again.
const keepFocus = (e: JSX.TargetedMouseEvent<HTMLElement>) => {
  if ((e.target as HTMLElement).closest('button')) e.preventDefault();
};
const releaseFocus = (e: JSX.TargetedEvent<HTMLElement>) => (e.target as HTMLElement).blur();
const releaseOnEscape = (e: JSX.TargetedKeyboardEvent<HTMLElement>) => {
  if (e.key !== 'Escape') return;
  e.preventDefault();
  (e.target as HTMLElement).blur();
};

export function InstrumentPanelHead({ hover }: { hover: string }) {
  const view = useUi((s) => s.view);
  const notDrums = view.instrument !== 'drums';
  return (
    <div class="inst-head">
      <button type="button" class="tb" title="Previous beat" onClick={() => editor.left()}>
        ◀
      </button>
      <button type="button" class="tb" title="Next beat" onClick={() => editor.right()}>
        ▶
      </button>
      <select
        class="tb-select"
        title="Display mode"
        value={view.showMode}
        onChange={(e) => setView({ showMode: e.currentTarget.value as ViewSettings['showMode'] })}
      >
        <option value="beat">Show [Beat]</option>
        <option value="bar">Show [Beat] + [Bar]</option>
        <option value="next">Show [Beat] + [Next Beat]</option>
        <option value="scale">Show [Beat] + [Scale]</option>
      </select>
      {notDrums && (
        <select
          class="tb-select"
          title="Note names"
          value={view.naming}
          onChange={(e) => setView({ naming: e.currentTarget.value as ViewSettings['naming'] })}
        >
          <option value="none">No names</option>
          <option value="beat">Names for [Beat]</option>
          <option value="all">Names for all</option>
        </select>
      )}
      {notDrums && view.showMode === 'scale' && (
        <select
          class="tb-select"
          title="Scale notes show"
          value={view.scaleLabel}
          onChange={(e) => setView({ scaleLabel: e.currentTarget.value as ViewSettings['scaleLabel'] })}
        >
          <option value="name">Note name</option>
          <option value="interval">Interval</option>
          <option value="degree">Degree</option>
        </select>
      )}
      {notDrums && (
        <button
          type="button"
          class={view.showMode === 'scale' ? 'tb on' : 'tb'}
          title="Scales tool"
          onClick={() => ui().openDialog('scales')}
        >
          Scales…
        </button>
      )}
      {notDrums && <ScaleSwitch />}
      {view.instrument === 'fretboard' && (
        <button
          type="button"
          class={view.leftHanded ? 'tb on' : 'tb'}
          title="Left-handed fretboard"
          onClick={() => setView({ leftHanded: !view.leftHanded })}
        >
          Left-handed
        </button>
      )}
      <span class="inst-hover">{hover}</span>
      <InstrumentSwitch />
      <button type="button" class="tb" title="Close" onClick={() => setView({ instrument: 'none' })}>
        ✕
      </button>
    </div>
  );
}

export function InstrumentPanel() {
  const instrument = useUi((s) => s.view.instrument);
  const [hover, setHover] = useState('');
  if (instrument === 'none') return null;
  const Body = instrument === 'fretboard' ? Fretboard : instrument === 'drums' ? DrumMap : Keyboard;
  return (
    <div
      class="instrument"
      onMouseLeave={() => setHover('')}
      onMouseDown={keepFocus}
      onChange={releaseFocus}
      onKeyDown={releaseOnEscape}
    >
      <InstrumentPanelHead hover={hover} />
      <Body setHover={setHover} />
    </div>
  );
}
