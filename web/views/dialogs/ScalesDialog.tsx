// Picks a tonality and a scale to show on the instrument panel, plays its notes, and lets the
// scale finder propose scales that fit a range of bars. Nothing reaches the view before OK.

import { useState } from 'preact/hooks';
import { editor } from '../../document/editor';
import { ui, useUi } from '../../frame/uiStore';
import { playPitch } from '../../playback/player';
import {
  findScales,
  intervalNames,
  noteName,
  scaleNameGroups,
  scaleNames,
  type ScaleMatch,
  scaleStepPattern,
  scaleSteps,
  sharpNoteNames,
  stepScaleName,
} from '../library/scales';
import { barRange } from './BarRangeDialog';
import { Dialog } from './Dialog';
import { Field } from './Field';
import type { DialogContext } from './inline';
import { NumberInput } from './NumberInput';
import './scalesDialog.css';

/** The most proposals the finder shows. */
export const foundLimit = 40;

/** The finder's 0-based bars and track (null: all) for the two bar numbers, in either order. */
export function finderRange(from: number, to: number, barCount: number, allTracks: boolean, track: number) {
  const [first, last] = barRange(from, to, barCount);
  return { first, last, track: allTracks ? null : track };
}

/** Every scale on every root, best fitting first, for the bars between the two numbers. */
export function findInBars(from: number, to: number, allTracks: boolean, track: number): ScaleMatch[] {
  const range = finderRange(from, to, editor.score.masterBars.length, allTracks, track);
  return findScales(editor.score, range.first, range.last, range.track).slice(0, foundLimit);
}

/** The pitch a note button sounds: the root in the octave from middle C, the others above it. */
export const listenPitch = (tonality: number, step: number): number => 60 + tonality + step;

export const matchText = (m: ScaleMatch): string => `${noteName(m.root)} ${m.name} [${m.incidents}]`;

export function ScalesDialog({ at }: { at: DialogContext }) {
  const shown = useUi((s) => s.view.scale);
  const [opening] = useState(() => ({ scale: ui().view.scale, bars: at.score.masterBars.length }));
  const [tonality, setTonality] = useState(opening.scale?.root ?? 0);
  const [name, setName] = useState(opening.scale?.name ?? 'Major Scale');
  const [from, setFrom] = useState(1);
  const [to, setTo] = useState(opening.bars);
  const [allTracks, setAllTracks] = useState(false);
  const [found, setFound] = useState<ScaleMatch[] | null>(null);
  const steps = scaleSteps(name) ?? [];
  const barCount = at.score.masterBars.length;

  const apply = () => {
    const instrument = ui().view.instrument;
    ui().setView({
      scale: { root: tonality, name },
      showMode: 'scale',
      instrument: instrument === 'none' ? 'fretboard' : instrument,
    });
  };
  const clear = () => {
    ui().setView({ scale: null, showMode: 'beat' });
    ui().openDialog(null);
  };

  return (
    <Dialog title="Scales" wide onOk={apply} okLabel="Show on the fretboard / keyboard">
      <div class="row">
        <Field label="Tonality">
          <select value={String(tonality)} onChange={(e) => setTonality(Number(e.currentTarget.value))} autofocus>
            {sharpNoteNames.map((n, pc) => (
              <option key={n} value={String(pc)}>
                {n}
              </option>
            ))}
          </select>
        </Field>
        {/* not a label: a click on the caption must not press "‹" */}
        <div class="field">
          <span>Scale</span>
          <span class="scale-pick">
            <button type="button" class="small" title="Previous scale" onClick={() => setName(stepScaleName(name, -1))}>
              ‹
            </button>
            <select aria-label="Scale" value={name} onChange={(e) => setName(e.currentTarget.value)}>
              {scaleNameGroups.map((g) => (
                <optgroup key={g.group} label={g.group}>
                  {g.scales.map((s) => (
                    <option key={s} value={s}>
                      {s}
                    </option>
                  ))}
                </optgroup>
              ))}
              {/* a stored name the table lacks is shown as it is, so the list shows what OK applies */}
              {!scaleNames.includes(name) && <option value={name}>{name}</option>}
            </select>
            <button type="button" class="small" title="Next scale" onClick={() => setName(stepScaleName(name, 1))}>
              ›
            </button>
          </span>
        </div>
      </div>
      <div class="scale-notes">
        {steps.map((step) => (
          <button key={step} type="button" class="scale-note" title="Listen" onClick={() => playPitch(listenPitch(tonality, step))}>
            <b>{noteName(tonality + step)}</b>
            <span>{intervalNames[step]}</span>
          </button>
        ))}
      </div>
      <p class="hint">
        Steps in semitones: {scaleStepPattern(name)}
        {shown && (
          <button type="button" class="small clear-scale" onClick={clear}>
            Clear scale display
          </button>
        )}
      </p>
      <div class="section">Scale finder</div>
      <div class="row finder">
        <Field label="From bar">
          <NumberInput initial={1} min={1} max={barCount} onValue={setFrom} />
        </Field>
        <Field label="To bar">
          <NumberInput initial={opening.bars} min={1} max={barCount} onValue={setTo} />
        </Field>
        <Field label="Tracks">
          <select value={allTracks ? 'all' : 'one'} onChange={(e) => setAllTracks(e.currentTarget.value === 'all')}>
            <option value="one">Active track</option>
            <option value="all">All tracks</option>
          </select>
        </Field>
        <button type="button" class="small" onClick={() => setFound(findInBars(from, to, allTracks, editor.cursor.track))}>
          Find!
        </button>
      </div>
      {found && (
        <div class="list found">
          {found.map((m) => (
            <button
              key={`${m.root} ${m.name}`}
              type="button"
              class={m.root === tonality && m.name === name ? 'list-item sel' : 'list-item'}
              onClick={() => {
                setTonality(m.root);
                setName(m.name);
              }}
            >
              {matchText(m)}
            </button>
          ))}
        </div>
      )}
    </Dialog>
  );
}
