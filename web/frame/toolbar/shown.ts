// What the tool bar's controls show, worked out from the stores at each render. Kept apart from
// the components so that each rule can be checked on its own.

import { model } from '@coderline/alphatab';
import type { Cursor } from '../../document/cursor';
import type { MidiOutputs } from '../../playback/midiRoute';

const { Duration, KeySignatureType } = model;

export interface ToolbarDuration {
  duration: model.Duration;
  label: string;
  name: string;
}

/** The seven durations the durations group offers, longest first. */
export const toolbarDurations: readonly ToolbarDuration[] = [
  { duration: Duration.Whole, label: '1', name: 'Whole' },
  { duration: Duration.Half, label: '2', name: 'Half' },
  { duration: Duration.Quarter, label: '4', name: 'Quarter' },
  { duration: Duration.Eighth, label: '8', name: 'Eighth' },
  { duration: Duration.Sixteenth, label: '16', name: 'Sixteenth' },
  { duration: Duration.ThirtySecond, label: '32', name: 'Thirty-second' },
  { duration: Duration.SixtyFourth, label: '64', name: 'Sixty-fourth' },
];

/** The hint on every duration button: the keys that step the duration. */
export const durationKeys = '+ / −';

/** The cursor's bar of the track's first staff, or undefined where the track or bar is missing. */
export function cursorBar(score: model.Score, cursor: Cursor): model.Bar | undefined {
  return score.tracks[cursor.track]?.staves[0]?.bars[cursor.bar];
}

/** The beat of the first voice at the cursor's beat index, or undefined. */
export function cursorBeatOf(score: model.Score, cursor: Cursor): model.Beat | undefined {
  return cursorBar(score, cursor)?.voices[0]?.beats[cursor.beat];
}

/** The beat's own duration when it holds something, else the input duration. */
export function shownDuration(beat: model.Beat | undefined, input: model.Duration): model.Duration {
  return beat && !beat.isEmpty ? beat.duration : input;
}

/** A label or title without one trailing ellipsis. */
export const withoutEllipsis = (text: string): string => text.replace(/…$/, '');

/** A number as plain decimal text without trailing zeros (120, 0.25, 92.5). */
export const plainNumber = (n: number): string => String(n);

/** The zoom as whole per cent. */
export const zoomText = (zoom: number): string => `${Math.round(zoom * 100)}%`;

export const speeds: readonly number[] = [0.25, 0.5, 0.75, 0.9, 1, 1.25, 1.5, 2];

export const playModes: readonly { value: 'cursor' | 'start' | 'bar'; label: string }[] = [
  { value: 'cursor', label: 'From cursor' },
  { value: 'start', label: 'From start' },
  { value: 'bar', label: 'Current bar' },
];

// ---- bar tools

export const majorKeyNames: readonly string[] = [
  'C♭', 'G♭', 'D♭', 'A♭', 'E♭', 'B♭', 'F', 'C', 'G', 'D', 'A', 'E', 'B', 'F♯', 'C♯',
];
export const minorKeyNames: readonly string[] = [
  'A♭m', 'E♭m', 'B♭m', 'Fm', 'Cm', 'Gm', 'Dm', 'Am', 'Em', 'Bm', 'F♯m', 'C♯m', 'G♯m', 'D♯m', 'A♯m',
];

/** The key's short name; a signature outside seven flats to seven sharps reads "C". */
export function keyName(signature: number, type: model.KeySignatureType): string {
  const names = type === KeySignatureType.Minor ? minorKeyNames : majorKeyNames;
  return names[signature + 7] ?? 'C';
}

/** The endings a bar's mask sets, ascending; only the eight lowest bits count. */
export function endingNumbers(mask: number): number[] {
  const numbers: number[] = [];
  for (let bit = 0; bit < 8; bit++) if (mask & (1 << bit)) numbers.push(bit + 1);
  return numbers;
}

export function markerTip(section: model.Section | null | undefined): string {
  if (!section) return 'Marker';
  return `Marker: ${section.text !== '' ? section.text : section.marker}`;
}

// ---- the open button's drop-down

export const MAX_RECENT_SHOWN = 15;

/** The folder of a recent file: the path without its name and the separator before it. */
export function folderText(path: string, name: string): string {
  return path.slice(0, Math.max(0, path.length - name.length)).replace(/[\\/]$/, '');
}

export type DropPosition = { left: number; top: number } | { left: number; top: 'auto'; bottom: number };

/** Where the drop-down opens beside the button's rectangle, for the tool bar's placement. */
export function dropPosition(rect: Pick<DOMRect, 'left' | 'top' | 'right' | 'bottom'>, placement: string | undefined, innerHeight: number): DropPosition {
  if (placement === 'left') return { left: rect.right + 6, top: rect.top };
  if (placement === 'bottom') return { left: rect.left, top: 'auto', bottom: innerHeight - rect.top + 4 };
  return { left: rect.left, top: rect.bottom + 4 };
}

// ---- sound output and recording

/** The sound-output choices for a list of MIDI outputs, as value and shown text. */
export function outputOptions(list: MidiOutputs): { value: string; label: string }[] {
  return [
    ...(list.system ? [{ value: 'system', label: 'System MIDI synth' }] : []),
    { value: 'builtin', label: 'Built-in synth (SoundFont)' },
    ...list.ports.filter((p) => !p.includes('GS Wavetable')).map((p) => ({ value: p, label: `MIDI: ${p}` })),
  ];
}

const countIns: readonly number[] = [0, 1, 2, 3, 4, 6, 8, 12, 16];

/** The count-in choices, with the current one at the end when it is none of the usual. */
export const countInOptions = (current: number): number[] => (countIns.includes(current) ? [...countIns] : [...countIns, current]);

export const countInLabel = (n: number): string => (n === 0 ? 'No count-in' : `${n} ${n === 1 ? 'click' : 'clicks'}`);

/** The recording toggle's tooltip for the backing recording's state. */
export function recordingTip(name: string | null, enabled: boolean): string {
  if (name === null) return 'Play along with a recording…';
  return enabled ? `Playing the recording: ${name}` : 'Play the recording';
}
