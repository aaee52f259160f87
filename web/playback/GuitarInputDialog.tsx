// The Guitar Input dialog: the one place where the guitar input is set up. Every control writes
// the input preferences at once; while the dialog is open it holds the input, so the meter, the
// tuner and the list of heard sounds follow the guitar.

import type { ComponentChildren, JSX } from 'preact';
import { useEffect, useState } from 'preact/hooks';
import { errorText } from '../document/files/storage';
import { useStore } from '../frame/useStore';
import { useUi } from '../frame/uiStore';
import { closeDialog, Dialog } from '../views/dialogs/Dialog';
import { Field } from '../views/dialogs/Field';
import { cancelCheck, detectionCheckStore, dismissCheck, nextCheckStep, startCheck } from './detectionCheck';
import {
  acquireInput,
  detectionDefaults,
  guitarInputStore,
  type HeardNote,
  type InputDevice,
  type InputPrefs,
  listAudioInputs,
  listAudioOutputs,
  monitorLatency,
  type OutputDevice,
  outputLatency,
  releaseInput,
  setInputPrefs,
  setOutputLatency,
} from './guitarInput';
import { roundHalfUp } from './placement';
import { toggleCalibration, toggleRecording } from './take';
import './guitarInputDialog.css';

// ---- What the controls show and store ----------------------------------------------------------

const SHARP_NAMES = ['C', 'C#', 'D', 'D#', 'E', 'F', 'F#', 'G', 'G#', 'A', 'A#', 'B'];
const noteName = (midi: number): string => SHARP_NAMES[((midi % 12) + 12) % 12];

/** The sharp name with its octave: MIDI 60 reads C4. */
export const pitchName = (midi: number): string => `${noteName(midi)}${Math.floor(midi / 12) - 1}`;

/** The share of the meter's width a level fills, per cent: -72 dB and below empty, 0 dB full. */
export const meterShare = (db: number): number => Math.max(0, Math.min(100, ((db + 72) / 72) * 100));
export const meterTip = (db: number): string => `${db <= -120 ? '-∞' : roundHalfUp(db)} dB`;
export const meterHot = (db: number): boolean => db > -3;

export interface TunerReading {
  name: string;
  cents: number;
  ok: boolean;
  text: string;
}

/** The note nearest a frequency and how far off it is; null for no pitch. */
export function tunerReading(hz: number): TunerReading | null {
  if (!(hz > 0)) return null;
  const m = 69 + 12 * Math.log2(hz / 440);
  const n = roundHalfUp(m);
  const cents = roundHalfUp((m - n) * 100);
  return { name: pitchName(n), cents, ok: Math.abs(cents) <= 5, text: `${cents > 0 ? '+' : ''}${cents} ct · ${hz.toFixed(1)} Hz` };
}

export const verdictTexts: Record<HeardNote['verdict'], string> = {
  note: 'note',
  dead: 'muted note (x)',
  weak: 'ignored: attack too soft',
  sameNote: 'ignored: same note still ringing',
  unclear: 'ignored: no clear pitch',
};

/** The five cells of a heard row: the sound, its attack, clarity, level and verdict. */
export function heardCells(h: HeardNote): string[] {
  const sound =
    h.verdict === 'dead' ? 'x' : h.midi === null ? '-' : h.power ? `${noteName(roundHalfUp(h.midi))}5` : pitchName(roundHalfUp(h.midi));
  return [
    sound,
    `attack ${h.strength.toFixed(1)} dB`,
    `clarity ${roundHalfUp(h.clarity * 100)}%`,
    `${roundHalfUp(h.level)} dB`,
    verdictTexts[h.verdict],
  ];
}

/** How many inputs the chosen device has: the listed one with the id, else the default, else 1. */
export function channelCount(devices: readonly InputDevice[], device: string | null): number {
  const chosen = devices.find((d) => d.id === device) ?? devices.find((d) => d.isDefault);
  return Math.max(1, chosen?.channels ?? 1);
}

const readNumber = (text: string): number | null => {
  const t = text.trim();
  const n = t === '' ? NaN : Number(t);
  return Number.isFinite(n) ? n : null;
};

/** A count-in entry: whole clicks from 0 to 16; an empty or unreadable entry is 0. */
export const readCountIn = (text: string): number => {
  const n = readNumber(text);
  return n === null ? 0 : Math.max(0, Math.min(16, roundHalfUp(n)));
};

