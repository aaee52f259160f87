// Theme, glass tint, sound output, player switches, display and selection mode on four tabs.
// Every control applies its change at once; the box owns no setting, only the shown tab and the
// list of MIDI outputs, both fresh at each opening.

import { useEffect, useRef, useState } from 'preact/hooks';
import { editor } from '../../document/editor';
import { formatChord } from '../../frame/keymap';
import { glassTints, themes } from '../../frame/themes';
import { ui, useUi } from '../../frame/uiStore';
import { listMidiOutputs, type MidiOutputs, selectOutput } from '../../playback/midiRoute';
import { setCountIn, setLoop, setMetronome } from '../../playback/player';
import { Dialog } from './Dialog';
import { Field } from './Field';
import './preferences.css';

export type PreferencesTab = 'appearance' | 'sound' | 'display' | 'editing';

const tabs: readonly { id: PreferencesTab; label: string }[] = [
  { id: 'appearance', label: 'Appearance' },
  { id: 'sound', label: 'Sound' },
  { id: 'display', label: 'Display' },
  { id: 'editing', label: 'Editing' },
];

/** The "Output" entries: the system synthesizer when there is one, the built-in one, then the ports. */
export function outputChoices(outputs: MidiOutputs): { value: string; label: string }[] {
  return [
    ...(outputs.system ? [{ value: 'system', label: 'System MIDI synthesizer' }] : []),
    { value: 'builtin', label: 'Built-in synthesizer (SoundFont)' },
    // the system entry stands for the system's own wavetable port
    ...outputs.ports.filter((p) => !p.includes('GS Wavetable')).map((p) => ({ value: p, label: `MIDI: ${p}` })),
  ];
}

/** The page's own address with only the query changed, for a theme card's preview frame. */
export function previewAddress(theme: string, tint: string | null, base: string = location.href): string {
  const url = new URL(base);
  url.search = `?preview=${theme}${theme === 'glacier' && tint !== null ? `&tint=${encodeURIComponent(tint)}` : ''}`;
  url.hash = '';
  return url.href;
}

// A dragged colour picker reports many colours a second; each would reload the glacier preview.
export const PREVIEW_EVERY_MS = 250;

/** The value, followed at most once every `ms`; the last value always arrives. */
export function useThrottled<T>(value: T, ms: number): T {
  const [shown, setShown] = useState(value);
  const last = useRef(0);
  useEffect(() => {
    if (Object.is(value, shown)) return;
    const wait = last.current + ms - Date.now();
    const show = () => {
      last.current = Date.now();
      setShown(value);
    };
    if (wait <= 0) {
      show();
      return;
    }
    const timer = setTimeout(show, wait);
    return () => clearTimeout(timer);
  }, [value, shown, ms]);
  return shown;
}

export function CheckField({ label, checked, onChange }: { label: string; checked: boolean; onChange: (on: boolean) => void }) {
  return (
    <label class="field check">
      <input type="checkbox" checked={checked} onChange={(e) => onChange(e.currentTarget.checked)} />
      {label}
    </label>
  );
}

const setView = (changes: Parameters<ReturnType<typeof ui>['setView']>[0]) => ui().setView(changes);

function TintRow({ tint }: { tint: string | null }) {
  return (
    <div class="tint-row">
      <span>Glacier Glass panel colour</span>
      {glassTints.map((t, i) => (
        <button
          key={t.name}
          type="button"
          class={(tint === null ? i === 0 : tint === t.colour) ? 'tint sel' : 'tint'}
          title={t.name}
          style={{ background: t.colour }}
          onClick={() => setView({ glassTint: i === 0 ? null : t.colour })}
        />
      ))}
      <label class="tint custom" title="Any colour">
        <input
          type="color"
          value={tint ?? glassTints[0].colour}
          onInput={(e) => setView({ glassTint: e.currentTarget.value })}
        />
      </label>
    </div>
  );
}

function AppearanceTab() {
  const theme = useUi((s) => s.view.theme);
  const tint = useUi((s) => s.view.glassTint);
  const previewTint = useThrottled(tint, PREVIEW_EVERY_MS);
  return (
    <>
      <p class="hint">
        Each theme changes the layout of the window, the buttons, the type and the score paper. A click applies it at once.
      </p>
      {theme === 'glacier' && <TintRow tint={tint} />}
      <div class="theme-grid">
        {themes.map((t) => (
          <button key={t.id} type="button" class={t.id === theme ? 'theme-card sel' : 'theme-card'} onClick={() => setView({ theme: t.id })}>
            <div class="theme-frame">
              <iframe title={t.name} tabIndex={-1} src={previewAddress(t.id, previewTint)} />
            </div>
            <b>{t.name}</b>
            <span>{t.note}</span>
          </button>
        ))}
      </div>
    </>
  );
}

