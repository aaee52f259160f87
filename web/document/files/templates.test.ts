import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeStorage } from '../../frame/fakeStorage';
import { editor } from '../editor';
import { cloneScore } from '../engine';
import { createTrack, newScore } from '../factories';
import {
  type ScoreTemplate,
  TEMPLATES_KEY,
  loadTemplates,
  removeTemplate,
  saveScoreAsTemplate,
  scoreFromTemplate,
} from './templates';

/** Two tracks: a guitar in drop D with a capo on 2 and its own mix, and drums; 7/8 at 95.5. */
function bandIn78() {
  const score = newScore();
  for (const bar of score.masterBars) {
    bar.timeSignatureNumerator = 7;
    bar.timeSignatureDenominator = 8;
  }
  score.masterBars[0].tempoAutomations[0].value = 95.5;
  const guitar = score.tracks[0];
  guitar.name = 'Rhythm';
  guitar.staves[0].capo = 2;
  guitar.playbackInfo.program = 29;
  guitar.playbackInfo.volume = 11;
  guitar.playbackInfo.balance = 3;
  score.addTrack(createTrack(score, { name: 'Drums', percussion: true }));
  return cloneScore(score);
}

const sound: ScoreTemplate = {
  name: 'Duo',
  num: 3,
  den: 4,
  tempo: 120,
  tracks: [{ name: 'Bass', percussion: false, tuning: [43, 38, 33, 28], capo: 0, program: 33, volume: 12, balance: 8 }],
};

let storage: Storage;
beforeEach(() => {
  storage = fakeStorage();
  vi.stubGlobal('localStorage', storage);
});
afterEach(() => vi.unstubAllGlobals());

describe('score templates', () => {
  it('take the first bar, the rounded tempo and every track set-up of the score', () => {
    editor.load(bandIn78());
    const t = saveScoreAsTemplate('Band');
    expect(t).toMatchObject({ name: 'Band', num: 7, den: 8, tempo: 96 });
    expect(t.tracks[0]).toEqual({
      name: 'Rhythm', percussion: false, tuning: [64, 59, 55, 50, 45, 40], capo: 2, program: 29, volume: 11, balance: 3,
    });
    expect(t.tracks[1]).toMatchObject({ name: 'Drums', percussion: true });
    expect(loadTemplates()).toEqual([t]);
  });

  it('replace one of the same name and move it to the end; removing rewrites the rest', () => {
    editor.load(newScore());
    saveScoreAsTemplate('A');
    saveScoreAsTemplate('B');
    editor.load(bandIn78());
    saveScoreAsTemplate('A');
    expect(loadTemplates().map((t) => [t.name, t.num])).toEqual([['B', 4], ['A', 7]]);
    removeTemplate('B');
    removeTemplate('missing');
    expect(loadTemplates().map((t) => t.name)).toEqual(['A']);
  });

  it('refuse to report a template as saved when storage does not take it', () => {
    editor.load(newScore());
    storage.setItem = () => {
      throw new Error('quota exceeded');
    };
    expect(() => saveScoreAsTemplate('Full')).toThrow('Cannot save the template “Full”: quota exceeded');
  });

  it.each([
    ['not JSON', '[{"name":'],
    ['not a list', '{"name":"x"}'],
  ])('read %s as no templates', (_, text) => {
    storage.setItem(TEMPLATES_KEY, text);
    expect(loadTemplates()).toEqual([]);
  });

  it('drop stored entries that could not make a score and keep the sound ones', () => {
    const noTuning = { ...sound, name: 'No tuning', tracks: [{ ...sound.tracks[0], tuning: undefined }] };
    storage.setItem(TEMPLATES_KEY, JSON.stringify([null, 5, { name: 'bare' }, noTuning, { ...sound, den: 0 }, sound]));
    expect(loadTemplates()).toEqual([sound]);
  });

  it('keep entries they cannot read, untouched and in place, when they write the list', () => {
    const newer = { name: 'Newer', num: 4, den: 4, tempo: 120, tracks: [{ ...sound.tracks[0], tuning: 'drop D' }] };
    storage.setItem(TEMPLATES_KEY, JSON.stringify([newer, sound, 'bare']));
    editor.load(bandIn78());
    saveScoreAsTemplate('Band');
    removeTemplate(sound.name);
    expect(JSON.parse(storage.getItem(TEMPLATES_KEY)!).slice(0, 2)).toEqual([newer, 'bare']);
    expect(loadTemplates().map((t) => t.name)).toEqual(['Band']);
  });

  it('build four empty bars of their signature at the chosen tempo with their tracks', () => {
    editor.load(bandIn78());
    const band = scoreFromTemplate(saveScoreAsTemplate('Band'), 90);
    expect(band.masterBars.map((b) => `${b.timeSignatureNumerator}/${b.timeSignatureDenominator}`)).toEqual(
      Array(4).fill('7/8'),
    );
    expect(band.masterBars[0].tempoAutomations[0].value).toBe(90);
    expect(band.tracks.map((t) => [t.name, t.staves[0].isPercussion, t.staves[0].capo])).toEqual([
      ['Rhythm', false, 2],
      ['Drums', true, 0],
    ]);
    expect(band.tracks[0].playbackInfo).toMatchObject({ program: 29, volume: 11, balance: 3 });
    const notes = band.tracks.flatMap((t) => t.staves[0].bars.flatMap((b) => b.voices[0].beats.flatMap((x) => x.notes)));
    expect(notes).toEqual([]);

    const bass = scoreFromTemplate(sound, 140);
    expect([...bass.tracks[0].staves[0].tuning]).toEqual([43, 38, 33, 28]);
    expect(bass.masterBars[0].tempoAutomations[0].value).toBe(140);
  });

  it('give a drum track whatever tuning list it was stored with', () => {
    const drums = scoreFromTemplate(
      { ...sound, tracks: [{ ...sound.tracks[0], name: 'Kit', percussion: true, tuning: [64, 59] }] },
      100,
    );
    expect(drums.tracks[0].staves[0].isPercussion).toBe(true);
  });
});
