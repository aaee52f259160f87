// The first screen without a file: new guitar, bass or band scores with a tuning choice, the
// user's templates with a tempo prompt, Open, the latest files and a reminder of the main keys.

import type { JSX } from 'preact';
import { useLayoutEffect, useRef, useState } from 'preact/hooks';
import { Icon, Logo } from '../../frame/icons';
import { shortcutLabel } from '../../frame/keymap';
import { ui, useUi } from '../../frame/uiStore';
import { isDesktop } from '../files/access';
import { newFromTemplate, newQuickScore, openFile, openFilePath } from '../files/flows';
import { loadRecent } from '../files/recent';
import { loadTemplates, removeTemplate, type ScoreTemplate } from '../files/templates';
import { diagLog } from '../io/diagLog';
import { startTunings } from '../tunings';
import {
  type TuningKind,
  choiceLabel,
  choicePitches,
  nameParts,
  relativeDay,
  savedTunings,
  templateBpm,
  templateSummary,
  templateTempo,
  tuningLabel,
} from './start';
import './start.css';

const SHOWN_RECENT = 6;

type Shape = JSX.Element;

const tileIcons: Record<TuningKind | 'band', Shape[]> = {
  guitar: [<path d="M3 5.5h18M3 8.5h18M3 11.5h18M3 14.5h18M3 17.5h18M3 20.5h18M6 3v20" />],
  bass: [<path d="M3 6h18M3 10.5h18M3 15h18M3 19.5h18M6 3v20" />],
  band: [
    <path d="M3 5h11M3 8.5h11M3 12h11M5.5 3v11" />,
    <ellipse cx="16" cy="17" rx="5" ry="2.5" />,
    <path d="M11 17v3.5a5 2.5 0 0 0 10 0V17" />,
  ],
};

function TileIcon({ kind }: { kind: TuningKind | 'band' }) {
  return (
    <svg
      class="start-icon"
      viewBox="0 0 24 24"
      width="26"
      height="26"
      fill="none"
      stroke="currentColor"
      stroke-width="1.8"
      stroke-linecap="round"
      aria-hidden="true"
    >
      {tileIcons[kind]}
    </svg>
  );
}

function Tile(props: { icon: JSX.Element; label: string; sub: string; onClick: () => void }) {
  return (
    <button type="button" class="start-tile" onClick={props.onClick}>
      {props.icon}
      <span class="start-tile-label">{props.label}</span>
      <span class="start-tile-sub">{props.sub}</span>
    </button>
  );
}

const kindLabels: Record<TuningKind, string> = { guitar: 'Guitar', bass: 'Bass' };

/** A new-score tile with its tuning drop-down under it. */
function TuningTile({ kind, choice, choose }: { kind: TuningKind; choice: string; choose: (key: string) => void }) {
  const saved = savedTunings(kind);
  const label = kindLabels[kind];
  return (
    <div class="start-tuned">
      <Tile
        icon={<TileIcon kind={kind} />}
        label={label}
        sub={choiceLabel(choice)}
        onClick={() => void newQuickScore(kind, choicePitches(kind, choice))}
      />
      <select class="start-tuning" aria-label={`${label} tuning`} value={choice} onChange={(e) => choose(e.currentTarget.value)}>
        {startTunings[kind].map((name) => (
          <option value={name}>{tuningLabel(name)}</option>
        ))}
        {saved.length > 0 && (
          <optgroup label="Saved">
            {saved.map((t) => (
              <option value={t.key}>{t.name}</option>
            ))}
          </optgroup>
        )}
      </select>
    </div>
  );
}

