import * as alphaTab from '@coderline/alphatab';
import { describe, expect, it } from 'vitest';
import type { EditorStore } from './editor';
import { gp7Text, storeOn } from './editorTestkit';
import { quickScore } from './factories';
import { relinkScore } from './model';
import { beatEffects, noteEffects, setBend, setChordName, setHarmonic, toggleGraceNote } from './ops/effects';
import type { EditOp } from './ops/edit';
import {
  addTrackAt,
  deleteTrack,
  setTrackProperties,
  toggleDrumNote,
  toggleFretboardNote,
  toggleKeyboardPitch,
  transposeTrack,
} from './ops/tracks';
import { gp7RoundTrip, hasCorpus, linkProblems, loadCorpus, noCorpusMessage, seededRandom } from './testkit';
import { tuningPresets } from './tunings';

type Score = alphaTab.model.Score;

type Step = [name: string, act: (store: EditorStore) => string | null | void];

function steps(next: () => number): Step[] {
  const int = (lo: number, hi: number) => lo + Math.floor(next() * (hi - lo + 1));
  const pick = <T>(list: readonly T[]): T => list[int(0, list.length - 1)];
  const bar = (s: EditorStore) => int(0, s.score.masterBars.length - 1);
  const edit = (name: string, make: (s: EditorStore) => EditOp): Step => [name, (s) => s.run(make(s))];
  const shapes = ['bend', 'bendRelease', 'bendReleaseBend', 'prebend', 'prebendRelease', 'prebendBend', 'none'] as const;
  return [
    ['digit', (s) => s.typeDigit(int(0, 9))],
    ['right', (s) => s.right()],
    ['left', (s) => s.left()],
    ['up or down', (s) => (next() < 0.5 ? s.up() : s.down())],
    ['bar', (s) => s.gotoBar(bar(s))],
    ['track', (s) => s.gotoTrack(int(0, s.score.tracks.length))],
    edit('note effect', () => pick(Object.values(noteEffects))),
    edit('beat effect', () => pick(Object.values(beatEffects))),
    edit('harmonic', () => setHarmonic(pick(['none', 'natural', 'artificial', 'tap', 'pinch', 'semi'] as const), pick([12, 7, 5, 3]))),
    edit('bend', () => setBend(pick(shapes), pick([1, 2, 4, 8, 12]))),
    edit('chord', () => setChordName(pick(['', 'Am', 'G7']))),
    edit('grace', () => toggleGraceNote),
    edit('transpose', () => transposeTrack(int(-12, 12))),
    edit('fretboard', (s) => toggleFretboardNote(int(1, 6), int(0, 24))),
    edit('drum', () => toggleDrumNote(pick([35, 36, 38, 42, 46, 49]))),
    edit('keyboard', () => toggleKeyboardPitch(int(28, 90))),
    edit('add track', (s) => addTrackAt({ name: 'New', percussion: next() < 0.3 }, int(0, s.score.tracks.length))),
    edit('delete track', () => deleteTrack),
    edit('properties', () => {
      const preset = pick(tuningPresets);
      return setTrackProperties({ name: preset.name, program: int(0, 127), tuning: preset.pitches, capo: int(0, 3) });
    }),
    ['select right', (s) => s.selectRight()],
    ['select left', (s) => s.selectLeft()],
    ['copy selection', (s) => s.copySelection()],
    ['cut selection', (s) => s.cutSelection()],
    ['delete selection', (s) => s.deleteSelection()],
    ['paste clipboard', (s) => s.pasteClipboard()],
    [
      'copy bars',
      (s) => {
        const first = bar(s);
        s.copy(first, Math.min(first + int(0, 2), s.score.masterBars.length - 1), next() < 0.5);
      },
    ],
    ['paste bars', (s) => s.paste(pick(['insert', 'replace'] as const), int(0, 3))],
    ['undo', (s) => s.undo()],
    ['redo', (s) => s.redo()],
  ];
}

const refusals = new Set([
  'Nothing to paste.',
  'The source and destination tracks must have the same number of strings.',
  'Bars of all tracks can only be pasted into a score with the same number of tracks.',
]);

// [name, the score, seeds]; the large score gets one run to keep the suite quick
const scores: [string, () => Score, number[]][] = [
  ['a new band score', () => quickScore('band'), [1, 2, 3]],
  ...(hasCorpus
    ? ([
        ['serenade.gp5', () => loadCorpus('guitarpro5/serenade.gp5'), [4]],
        ['percussion-all.gp5', () => loadCorpus('guitarpro5/percussion-all.gp5'), [5, 6]],
        ['chords.gp', () => loadCorpus('guitarpro7/chords.gp'), [7, 8, 103]],
      ] as [string, () => Score, number[]][])
    : []),
];
if (!hasCorpus) console.warn(noCorpusMessage);

describe('random edits through the store', () => {
  it.each(scores.flatMap(([name, make, seeds]) => seeds.map((seed) => [name, seed, make] as const)))(
    'keep %s consistent, writable and undoable (seed %i)',
    (_name, seed, make) => {
      const score = make();
      relinkScore(score);
      const { store } = storeOn(score);
      // every step is undone back to the start, so none may fall out of the memory budget
      store.history.bytesLimit = Infinity;
      const start = gp7Text(store.score);
      const next = seededRandom(seed);
      const table = steps(next);
      const done: string[] = [];
      for (let i = 0; i < 90; i++) {
        const [name, act] = table[Math.floor(next() * table.length)];
        done.push(name);
        const result = act(store);
        if (typeof result === 'string') expect(refusals, done.join(', ')).toContain(result);
        expect(linkProblems(store.score), done.join(', ')).toEqual([]);
        if (i % 30 === 29) expect(gp7RoundTrip(store.score).tracks.length, done.join(', ')).toBe(store.score.tracks.length);
      }
      while (store.history.canUndo()) store.undo();
      expect(gp7Text(store.score), done.join(', ')).toBe(start);
    },
  );
});
