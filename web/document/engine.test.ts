import * as alphaTab from '@coderline/alphatab';
import { describe, expect, it } from 'vitest';
import { cloneBar, engineSettings, loadScoreBytes, sniffAudioType, trackSnapshot } from './engine';
import { newScore, quickScore } from './factories';
import { insertBars, relinkScore, restoreTrackBars } from './model';
import { gp7RoundTrip, hasCorpus, linkProblems, loadCorpus, noCorpusMessage, setBeats } from './testkit';

const { model } = alphaTab;

describe('tuning texts', () => {
  it.each([
    [64, 'E', 'E4'],
    [63, 'D#', 'D#4'],
    [0, 'C', 'C-1'],
    [40, 'E', 'E2'],
    [61, 'C#', 'C#4'],
    [-1, 'B', 'B-2'],
  ])('pitch %i reads %s', (pitch, name, text) => {
    expect(model.Tuning.getTextForTuning(pitch, true)).toBe(text);
    expect(model.Tuning.getTextForTuning(pitch, false)).toBe(name);
    expect(model.Tuning.getTextPartsForTuning(pitch)).toEqual([name, text.slice(name.length)]);
  });

  it('takes an octave shift', () => {
    expect(model.Tuning.getTextPartsForTuning(64, 0)).toEqual(['E', '5']);
  });
});

describe('the worker player front', () => {
  it('answers the loaded MIDI information it stored instead of recursing', () => {
    const front = (alphaTab.synth as unknown as Record<string, { prototype: object }>).AlphaSynthWebWorkerApi;
    const getter = Object.getOwnPropertyDescriptor(front.prototype, 'loadedMidiInfo')!.get!;
    const info = { endTick: 3840 };
    expect(getter.call({ _loadedMidiInfo: info })).toBe(info);
    expect(getter.call({})).toBeUndefined();
  });
});

describe('percussion in the engine', () => {
  const staffNote = (percussion: boolean) => {
    const score = quickScore('band');
    const track = score.tracks[percussion ? 2 : 0];
    const beat = track.staves[0].bars[0].voices[0].beats[0];
    const note = new model.Note();
    note.string = 3;
    note.percussionArticulation = 0;
    beat.addNote(note);
    return { note, staff: track.staves[0] };
  };

  it('takes a drum note with a string as a percussion note and a guitar note as stringed', () => {
    const drum = staffNote(true);
    expect([drum.note.isStringed, drum.note.isPercussion, drum.staff.isStringed]).toEqual([false, true, false]);
    const guitar = staffNote(false);
    expect([guitar.note.isStringed, guitar.staff.isStringed]).toEqual([true, true]);
  });

  it('draws tablature on percussion tracks', () => {
    const renderers = (alphaTab.Environment as unknown as { defaultRenderers: { staffId: string; hideOnPercussionTrack: boolean }[] })
      .defaultRenderers;
    expect(renderers.find((r) => r.staffId === 'tab')?.hideOnPercussionTrack).toBe(false);
  });

  it('keeps a drum staff six lines and its tablature through any number of finishes', () => {
    const score = quickScore('band');
    for (let i = 0; i < 3; i++) score.finish(engineSettings);
    const drums = score.tracks[2].staves[0];
    expect([drums.tuning.length, drums.showTablature]).toEqual([6, true]);
  });

  it('leaves a drum staff without tuning without tablature', () => {
    const staff = new model.Staff();
    staff.isPercussion = true;
    staff.finish(engineSettings);
    expect([staff.tuning.length, staff.showTablature]).toEqual([0, false]);
  });
});

const bytes = (...values: (number | string)[]): Uint8Array<ArrayBuffer> => {
  const out: number[] = [];
  for (const v of values) {
    if (typeof v === 'string') for (const c of v) out.push(c.charCodeAt(0));
    else out.push(v);
  }
  while (out.length < 12) out.push(0);
  return new Uint8Array(out);
};