/** A highest-fret entry: 5 to 30, not rounded; an empty, zero or unreadable entry is 22. */
export const readMaxFret = (text: string): number => {
  const n = readNumber(text);
  return n === null || n === 0 ? 22 : Math.max(5, Math.min(30, n));
};

/** A latency entry, or null for one that stores nothing. */
export const readLatency = readNumber;

// ---- Small controls ------------------------------------------------------------------------------

function SliderField(props: {
  label: string;
  tip: string;
  min: number;
  max: number;
  step: number;
  value: number;
  unit: string;
  onChange: (value: number) => void;
}) {
  return (
    <label class="field gi-slider" title={props.tip}>
      <span>{props.label}</span>
      <input
        type="range"
        min={props.min}
        max={props.max}
        step={props.step}
        value={props.value}
        onInput={(e) => props.onChange(Number(e.currentTarget.value))}
      />
      <span class="gi-val">
        {props.value}
        {props.unit}
      </span>
    </label>
  );
}

function LevelMeter({ db, gate }: { db: number; gate: number }) {
  return (
    <div class={meterHot(db) ? 'gi-meter hot' : 'gi-meter'} title={meterTip(db)}>
      <div class="gi-bar" style={{ width: `${meterShare(db)}%` }} />
      <div class="gi-gate" style={{ left: `${meterShare(gate)}%` }} title="Gate: quieter sound is ignored" />
    </div>
  );
}

function Tuner({ hz }: { hz: number }) {
  const r = tunerReading(hz);
  if (!r) return <div class="gi-tuner muted">Play a string</div>;
  return (
    <div class={r.ok ? 'gi-tuner ok' : 'gi-tuner'}>
      <b class="gi-note">{r.name}</b>
      <div class="gi-cents">
        <div class="gi-needle" style={{ left: `${50 + r.cents}%` }} />
      </div>
      <small>{r.text}</small>
    </div>
  );
}

function Check(props: { label: string; checked: boolean; onChange: (checked: boolean) => void }) {
  return (
    <label class="field check">
      <input type="checkbox" checked={props.checked} onChange={(e) => props.onChange(e.currentTarget.checked)} />
      <span>{props.label}</span>
    </label>
  );
}

function Choice<T extends string>(props: { label: string; value: T; choices: [T, string][]; onChange: (value: T) => void }) {
  return (
    <Field label={props.label}>
      <select value={props.value} onChange={(e) => props.onChange(e.currentTarget.value as T)}>
        {props.choices.map(([value, text]) => (
          <option key={value} value={value}>
            {text}
          </option>
        ))}
      </select>
    </Field>
  );
}

/**
 * A number box that keeps what is typed while it has the focus and stores each entry as read;
 * leaving it shows the stored value.
 */
function NumberEntry(props: { label: string; min: number; max: number; value: number; read: (text: string) => number; pref: 'countIn' | 'maxFret'; after?: ComponentChildren }) {
  const [text, setText] = useState(String(props.value));
  const [editing, setEditing] = useState(false);
  return (
    <Field label={props.label}>
      <input
        type="number"
        min={props.min}
        max={props.max}
        value={editing ? text : String(props.value)}
        onFocus={() => {
          setText(String(props.value));
          setEditing(true);
        }}
        onBlur={() => setEditing(false)}
        onInput={(e) => {
          setText(e.currentTarget.value);
          setInputPrefs({ [props.pref]: props.read(e.currentTarget.value) } as Partial<InputPrefs>);
        }}
      />
      {props.after}
    </Field>
  );
}

// ---- Detection check panel -------------------------------------------------------------------

const stepTitles = { quiet: 'Step 1 of 3: quiet', notes: 'Step 2 of 3: notes', muted: 'Step 3 of 3: muted hits' };
const stepTexts = {
  quiet: 'Mute all strings with your hand and do not play.',
  notes:
    'Play single notes one by one, any strings and frets, and let each ring for a second. Fret buzz between them is fine: that is what the check listens for.',
  muted: 'Now hit fully muted strings, the way you play muted notes (x), four times. Skip if you do not play them.',
};

