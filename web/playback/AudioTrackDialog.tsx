// The Audio Track dialog: load, replace or remove the backing recording, switch it on, and set
// the times in it at which bars start, listening on a player of its own.

import type { Ref } from 'preact';
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from 'preact/hooks';
import { editor, useEditor } from '../document/editor';
import { Dialog } from '../views/dialogs/Dialog';
import { Field } from '../views/dialogs/Field';
import {
  audioBytes,
  barSyncs,
  enableAudioTrack,
  formatTime,
  loadAudioTrack,
  parseTime,
  removeAudioTrack,
  removeBarSync,
  setBarSync,
  useAudioTrack,
} from './backing';
import './audioTrack.css';

/** How far the − and + buttons move a bar's start. */
const NUDGE_MS = 20;

/** An address for the recording's bytes, made anew for each version and released after. */
function useRecordingUrl(version: number): string | null {
  const url = useMemo(() => {
    const bytes = audioBytes();
    return bytes ? URL.createObjectURL(new Blob([bytes as BlobPart])) : null;
  }, [version]);
  useEffect(() => () => {
    if (url) URL.revokeObjectURL(url);
  }, [url]);
  return url;
}

export function AudioTrackDialog() {
  useEditor();
  const { name, enabled, version } = useAudioTrack((s) => s);
  const url = useRecordingUrl(version);
  const bars = editor.score.masterBars.length;
  const [chosen, setChosen] = useState(() => editor.cursor.bar);
  const [timeText, setTimeText] = useState('0:00.000');
  const [duration, setDuration] = useState(0);
  const preview = useRef<HTMLAudioElement>(null);
  const inside = useRef<HTMLElement>(null);
  const bar = Math.max(0, Math.min(bars - 1, chosen));
  const time = parseTime(timeText);
  const loaded = name !== null && url !== null;

  // A button that takes itself away (Remove, a point's ✕) would leave the focus on the page,
  // where keys no longer reach the dialog and Escape would not close it.
  useLayoutEffect(() => {
    const form = inside.current?.closest('form');
    if (form && !form.contains(document.activeElement)) form.querySelector<HTMLElement>('[autofocus]')?.focus();
  });

  const chooseBar = (value: string) => {
    const n = Number(value);
    if (Number.isFinite(n)) setChosen(Math.max(0, Math.min(bars - 1, Math.round(n) - 1)));
  };
  const set = () => {
    if (time !== null) setBarSync(bar, time);
  };
  const listenFrom = (ms: number) => {
    const el = preview.current;
    if (!el) return;
    el.currentTime = ms / 1000;
    void el.play().catch(() => {});
  };

  if (!loaded) {
    return (
      <Dialog title="Audio Track">
        <p>Play along with a recording of the song: the tab follows the recording, and slowing it down keeps the pitch.</p>
        <p class="hint">MP3, WAV, OGG, M4A or FLAC. The recording is saved inside the .gp file.</p>
        <button ref={inside as Ref<HTMLButtonElement>} type="button" class="primary" autofocus onClick={() => void loadAudioTrack()}>
          Load audio file…
        </button>
      </Dialog>
    );
  }

  const points = barSyncs();
  return (
    <Dialog title="Audio Track" wide>
      <div ref={inside as Ref<HTMLDivElement>} class="audio-head">
        <b title={name}>{name}</b>
        <span class="muted">{duration > 0 ? formatTime(duration * 1000) : ''}</span>
        <span class="audio-spacer" />
        <button type="button" onClick={() => void loadAudioTrack()}>
          Replace…
        </button>
        <button type="button" onClick={removeAudioTrack}>
          Remove
        </button>
      </div>
      <label class="field check">
        <input type="checkbox" autofocus checked={enabled} onChange={(e) => enableAudioTrack(e.currentTarget.checked)} />
        <span class="audio-check">Play the recording instead of the tab's sound (Space, loop and speed work as usual)</span>
      </label>
      <audio
        ref={preview}
        class="audio-preview"
        controls
        preload="metadata"
        src={url}
        onLoadedMetadata={(e) => {
          const d = e.currentTarget.duration;
          setDuration(Number.isFinite(d) ? d : 0);
        }}
      />
      <h3 class="audio-sub">Where do bars start?</h3>
      <p class="hint">
        Listen above and pause where a bar starts, then press <b>Use player time</b> and <b>Set</b>. Bar 1 is enough for a
        steady tempo; add a bar wherever the band speeds up or slows down, the tab stretches between synced bars.
      </p>
      <div class="audio-sync">
        <Field label="Bar">
          <input type="number" min={1} max={bars} value={bar + 1} onChange={(e) => chooseBar(e.currentTarget.value)} />
        </Field>
        <Field label="Starts at">
          <input
            type="text"
            class={time === null ? 'bad' : undefined}
            placeholder="m:ss.mmm"
            value={timeText}
            onInput={(e) => setTimeText(e.currentTarget.value)}
            onKeyDown={(e) => {
              if (e.key !== 'Enter') return;
              e.preventDefault();
              set();
            }}
          />
        </Field>
        <button type="button" onClick={() => setTimeText(formatTime((preview.current?.currentTime ?? 0) * 1000))}>
          Use player time
        </button>
        <button type="button" class="primary" disabled={time === null} onClick={set}>
          Set
        </button>
      </div>
      <div class="audio-points">
        {points.length === 0 ? (
          <p class="hint">No synced bars yet: the tab starts with the recording.</p>
        ) : (
          points.map((p) => (
            <div key={p.barIndex} class={p.barIndex === bar ? 'audio-point sel' : 'audio-point'}>
              <button
                type="button"
                class="link"
                title="Edit this bar's start"
                onClick={() => {
                  setChosen(p.barIndex);
                  setTimeText(formatTime(p.millisecondOffset));
                }}
              >
                Bar {p.barIndex + 1}
              </button>
              <span class="t">{formatTime(p.millisecondOffset)}</span>
              <button type="button" title="Listen from here" onClick={() => listenFrom(p.millisecondOffset)}>
                ▶
              </button>
              <button type="button" title={`${NUDGE_MS} ms earlier`} onClick={() => setBarSync(p.barIndex, p.millisecondOffset - NUDGE_MS)}>
                −
              </button>
              <button type="button" title={`${NUDGE_MS} ms later`} onClick={() => setBarSync(p.barIndex, p.millisecondOffset + NUDGE_MS)}>
                +
              </button>
              <button type="button" title="Remove" onClick={() => removeBarSync(p.barIndex)}>
                ✕
              </button>
            </div>
          ))
        )}
      </div>
    </Dialog>
  );
}
