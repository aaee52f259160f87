import { model } from '@coderline/alphatab';
import { describe, expect, it } from 'vitest';
import { at, scoreOf } from '../../document/testkit';
import {
  countInLabel,
  countInOptions,
  cursorBar,
  cursorBeatOf,
  dropPosition,
  endingNumbers,
  folderText,
  keyName,
  markerTip,
  outputOptions,
  plainNumber,
  recordingTip,
  shownDuration,
  speeds,
  toolbarDurations,
  withoutEllipsis,
  zoomText,
} from './shown';

const { Duration, KeySignatureType } = model;

describe('the durations group', () => {
  // a beat without notes is a rest
  const score = scoreOf([['_'], ['4 3s1', '8', '2', '4 5s2']]);
  score.tracks[0].staves[0].bars[1].voices[0].beats[3].duration = Duration.OneHundredTwentyEighth;
  const input = Duration.Eighth;
  const shown = (bar: number, beat: number) => shownDuration(cursorBeatOf(score, at(bar, beat)), input);

  it('presses the input duration on an empty beat and the beat’s own duration elsewhere', () => {
    expect(shown(0, 0)).toBe(Duration.Eighth);
    expect(shown(1, 0)).toBe(Duration.Quarter);
    expect(shown(1, 2)).toBe(Duration.Half);
  });

  it('presses none of the seven on a 128th, and the input duration past the bar’s beats', () => {
    const pressed = toolbarDurations.filter((d) => d.duration === shown(1, 3));
    expect(pressed).toEqual([]);
    expect(shown(1, 9)).toBe(Duration.Eighth);
    expect(cursorBeatOf(score, at(7, 0))).toBeUndefined();
    expect(cursorBar(score, { ...at(0, 0), track: 3 })).toBeUndefined();
  });

  it('offers the seven durations with their labels and names', () => {
    expect(toolbarDurations.map((d) => `${d.label} ${d.name}`)).toEqual([
      '1 Whole', '2 Half', '4 Quarter', '8 Eighth', '16 Sixteenth', '32 Thirty-second', '64 Sixty-fourth',
    ]);
  });
});

describe('texts of the tool bar', () => {
  it.each([
    ['Open…', 'Open'],
    ['Undo', 'Undo'],
    ['Play along with a recording…', 'Play along with a recording'],
    ['A……', 'A…'],
  ])('tooltip of %s is %s', (label, tip) => expect(withoutEllipsis(label)).toBe(tip));

  it('shows numbers without trailing zeros and the zoom in whole per cent', () => {
    expect(speeds.map(plainNumber)).toEqual(['0.25', '0.5', '0.75', '0.9', '1', '1.25', '1.5', '2']);
    expect([120, 92.5].map(plainNumber)).toEqual(['120', '92.5']);
    expect([0.5, 1, 1.1, 2, 0.3 + 0.6].map(zoomText)).toEqual(['50%', '100%', '110%', '200%', '90%']);
  });
});

describe('the bar tools', () => {
  it.each([
    [-3, 'E♭', 'Cm'],
    [0, 'C', 'Am'],
    [7, 'C♯', 'A♯m'],
    [-7, 'C♭', 'A♭m'],
    [8, 'C', 'C'],
    [-8, 'C', 'C'],
  ])('key signature %i reads %s in major and %s in minor', (sig, major, minor) => {
    expect(keyName(sig, KeySignatureType.Major)).toBe(major);
    expect(keyName(sig, KeySignatureType.Minor)).toBe(minor);
  });

  it.each([
    [5, [1, 3]],
    [0, []],
    [0b1_0000_0001, [1]],
    [0xff, [1, 2, 3, 4, 5, 6, 7, 8]],
  ])('ending mask %i sets endings %j', (mask, endings) => expect(endingNumbers(mask)).toEqual(endings));

  it('names the marker by its text, else by its letter', () => {
    const section = (text: string, marker: string) => Object.assign(new model.Section(), { text, marker });
    expect([
      markerTip(section('Chorus', 'B')),
      markerTip(section('', 'A')),
      markerTip(section('', '')),
      markerTip(null),
    ]).toEqual(['Marker: Chorus', 'Marker: A', 'Marker: ', 'Marker']);
  });
});

describe('the recent-files drop-down', () => {
  it.each([
    ['C:\\Tabs\\song.gp', 'song.gp', 'C:\\Tabs'],
    ['/home/me/tabs/song.gp', 'song.gp', '/home/me/tabs'],
    ['/song.gp', 'song.gp', ''],
    ['song.gp', 'song.gp', ''],
  ])('shows %s in the folder %s', (path, name, folder) => expect(folderText(path, name)).toBe(folder));

  it('opens below a tool bar at the top, above a docked one and beside a column', () => {
    const rect = { left: 40, top: 700, right: 90, bottom: 730 };
    expect(dropPosition(rect, undefined, 800)).toEqual({ left: 40, top: 734 });
    expect(dropPosition(rect, 'top', 800)).toEqual({ left: 40, top: 734 });
    expect(dropPosition(rect, 'bottom', 800)).toEqual({ left: 40, top: 'auto', bottom: 104 });
    expect(dropPosition(rect, 'left', 800)).toEqual({ left: 96, top: 700 });
  });
});

describe('sound output and recording', () => {
  it('offers the system synthesizer first, the built-in one always, and the ports but the wavetable', () => {
    expect(outputOptions({ system: false, ports: [] })).toEqual([{ value: 'builtin', label: 'Built-in synth (SoundFont)' }]);
    expect(outputOptions({ system: true, ports: ['Microsoft GS Wavetable Synth', 'midi-monitor:input'] }).map((o) => o.label)).toEqual([
      'System MIDI synth',
      'Built-in synth (SoundFont)',
      'MIDI: midi-monitor:input',
    ]);
    // the match is case-sensitive
    expect(outputOptions({ system: false, ports: ['gs wavetable'] }).map((o) => o.value)).toEqual(['builtin', 'gs wavetable']);
  });

  it('adds an unusual count-in at the end', () => {
    expect(countInOptions(4).map(countInLabel)).toEqual([
      'No count-in', '1 click', '2 clicks', '3 clicks', '4 clicks', '6 clicks', '8 clicks', '12 clicks', '16 clicks',
    ]);
    expect(countInOptions(5).at(-1)).toBe(5);
    expect(countInOptions(2)).toHaveLength(9);
  });

  it('tells the backing recording’s state in the toggle’s tooltip', () => {
    expect(withoutEllipsis(recordingTip(null, false))).toBe('Play along with a recording');
    expect(recordingTip('take.mp3', false)).toBe('Play the recording');
    expect(recordingTip('take.mp3', true)).toBe('Playing the recording: take.mp3');
  });
});