/** What a finished check set, in the order the panel shows it. */
export function resultText(r: Partial<InputPrefs>): string {
  const parts: string[] = [];
  if (r.gateDb !== undefined) parts.push(`Gate ${r.gateDb} dB`);
  if (r.pickDb !== undefined) parts.push(`attack ${r.pickDb} dB`);
  if (r.clarity !== undefined) parts.push(`clarity ${roundHalfUp(r.clarity * 100)}%`);
  if (r.retriggerDb !== undefined) parts.push(`same note ${r.retriggerDb} dB`);
  if (r.deadDb !== undefined) parts.push(`muted hits ${r.deadDb} dB`);
  return parts.join(' · ');
}

export function DetectionCheck({ listening }: { listening: boolean }) {
  const c = useStore(detectionCheckStore, (s) => s);
  if (c.step === 'idle')
    return (
      <div class="gi-check">
        <p class="hint">Let Quillmere listen to your guitar for half a minute and set all of this for you.</p>
        <button type="button" class="primary-soft" disabled={!listening} onClick={() => void startCheck()}>
          Check detection…
        </button>
      </div>
    );
  if (c.step === 'done')
    return (
      <div class="gi-check done">
        <div>
          <p>
            <b>Detection set.</b>
          </p>
          {c.result && resultText(c.result) !== '' && <p class="hint">{resultText(c.result)}</p>}
          {c.notes.map((n) => (
            <p key={n} class="gi-warn">
              {n}
            </p>
          ))}
        </div>
        <button type="button" onClick={dismissCheck}>
          OK
        </button>
      </div>
    );
  const counted = c.step === 'notes' ? ` · ${c.count} of 8 notes heard` : c.step === 'muted' ? ` · ${c.count} of 4 hits heard` : '';
  return (
    <div class="gi-check live">
      <div>
        <p>
          <b>{stepTitles[c.step]}</b>
        </p>
        <p>{stepTexts[c.step]}</p>
        <p class="hint">
          {c.left}s left{counted}
        </p>
      </div>
      <div class="gi-check-buttons">
        {c.step === 'muted' && (
          <button type="button" onClick={nextCheckStep}>
            Skip
          </button>
        )}
        <button type="button" onClick={cancelCheck}>
          Cancel
        </button>
      </div>
    </div>
  );
}

// ---- Sections ----------------------------------------------------------------------------------

