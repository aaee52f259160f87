import { describe, expect, it } from 'vitest';
import { editRects, nearestScroll, selectionRect, stringAtY, stringLineY, takeCursorX } from './geometry';

// A six-line tablature staff 50 px high: lines every 10 px from y 100 (string 6) to 150 (string 1).
const tab = { x: 40, y: 100, w: 300, h: 50 };

describe('string lines', () => {
  it.each([
    ['top string on the top edge', 6, 6, 100],
    ['lowest string on the bottom edge', 6, 1, 150],
    ['a middle string between', 6, 3, 130],
    ['a one-string staff in the middle', 1, 1, 125],
  ])('%s', (_, count, string, y) => {
    expect(stringLineY({ ...tab, h: count === 1 ? 50 : tab.h }, count, string)).toBe(y);
  });

  it.each([
    ['on a line', 6, 120, 4],
    ['exactly halfway between two lines: the lower string', 6, 125, 3],
    ['just above halfway', 6, 124.9, 4],
    ['half a spacing above the top line: the top string', 6, 95, 6],
    ['further above, on the notation staff', 6, 94.9, null],
    ['half a spacing below the bottom line', 6, 155, 1],
    ['further below', 6, 155.1, null],
    ['a one-string staff anywhere on it', 1, 149, 1],
    ['a one-string staff far above', 1, 70, null],
  ])('%s', (_, count, y, string) => {
    expect(stringAtY(tab, count, y)).toBe(string);
  });

  it('gives a number, not NaN, on a staff drawn without height', () => {
    const flat = { ...tab, h: 0 };
    expect([stringAtY(flat, 1, 100), stringAtY(flat, 6, 100), stringLineY(flat, 1, 1)]).toEqual([1, 6, 100]);
  });
});

describe('edit overlays', () => {
  const staves = { top: { x: 40, y: 20, w: 300, h: 40 }, bottom: tab, masterBar: { x: 30, y: 0, w: 320, h: 200 } };

  it('at zoom 2 gives a 36 by 32 box on the string line, a column 4 px wider and 6 px past the staves', () => {
    const r = editRects(staves, 100, 2, 6, 6);
    expect(r.cursor).toEqual({ x: 82, y: 84, w: 36, h: 32 });
    expect(r.column).toEqual({ x: 80, y: 14, w: 40, h: 142 });
    expect(r.bar).toEqual({ x: 30, y: 14, w: 320, h: 142 });
  });

  it('puts the box of a beat without bounds 12 px right of the bottom staff left edge', () => {
    expect(editRects(staves, null, 1, 6, 1).cursor).toEqual({ x: 43, y: 142, w: 18, h: 16 });
  });

  it.each([
    ['whole bar', null, null, { x: 30, w: 320 }],
    ['from a beat inside', { x: 100, y: 0, w: 20, h: 5 }, null, { x: 100, w: 250 }],
    ['up to a beat inside', null, { x: 100, y: 0, w: 20, h: 5 }, { x: 30, w: 90 }],
  ])('a selection box over the %s', (_, first, last, span) => {
    expect(selectionRect(staves, first, last)).toEqual({ ...span, y: 14, h: 142 });
  });
});

describe('take cursor', () => {
  const bar = { x: 100, y: 0, w: 400, h: 50 };
  const beats = [
    { start: 0, duration: 960, x: 120 },
    { start: 960, duration: 960, x: 200 },
    { start: 1920, duration: 1920, x: null },
  ];

  it.each([
    ['on a note', 0, 120],
    ['between two notes', 480, 160],
    ['in a beat without bounds: the straight share', 1920, 300],
    ['before the bar (count-in): its left edge', -500, 100],
    ['after all beats: the straight share', 3840, 500],
  ])('%s', (_, into, x) => {
    expect(takeCursorX(bar, into, 3840, beats)).toBe(x);
  });

  it('runs to the bar end from the last beat', () => {
    expect(takeCursorX(bar, 480, 960, [{ start: 0, duration: 960, x: 300 }])).toBe(400);
  });

  it('stays on the left edge of an empty pickup bar', () => {
    expect(takeCursorX(bar, 0, 0, [])).toBe(100);
    expect(takeCursorX(bar, 10, 0, [{ start: 0, duration: 0, x: null }])).toBe(100);
  });
});

describe('scrolling a box into view', () => {
  const view = { x: 0, y: 100, w: 800, h: 400 };
  it.each([
    ['already in view', { x: 10, y: 150, w: 30, h: 20 }, { x: 0, y: 100 }],
    ['below', { x: 10, y: 560, w: 30, h: 20 }, { x: 0, y: 180 }],
    ['above and to the right', { x: 900, y: 40, w: 30, h: 20 }, { x: 130, y: 40 }],
  ])('%s', (_, box, to) => {
    expect(nearestScroll(view, box)).toEqual(to);
  });
});