function TemplateTile({ template, removed }: { template: ScoreTemplate; removed: () => void }) {
  const [open, setOpen] = useState(false);
  const tempo = useRef<HTMLInputElement>(null);
  useLayoutEffect(() => {
    if (open) tempo.current?.focus();
  }, [open]);

  if (open) {
    const create = (e: Event) => {
      e.preventDefault();
      void newFromTemplate(template, templateBpm(tempo.current?.value ?? ''));
    };
    const escape = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      // folds this tile only: the start screen stays
      e.stopPropagation();
      e.preventDefault();
      setOpen(false);
    };
    return (
      <form class="start-tile start-template-form" onSubmit={create} onKeyDown={escape}>
        <b>{template.name}</b>
        <label class="start-tempo">
          Tempo
          <input ref={tempo} type="number" min={20} max={400} defaultValue={String(templateTempo(template))} />
          bpm
        </label>
        <span class="start-template-buttons">
          <button type="button" class="small" onClick={() => setOpen(false)}>
            Cancel
          </button>
          <button type="submit" class="small primary">
            Create
          </button>
        </span>
      </form>
    );
  }
  return (
    <div class="start-template">
      <button
        type="button"
        class="start-tile"
        title={template.tracks.map((t) => t.name).join(', ')}
        onMouseDown={() => diagLog('template', `tile "${template.name}" pressed`)}
        onClick={() => setOpen(true)}
      >
        <span class="start-tile-label">{template.name}</span>
        <span class="start-tile-sub">{templateSummary(template)}</span>
      </button>
      <button
        type="button"
        class="start-remove"
        title="Remove this template"
        aria-label={`Remove template ${template.name}`}
        onClick={() => {
          removeTemplate(template.name);
          removed();
        }}
      >
        ×
      </button>
    </div>
  );
}

function RecentList() {
  const recent = loadRecent().slice(0, SHOWN_RECENT);
  if (recent.length === 0) {
    return (
      <p class="start-empty">
        {isDesktop
          ? 'Files you open or save show up here. You can also drop a file on the window.'
          : 'Recent files fill up in the desktop app.'}
      </p>
    );
  }
  return (
    <div class="start-recent">
      {recent.map((entry) => {
        const [name, ext] = nameParts(entry.name);
        return (
          <button type="button" class="start-recent-row" title={entry.path} onClick={() => void openFilePath(entry.path)}>
            <span class="start-recent-name">{name}</span>
            <span class="start-recent-ext">{ext}</span>
            <span class="start-recent-time">{relativeDay(entry.time)}</span>
          </button>
        );
      })}
    </div>
  );
}

function StartKey({ k, text }: { k: string; text: string }) {
  return (
    <span class="start-key">
      <kbd>{k}</kbd>
      {text}
    </span>
  );
}

/** Mounted each time the screen shows, so its choices start afresh. */
function StartPanel() {
  const back = useUi((s) => s.startBack);
  const [guitar, setGuitar] = useState(startTunings.guitar[0]);
  const [bass, setBass] = useState(startTunings.bass[0]);
  const [templates, setTemplates] = useState(loadTemplates);

  return (
    <div class="start" role="dialog" aria-label="Start">
      <div class="start-card">
        <header class="start-head">
          <Logo size={40} />
          <div>
            <h1>Quillmere</h1>
            <p class="start-tagline">Tablature for guitar and bass, written from the keyboard.</p>
          </div>
        </header>

        <h3 class="start-section">New</h3>
        <div class="start-grid start-new">
          <TuningTile kind="guitar" choice={guitar} choose={setGuitar} />
          <TuningTile kind="bass" choice={bass} choose={setBass} />
          <Tile icon={<TileIcon kind="band" />} label="Band" sub="Guitar, bass and drums" onClick={() => void newQuickScore('band')} />
          <Tile
            icon={<Icon name="open" size={26} />}
            label="Open…"
            sub={`GP3-GP8, MusicXML, MIDI · ${shortcutLabel('file.open')}`}
            onClick={() => void openFile()}
          />
        </div>

        {templates.length > 0 && (
          <>
            <h3 class="start-section">Your templates</h3>
            <div class="start-grid start-templates">
              {templates.map((t) => (
                <TemplateTile key={t.name} template={t} removed={() => setTemplates(loadTemplates())} />
              ))}
            </div>
          </>
        )}

        <h3 class="start-section">Recent</h3>
        <RecentList />

        <footer class="start-foot">
          <StartKey k="0-9" text="fret on the string" />
          <StartKey k="+ −" text="note length" />
          <StartKey k="Space" text="play" />
          <StartKey k="?" text="all shortcuts" />
          <button type="button" class="start-skip" onClick={() => ui().setStart(false)}>
            {back ? 'Back to the tab' : 'Blank tab'}
            <kbd>Esc</kbd>
          </button>
        </footer>
      </div>
    </div>
  );
}

export function StartScreen() {
  const shown = useUi((s) => s.start);
  return shown ? <StartPanel /> : null;
}