function MonitorSettings({ prefs, listening }: { prefs: InputPrefs; listening: boolean }) {
  const [outputs, setOutputs] = useState<OutputDevice[]>([]);
  const [delay, setDelay] = useState(0);
  useEffect(() => {
    let open = true;
    listAudioOutputs().then(
      (list) => open && setOutputs(list),
      () => open && setOutputs([]),
    );
    return () => {
      open = false;
    };
  }, []);
  useEffect(() => {
    setDelay(0);
    if (!prefs.monitor || !listening) return;
    let open = true;
    const timer = setInterval(() => {
      void monitorLatency().then((ms) => open && setDelay(ms));
    }, 1000);
    return () => {
      open = false;
      clearInterval(timer);
    };
  }, [prefs.monitor, prefs.monitorOutput, listening]);

  return (
    <>
      <h3 class="audio-sub">Hearing the guitar</h3>
      <p class="hint">
        If the interface has direct monitoring (a Direct or Mix knob or switch), use it and leave this off: it has no delay.
        Otherwise Quillmere can play the guitar through the computer, a little late. With the computer's built-in input, use
        headphones: speakers will feed back.
      </p>
      <div class="row">
        <Check label="Hear the guitar through the computer" checked={prefs.monitor} onChange={(monitor) => setInputPrefs({ monitor })} />
        {prefs.monitor && delay > 0 && <p class="hint">About {roundHalfUp(delay)} ms late, plus the interface's own delay.</p>}
      </div>
      {prefs.monitor && (
        <>
          <div class="row">
            <Choice
              label="Output"
              value={prefs.monitorOutput ?? ''}
              choices={[['', 'System default output'], ...outputs.map((o): [string, string] => [o.id, o.name])]}
              onChange={(v) => setInputPrefs({ monitorOutput: v === '' ? null : v })}
            />
            <Choice
              label="Sound"
              value={prefs.monitorTone}
              choices={[
                ['dry', 'Dry input'],
                ['clean', 'Clean'],
                ['drive', 'Drive'],
              ]}
              onChange={(monitorTone) => setInputPrefs({ monitorTone })}
            />
          </div>
          <SliderField
            label="Volume"
            tip="Loudness of the guitar against the song and the click."
            min={-40}
            max={12}
            step={1}
            value={prefs.monitorDb}
            unit=" dB"
            onChange={(monitorDb) => setInputPrefs({ monitorDb })}
          />
        </>
      )}
    </>
  );
}

const sliders: { label: string; pref: 'gateDb' | 'pickDb' | 'retriggerDb' | 'clarity'; min: number; max: number; step: number; unit: string; tip: string }[] = [
  { label: 'Gate', pref: 'gateDb', min: -80, max: -20, step: 1, unit: ' dB', tip: 'Quieter sound is ignored: just above the hum of the input with the strings muted.' },
  {
    label: 'Attack',
    pref: 'pickDb',
    min: 1,
    max: 15,
    step: 0.5,
    unit: ' dB',
    tip: 'How much louder a pick makes the sound. Raise it when fret buzz or touching the strings shows up as notes; lower it when soft notes are missed.',
  },
  {
    label: 'Same note',
    pref: 'retriggerDb',
    min: 2,
    max: 20,
    step: 0.5,
    unit: ' dB',
    tip: 'Picking the note that still rings needs this much. Raise it when one long note comes out as several.',
  },
  {
    label: 'Clarity',
    pref: 'clarity',
    min: 0.4,
    max: 0.95,
    step: 0.01,
    unit: '',
    tip: 'How clear a pitch must be. Lower it when real notes come out as muted (x) or go missing; raise it when noise gets a pitch.',
  },
];

function DetectionSettings({ prefs, heard, listening }: { prefs: InputPrefs; heard: HeardNote[]; listening: boolean }) {
  return (
    <>
      <h3 class="audio-sub">Note detection</h3>
      <DetectionCheck listening={listening} />
      {sliders.map((s) => (
        <SliderField key={s.pref} {...s} value={prefs[s.pref]} onChange={(v) => setInputPrefs({ [s.pref]: v } as Partial<InputPrefs>)} />
      ))}
      <div class="row">
        <Choice
          label="Muted hits"
          value={prefs.dead}
          choices={[
            ['write', 'Write as muted notes (x)'],
            ['ignore', 'Leave out'],
          ]}
          onChange={(dead) => setInputPrefs({ dead })}
        />
        <SliderField
          label="As loud as notes"
          tip="A hit without a pitch is a muted note when it is at most this much quieter than your notes; quieter ones are noise."
          min={3}
          max={30}
          step={0.5}
          value={prefs.deadDb}
          unit=" dB"
          onChange={(deadDb) => setInputPrefs({ deadDb })}
        />
      </div>
      <div class="gi-heard-head">
        <p class="hint">Last heard (play and watch why a sound was written or not):</p>
        <button type="button" class="link" onClick={() => setInputPrefs({ ...detectionDefaults })}>
          Reset to defaults
        </button>
      </div>
      <div class="gi-heard">
        {heard.length === 0 ? (
          <p class="hint">Nothing yet.</p>
        ) : (
          heard.slice(0, 12).map((h) => (
            <div key={`${h.t}:${h.verdict}:${h.midi}`} class={h.verdict === 'note' || h.verdict === 'dead' ? 'gi-h ok' : 'gi-h no'}>
              {heardCells(h).map((cell, i) => (
                <span key={i}>{cell}</span>
              ))}
            </div>
          ))
        )}
      </div>
    </>
  );
}

// ---- The dialog ----------------------------------------------------------------------------------

export function GuitarInputDialog() {
  const s = useStore(guitarInputStore, (state) => state);
  const output = useUi((u) => u.player.output);
  const [devices, setDevices] = useState<InputDevice[]>([]);
  const latency = outputLatency();
  const [latencyText, setLatencyText] = useState(String(latency));
  const { prefs } = s;
  const listening = s.listening && s.error === null;

  useEffect(() => {
    let open = true;
    listAudioInputs().then(
      (list) => open && setDevices(list),
      (e) => open && guitarInputStore.setState({ error: errorText(e) }),
    );
    void acquireInput('dialog');
    return () => {
      open = false;
      // a running check goes first, so that the input stops once
      cancelCheck();
      releaseInput('dialog');
    };
  }, []);
  useEffect(() => setLatencyText(String(latency)), [latency, output]);

  const channels = channelCount(devices, prefs.device);
  const enterLatency = (e: JSX.TargetedEvent<HTMLInputElement>) => {
    const text = e.currentTarget.value;
    setLatencyText(text);
    const ms = readLatency(text);
    if (ms === null) return;
    setOutputLatency(ms);
    setLatencyText(String(outputLatency()));
  };
  const record = () => {
    closeDialog();
    toggleRecording();
  };

  return (
    <Dialog title="Guitar Input" wide>
      <p class="hint">
        Plug the guitar or bass into the instrument (Hi-Z) input of the audio interface. Quillmere listens to the dry signal of
        that input: amp and effects plugins do not matter, but heavy distortion in a pedal before the interface makes power
        chords hard to tell from single notes.
      </p>
      <div class="row">
        <Field label="Interface">
          <select
            autofocus
            value={prefs.device ?? ''}
            onChange={(e) => setInputPrefs({ device: e.currentTarget.value === '' ? null : e.currentTarget.value, channel: 0 })}
          >
            <option value="">System default input</option>
            {devices.map((d) => (
              <option key={d.id} value={d.id}>
                {d.name}
              </option>
            ))}
          </select>
        </Field>
        <Field label="Input">
          <select value={String(Math.min(prefs.channel, channels - 1))} onChange={(e) => setInputPrefs({ channel: Number(e.currentTarget.value) })}>
            {Array.from({ length: channels }, (_, i) => (
              <option key={i} value={String(i)}>
                Input {i + 1}
              </option>
            ))}
          </select>
        </Field>
      </div>
      {s.error !== null && <p class="gi-error">{s.error}</p>}
      {listening && (
        <>
          <div class="gi-live">
            <LevelMeter db={s.db} gate={prefs.gateDb} />
            <Tuner hz={s.hz} />
          </div>
          <p class="hint">
            Listening to {s.deviceName}. Pick the open strings: the tuner shows the note. Keep the meter out of the red.
          </p>
        </>
      )}
      <MonitorSettings prefs={prefs} listening={listening} />
      <DetectionSettings prefs={prefs} heard={s.heard} listening={listening} />
      <h3 class="audio-sub">Writing the tab</h3>
      <Check label="Rests where the sound stops" checked={prefs.rests} onChange={(rests) => setInputPrefs({ rests })} />
      <div class="row">
        <Choice
          label="Power chords"
          value={prefs.power}
          choices={[
            ['auto', 'Recognize (root + fifth)'],
            ['always', 'Every note is a power chord'],
            ['off', 'Single notes only'],
          ]}
          onChange={(power) => setInputPrefs({ power })}
        />
        <Check label="With the octave on top" checked={prefs.octave} onChange={(octave) => setInputPrefs({ octave })} />
      </div>
      <NumberEntry label="Count-in" min={0} max={16} value={prefs.countIn} read={readCountIn} pref="countIn" after={<span class="gi-unit">clicks</span>} />
      <NumberEntry label="Highest fret" min={5} max={30} value={prefs.maxFret} read={readMaxFret} pref="maxFret" />
      <h3 class="audio-sub">Timing</h3>
      <p class="hint">
        Notes reach the computer a little after you play them, and the click reaches your ears a little after it is played.
        Calibrate once per sound output: press <b>Calibrate</b> and hit a muted string on every click for four bars.
      </p>
      <div class="row gi-latency">
        <Field label="Latency">
          <input type="number" min={0} max={1000} value={latencyText} onInput={enterLatency} />
          <span class="gi-unit">ms</span>
        </Field>
        <button type="button" disabled={!s.listening || s.recording} onClick={toggleCalibration}>
          {s.recording ? 'Listening…' : 'Calibrate'}
        </button>
      </div>
      <div class="gi-go">
        <p class="hint">
          Records into the current track from the cursor (after the notes already there), after the count-in clicks, under the
          metronome. Space stops.
        </p>
        <button type="button" class="primary" disabled={s.error !== null} onClick={record}>
          ● Record
        </button>
      </div>
    </Dialog>
  );
}
