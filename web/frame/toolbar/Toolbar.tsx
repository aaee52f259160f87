// The strip of buttons and fields that gives the mouse a short way to the most used commands. It
// changes nothing itself: buttons run commands by id, and the few other controls call one
// function of the editor store, the interface store or the player. Its pressed states are worked
// out here from the stores at each render.

import { editor, useEditor } from '../../document/editor';
import { setDuration } from '../../document/ops/durations';
import { tempoAt } from '../../document/tempo';
import { playStop, setSpeed, stopPlayback } from '../../playback/player';
import { Icon } from '../icons';
import { shortcutLabel } from '../keymap';
import { type PlayerFlags, ui, useUi } from '../uiStore';
import { BarTools } from './BarTools';
import { CommandButton, keepFocus } from './CommandButton';
import { OpenButton } from './OpenButton';
import { escapeBlurs, OutputSelect, RecordButton, RecordingToggle } from './SoundControls';
import {
  cursorBeatOf,
  durationKeys,
  playModes,
  plainNumber,
  shownDuration,
  speeds,
  toolbarDurations,
  zoomText,
} from './shown';
import './toolbar.css';

const selected = (e: Event): string => (e.currentTarget as HTMLSelectElement).value;

function Durations() {
  const { score, cursor, ctx } = useEditor();
  const beat = cursorBeatOf(score, cursor);
  const shown = shownDuration(beat, ctx.duration);
  return (
    <div class="group durations">
      {toolbarDurations.map((d) => (
        <button
          key={d.label}
          type="button"
          class={d.duration === shown ? 'tb note on' : 'tb note'}
          data-tip={`${d.name} note`}
          data-kbd={durationKeys}
          aria-label={d.name}
          onMouseDown={keepFocus}
          onClick={() => void editor.run(setDuration(d.duration))}
        >
          {d.label}
        </button>
      ))}
      <CommandButton id="note.dot" label="•" title="Dotted" on={!!beat && beat.dots !== 0} />
      <CommandButton id="note.triplet" label="³" title="Triplet" on={beat?.tupletNumerator === 3} />
      <CommandButton id="note.rest" label="Rest" title="Rest" on={!!beat && !beat.isEmpty && beat.isRest} />
    </div>
  );
}

function Transport({ player }: { player: PlayerFlags }) {
  const { score, cursor } = useEditor();
  return (
    <div class="group">
      <CommandButton id="bar.first" label={<Icon name="toStart" />} title="Go to the first bar" />
      <CommandButton id="nav.trackEnd" label={<Icon name="toEnd" />} title="Go to the end of the track" />
      <button
        type="button"
        class={player.playing ? 'tb play on' : 'tb play'}
        data-tip={player.playing ? 'Pause' : 'Play'}
        data-kbd={shortcutLabel('sound.playStop')}
        aria-label={player.playing ? 'Pause' : 'Play'}
        disabled={!player.ready}
        onMouseDown={keepFocus}
        onClick={playStop}
      >
        <Icon name={player.playing ? 'pause' : 'play'} />
      </button>
      <button type="button" class="tb" data-tip="Stop and rewind" aria-label="Stop and rewind" onMouseDown={keepFocus} onClick={stopPlayback}>
        <Icon name="stop" />
      </button>
      <select
        class="tb-select"
        data-tip="Play mode"
        value={player.mode}
        onKeyDown={escapeBlurs}
        onChange={(e) => ui().setPlayer({ mode: selected(e) as PlayerFlags['mode'] })}
      >
        {playModes.map((m) => (
          <option key={m.value} value={m.value}>
            {m.label}
          </option>
        ))}
      </select>
      <CommandButton id="sound.loop" label={<Icon name="loop" />} title="Play looped" on={player.looping} />
      <CommandButton id="sound.metronome" label={<Icon name="metronome" />} title="Metronome" on={player.metronome} />
      <CommandButton id="sound.countIn" label={<Icon name="countIn" />} title="Count down" on={player.countIn} />
      <label class="speed" data-tip="Playback speed">
        ×
        <select value={String(player.speed)} onKeyDown={escapeBlurs} onChange={(e) => setSpeed(Number(selected(e)))}>
          {speeds.map((s) => (
            <option key={s} value={String(s)}>
              {plainNumber(s)}
            </option>
          ))}
        </select>
      </label>
      <CommandButton id="bar.tempo" label={`♩= ${plainNumber(tempoAt(score, cursor.bar))}`} title="Tempo from this bar" />
      <OutputSelect />
      <RecordingToggle />
      <RecordButton />
    </div>
  );
}

function ViewGroup() {
  const view = useUi((s) => s.view);
  const page = view.layout === 'page';
  return (
    <div class="group right">
      <CommandButton id="view.fretboard" label={<Icon name="fretboard" />} title="Show the fretboard" on={view.instrument === 'fretboard'} />
      <CommandButton id="view.keyboard" label={<Icon name="keyboard" />} title="Show the keyboard" on={view.instrument === 'keyboard'} />
      <CommandButton id="view.drums" label={<Icon name="drums" />} title="Show the drum map" on={view.instrument === 'drums'} />
      <CommandButton id="view.multitrack" label={<Icon name="tracks" />} title="Multitrack view" on={view.multitrack} />
      <CommandButton id="view.standard" label={<Icon name="notation" />} title="Standard notation" on={view.standardNotation} />
      <CommandButton id={page ? 'view.horizontal' : 'view.vertical'} label={page ? '⇅' : '⇆'} title="Vertical / horizontal scrolling" />
      <CommandButton id="view.zoomOut" label={<Icon name="zoomOut" />} />
      <span class="zoom">{zoomText(view.zoom)}</span>
      <CommandButton id="view.zoomIn" label={<Icon name="zoomIn" />} />
      <CommandButton id="options.preferences" label={<Icon name="settings" />} title="Preferences: themes, sound, display" />
    </div>
  );
}

export function Toolbar() {
  useEditor();
  const player = useUi((s) => s.player);
  return (
    <div class="toolbar">
      <div class="group">
        <CommandButton id="file.new" label={<Icon name="newFile" />} />
        <OpenButton />
        <CommandButton id="file.save" label={<Icon name="save" />} />
      </div>
      <div class="group">
        <CommandButton id="edit.undo" label={<Icon name="undo" />} />
        <CommandButton id="edit.redo" label={<Icon name="redo" />} />
      </div>
      <Durations />
      <BarTools />
      <Transport player={player} />
      <ViewGroup />
    </div>
  );
}
