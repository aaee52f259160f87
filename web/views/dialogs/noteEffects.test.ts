import * as alphaTab from '@coderline/alphatab';
import { describe, expect, it } from 'vitest';
import { beatOf } from '../../document/model';
import { setBend, setHarmonic, type BendShape, type HarmonicKind } from '../../document/ops/effects';
import { at, perform, scoreOf } from '../../document/testkit';
import { isLightText } from './AboutDialog';
import { bendPreview, bendStart, harmonicStart, withAmount } from './noteEffects';
import { shortcutGroups } from './ShortcutsDialog';
import { defaultKeymap } from '../../frame/keymap';

const noteOn = (fret: number, run?: (s: alphaTab.model.Score) => void) => {
  const score = scoreOf([[`1 ${fret}s1`]]);
  run?.(score);
  return beatOf(score, 0, 0, 0)!.notes[0];
};

describe('harmonics dialog values', () => {
  // [fret, kind, offset] → stored value, and the kind and offset the dialog starts from again
  const cases: [number, HarmonicKind, number, number, { kind: HarmonicKind; offset: number }][] = [
    [0, 'natural', 12, 12, { kind: 'natural', offset: 12 }],
    [7, 'natural', 12, 7, { kind: 'natural', offset: 12 }],
    [3, 'natural', 12, 3.2, { kind: 'natural', offset: 12 }],
    [5, 'artificial', 3, 3.2, { kind: 'artificial', offset: 3 }],
    [5, 'tap', 19, 19, { kind: 'tap', offset: 19 }],
    [2, 'pinch', 12, 12, { kind: 'pinch', offset: 12 }],
    [2, 'none', 12, 0, { kind: 'natural', offset: 12 }],
  ];
  it.each(cases)('fret %i, %s +%i stores %d and reopens as given', (fret, kind, offset, value, again) => {
    const note = noteOn(fret, (s) => perform(s, at(0, 0), setHarmonic(kind, offset)));
    expect(note.harmonicValue).toBe(value);
    expect(harmonicStart(note)).toEqual(again);
  });

  it('starts at natural on a note without a harmonic, and on a feedback harmonic', () => {
    expect(harmonicStart(noteOn(4))).toEqual({ kind: 'natural', offset: 12 });
    const fb = noteOn(4);
    fb.harmonicType = alphaTab.model.HarmonicType.Feedback;
    fb.harmonicValue = 12;
    expect(harmonicStart(fb).kind).toBe('natural');
  });
});

describe('bend dialog values', () => {
  const choice = (type: BendShape, amount: number, second = amount + 4) => ({ type, amount, second });
  const paths: [string, ReturnType<typeof choice>, string, number][] = [
    ['a full bend', choice('bend', 4), 'M0,92 L60,48 L120,48 L240,48', 8],
    ['a half-tone bend and release', choice('bendRelease', 2), 'M0,92 L60,70 L120,70 L240,92', 8],
    ['bend, release and bend', choice('bendReleaseBend', 4), 'M0,92 L40,48 L80,48 L120,92 L160,92 L200,48 L240,48', 8],
    ['pre-bend 1½ then 3', choice('prebendBend', 6, 12), 'M0,48 L60,48 L120,48 L240,4', 12],
  ];
  it.each(paths)('draws %s', (_, c, path, top) => {
    const p = bendPreview(c);
    expect([p.path, p.top]).toEqual([path, top]);
    expect(top === 8 ? p.grid : []).toEqual(top === 8 ? [92, 70, 48, 26, 4] : []);
  });

  it('moves the second amount above a raised pre-bend, and keeps it when it is above already', () => {
    expect(withAmount(choice('prebendBend', 4, 8), 8).second).toBe(12);
    expect(withAmount(choice('prebendBend', 4, 12), 6).second).toBe(12);
    // nothing lies above 3 tones: the second amount stays at the amount
    expect(withAmount(choice('prebendBend', 8, 12), 12).second).toBe(12);
  });

  // every shape set and finished reads back as the same choice
  const shapes: ReturnType<typeof choice>[] = [
    choice('bend', 4), choice('bendRelease', 2), choice('bendReleaseBend', 4), choice('prebend', 3),
    choice('prebendRelease', 6), choice('prebendBend', 6, 12),
  ];
  it.each(shapes)('reopens $type at $amount as it was set', (c) => {
    const note = noteOn(7, (s) => perform(s, at(0, 0), setBend(c.type, c.amount, c.type === 'prebendBend' ? c.second : undefined)));
    const start = bendStart(note);
    expect([start.type, start.amount]).toEqual([c.type, c.amount]);
    if (c.type === 'prebendBend') expect(start.second).toBe(c.second);
  });

  it('starts at a full bend without a bend', () => {
    expect(bendStart(noteOn(7))).toEqual({ type: 'bend', amount: 4, second: 8 });
  });
});

describe('shortcut groups', () => {
  it('places the default key map in five groups of 25, 14, 15, 3 and 15 rows, leaving six ids out', () => {
    const groups = shortcutGroups({ ...defaultKeymap });
    expect(groups.map((g) => [g.title, g.ids.length])).toEqual([['Edition', 25], ['Effects', 14], ['Navigation', 15], ['Sound', 3], ['Misc.', 15]]);
    expect(groups[1].ids.slice(0, 5)).toEqual(['fx.hammer', 'fx.slide', 'fx.bend', 'fx.bendDialog', 'fx.harmonicDialog']);
    expect(groups[4].ids).toEqual([
      'edit.cut', 'edit.copy', 'edit.paste', 'file.new', 'file.open', 'file.save', 'file.print', 'help.shortcuts',
      'tools.barCheck', 'view.letRing', 'edit.undo', 'edit.redo', 'edit.selectAll', 'view.zoomIn', 'view.zoomOut',
    ]);
    const shown = new Set(groups.flatMap((g) => g.ids));
    const left = Object.keys(defaultKeymap).filter((id) => !shown.has(id));
    expect(left.sort()).toEqual(['file.newFromTemplate', 'file.recent', 'file.saveAs', 'options.preferences', 'select.left', 'select.right']);
  });

  it('puts an added bar.copy in Edition after the defaults, and an unmatched id nowhere', () => {
    const groups = shortcutGroups({ ...defaultKeymap, 'bar.copy': ['Mod+KeyB'], 'zz.other': ['KeyZ'] });
    expect(groups[0].ids.at(-1)).toBe('bar.copy');
    expect(groups.flatMap((g) => g.ids)).not.toContain('zz.other');
  });
});

describe('about logo variant', () => {
  const cases: [string, boolean][] = [
    ['#ffffff', true],
    [' #e8e6e3 ', true],
    ['#808080', false], // brightness exactly 128
    ['#818181', true],
    ['#1a1a1a', false],
    ['', false],
    ['#zzzzzz', false],
    ['#fzffff', true], // an unreadable red counts as 0: (587 + 114) × 255 / 1000 is still light
  ];
  it.each(cases)('%j is light: %s', (colour, light) => expect(isLightText(colour)).toBe(light));
});