describe('audio type sniffing', () => {
  it.each([
    ['ID3 tag', bytes('ID3'), 'audio/mpeg'],
    ['WAV', bytes('RIFF', 1, 2, 3, 4, 'WAVE'), 'audio/wav'],
    ['RIFF that is not WAVE', bytes('RIFF', 1, 2, 3, 4, 'AVI '), ''],
    ['Ogg', bytes('OggS'), 'audio/ogg'],
    ['FLAC', bytes('fLaC'), 'audio/flac'],
    ['MP4', bytes(0, 0, 0, 32, 'ftyp'), 'audio/mp4'],
    ['WebM', bytes(0x1a, 0x45, 0xdf, 0xa3), 'audio/webm'],
    ['ADTS frame', bytes(0xff, 0xf1), 'audio/aac'],
    ['MPEG layer III frame', bytes(0xff, 0xfb), 'audio/mpeg'],
    ['eleven bytes of a WAV file', bytes('RIFF', 1, 2, 3, 4, 'WAVE').slice(0, 11), ''],
    ['GP7 zip', bytes('PK', 3, 4), ''],
  ])('%s', (_name, data, type) => {
    expect(sniffAudioType(data)).toBe(type);
  });

  it('types blobs made of one byte array, and only those', () => {
    const id3 = bytes('ID3');
    expect(new Blob([id3]).type).toBe('audio/mpeg');
    expect(new Blob([id3], { type: '' }).type).toBe('audio/mpeg');
    expect(new Blob([id3], { type: 'application/x-test' }).type).toBe('application/x-test');
    expect(new Blob([id3, id3]).type).toBe('');
    expect(new Blob(['ID3 and some text']).type).toBe('');
    expect(new Blob([id3.buffer as ArrayBuffer]).type).toBe('');
    expect(new Blob([bytes('PK', 3, 4)]).type).toBe('');
  });
});

describe('bar copies', () => {
  it('keeps a tie from the bar before and gives every copy new ids', () => {
    const score = newScore();
    setBeats(score, 0, 0, ['1 5s1']);
    setBeats(score, 0, 1, ['2 5s1', '2 7s2']);
    score.tracks[0].staves[0].bars[1].voices[0].beats[0].notes[0].isTieDestination = true;
    relinkScore(score);
    const source = score.tracks[0].staves[0].bars[1];
    expect(source.voices[0].beats[0].notes[0].tieOrigin).not.toBeNull();
    const a = cloneBar(score, 0, 1);
    const b = cloneBar(score, 0, 1);
    expect(a.voices[0].beats[0].notes[0].isTieDestination).toBe(true);
    const ids = (bar: alphaTab.model.Bar) => [
      `bar ${bar.id}`,
      ...bar.voices.flatMap((v) => [
        `voice ${v.id}`,
        ...v.beats.flatMap((x) => [`beat ${x.id}`, ...x.notes.map((n) => `note ${n.id}`)]),
      ]),
    ];
    const all = [...ids(source), ...ids(a), ...ids(b)];
    expect(new Set(all).size).toBe(all.length);
  });

  it.skipIf(!hasCorpus)('copies bars whose notes link to notes of other bars', () => {
    const score = loadCorpus('guitarpro5/hammer.gp5');
    for (let bar = 0; bar < score.masterBars.length; bar++) {
      const copy = cloneBar(score, 0, bar);
      expect(copy.voices[0].beats.length).toBe(score.tracks[0].staves[0].bars[bar].voices[0].beats.length);
    }
  });
  if (!hasCorpus) it.skip(noCorpusMessage, () => {});
});

describe('reading files beside an open score', () => {
  it('keeps the open score\u2019s new objects apart from its old ones after a failed read', () => {
    const score = newScore();
    setBeats(score, 0, 0, ['2 3s1', '2 5s2']);
    relinkScore(score);
    expect(() => loadScoreBytes(new Uint8Array(4096).fill(7))).toThrow();
    insertBars(score, 0, 2);
    setBeats(score, 0, 1, ['2 3s1 4s2', '4 1s3', '4']);
    relinkScore(score);
    const ids = (kind: string, list: { id: number }[]) => list.map((x) => `${kind}${x.id}`);
    const bars = score.tracks[0].staves[0].bars;
    const voices = bars.flatMap((b) => b.voices);
    const beats = voices.flatMap((v) => v.beats);
    const all = [...ids('bar', bars), ...ids('voice', voices), ...ids('beat', beats), ...ids('note', beats.flatMap((b) => b.notes))];
    expect(new Set(all).size).toBe(all.length);
    expect(gp7RoundTrip(score).tracks[0].staves[0].bars.map((b) => b.voices[0].beats.length)).toEqual([1, 3, 2, 1, 1, 1]);
  });
});

describe('one-track snapshots', () => {
  it('restores a track into the live score, keeping the live master bars', () => {
    const score = quickScore('band');
    setBeats(score, 1, 0, ['1 3s2']);
    relinkScore(score);
    const snapshot = trackSnapshot(score, 1);
    setBeats(score, 1, 0, ['2', '2']);
    score.masterBars[0].timeSignatureNumerator = 3;
    relinkScore(score);
    restoreTrackBars(score, 1, snapshot);
    const bass = score.tracks[1];
    expect(bass.score).toBe(score);
    expect(bass.index).toBe(1);
    expect(bass.staves[0].bars[0].voices[0].beats.map((b) => b.notes.map((n) => n.fret))).toEqual([[3]]);
    expect(score.masterBars[0].timeSignatureNumerator).toBe(3);
    expect(linkProblems(score)).toEqual([]);
  });
});
