import { describe, expect, it } from 'vitest';
import { isTextField, splitterHeight } from './App';

describe('splitter', () => {
  it.each([
    ['dragged up 100 from 240', 240, 500, 400, 800, 340],
    ['dragged up 100 in a window 540 high', 240, 500, 400, 540, 340],
    ['dragged far down', 240, 100, 900, 800, 60],
    ['dragged far up stops 200 short of the window height', 240, 700, 0, 800, 600],
    ['any drag in a window 250 high', 240, 100, 50, 250, 60],
    ['not moved', 240, 300, 300, 800, 240],
  ])('%s', (_, start, startY, y, innerHeight, height) => {
    expect(splitterHeight(start, startY, y, innerHeight)).toBe(height);
  });
});

describe('the web view keeps its own context menu', () => {
  it.each([
    [{ tagName: 'INPUT' }, true],
    [{ tagName: 'SELECT' }, true],
    [{ tagName: 'TEXTAREA' }, true],
    [{ tagName: 'DIV', isContentEditable: true }, true],
    [{ tagName: 'DIV', isContentEditable: false }, false],
    [{ tagName: 'BUTTON' }, false],
    [null, false],
  ])('over %j: %s', (target, kept) => {
    expect(isTextField(target as unknown as EventTarget)).toBe(kept);
  });
});