function SoundTab({ outputs }: { outputs: MidiOutputs }) {
  const player = useUi((s) => s.player);
  const overviewClickPlays = useUi((s) => s.view.overviewClickPlays);
  const choices = outputChoices(outputs);
  // an output that is not offered shows the first entry; nothing switches until one is chosen
  const shown = choices.some((c) => c.value === player.output) ? player.output : choices[0].value;
  return (
    <>
      <Field label="Output">
        <select value={shown} onChange={(e) => void selectOutput(e.currentTarget.value)}>
          {choices.map((c) => (
            <option key={c.value} value={c.value}>
              {c.label}
            </option>
          ))}
        </select>
      </Field>
      <CheckField label="Playback during editing" checked={player.playEdited} onChange={(on) => ui().setPlayer({ playEdited: on })} />
      <CheckField label="Metronome" checked={player.metronome} onChange={setMetronome} />
      <CheckField label="Count down before playing" checked={player.countIn} onChange={setCountIn} />
      <CheckField label="Play looped" checked={player.looping} onChange={setLoop} />
      <CheckField
        label="During playback, a click on a bar in the track overview plays from that bar"
        checked={overviewClickPlays}
        onChange={(on) => setView({ overviewClickPlays: on })}
      />
    </>
  );
}

function DisplayTab() {
  const view = useUi((s) => s.view);
  return (
    <>
      <CheckField label="Standard notation" checked={view.standardNotation} onChange={(on) => setView({ standardNotation: on })} />
      <CheckField label="Multitrack view" checked={view.multitrack} onChange={(on) => setView({ multitrack: on })} />
      <Field label="Scrolling">
        <select value={view.layout} onChange={(e) => setView({ layout: e.currentTarget.value === 'horizontal' ? 'horizontal' : 'page' })}>
          <option value="page">Vertical (page)</option>
          <option value="horizontal">Horizontal</option>
        </select>
      </Field>
      <Field label="Zoom">
        <input
          type="range"
          min="0.5"
          max="2"
          step="0.1"
          value={String(view.zoom)}
          onInput={(e) => setView({ zoom: Number(e.currentTarget.value) })}
        />
        <span class="zoom-text">{`${Math.round(view.zoom * 100)}%`}</span>
      </Field>
    </>
  );
}

function EditingTab() {
  const selection = useUi((s) => s.view.selection);
  const [all, copy, cut, paste] = ['Mod+KeyA', 'Mod+KeyC', 'Mod+KeyX', 'Mod+KeyV'].map((c) => formatChord(c));
  return (
    <>
      <CheckField
        label="Select notes and beats across bars"
        checked={selection}
        onChange={(on) => {
          setView({ selection: on });
          if (!on) editor.clearSelection();
        }}
      />
      <p class="hint">
        {`Drag over the score or Shift+click to select beats, Shift+← / → to extend the selection, ${all} to select the whole track, Esc to clear it. ` +
          `${copy}, ${cut} and ${paste} copy, cut and paste the selection, Del removes it. Whole selected bars are pasted as bars, a part of a bar as beats at the cursor.`}
      </p>
      <p class="hint">{`Off: the classic behaviour - Shift+← / → jump between markers and ${copy} opens Copy Bars.`}</p>
    </>
  );
}

export function PreferencesDialog() {
  const [tab, setTab] = useState<PreferencesTab>('appearance');
  const [outputs, setOutputs] = useState<MidiOutputs>({ system: false, ports: [] });
  useEffect(() => {
    let open = true;
    // a failed list leaves only the built-in synthesizer; one that arrives after closing is dropped
    listMidiOutputs()
      .then((o) => open && setOutputs(o))
      .catch(() => {});
    return () => {
      open = false;
    };
  }, []);
  return (
    <Dialog title="Preferences" wide>
      <div class="tabs">
        {tabs.map((t) => (
          <button key={t.id} type="button" class={t.id === tab ? 'tab on' : 'tab'} onClick={() => setTab(t.id)}>
            {t.label}
          </button>
        ))}
      </div>
      {tab === 'appearance' && <AppearanceTab />}
      {tab === 'sound' && <SoundTab outputs={outputs} />}
      {tab === 'display' && <DisplayTab />}
      {tab === 'editing' && <EditingTab />}
    </Dialog>
  );
}
