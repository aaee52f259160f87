import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { editor } from '../editor';
import { newScore } from '../factories';
import { exportGp7 } from '../io/formats';
import { SAVE_AHEAD_MS, afterSaveAheadThread, documentGp7, documentGp7Soon, startSaveAhead } from './saveAhead';

const exports = vi.hoisted(() => ({ count: 0 }));
vi.mock('../io/formats', async (real) => {
  const formats = await real<typeof import('../io/formats')>();
  return {
    ...formats,
    exportGp7: (score: Parameters<typeof formats.exportGp7>[0]) => {
      exports.count += 1;
      return formats.exportGp7(score);
    },
  };
});

let stop: () => void = () => {};
beforeEach(() => {
  vi.useFakeTimers({ now: Date.UTC(2026, 0, 1) });
  editor.load(newScore());
  exports.count = 0;
  stop = startSaveAhead();
});
afterEach(() => {
  stop();
  vi.useRealTimers();
});

/** The bytes a save would write now, made afresh. */
const fresh = () => exportGp7(editor.score);

describe('the GP7 bytes made ahead', () => {
  it('are made once the document has been still, and a save then writes them without making them again', async () => {
    editor.typeDigit(3);
    await vi.advanceTimersByTimeAsync(SAVE_AHEAD_MS - 1);
    expect(exports.count).toBe(0);
    await vi.advanceTimersByTimeAsync(SAVE_AHEAD_MS); // and the idle moment after it
    expect(exports.count).toBe(1);
    const saved = documentGp7();
    expect(exports.count).toBe(1);
    expect(saved).toEqual(fresh());
    await vi.advanceTimersByTimeAsync(10 * SAVE_AHEAD_MS);
    expect(exports.count).toBe(2); // only the fresh() above
  });

  it('wait while keys keep coming, cursor moves included', async () => {
    editor.typeDigit(3);
    for (let i = 0; i < 5; i++) {
      await vi.advanceTimersByTimeAsync(SAVE_AHEAD_MS / 2);
      editor.right();
    }
    expect(exports.count).toBe(0);
    await vi.advanceTimersByTimeAsync(2 * SAVE_AHEAD_MS);
    expect(exports.count).toBe(1);
  });

  it('give way to a key that comes while they are made', async () => {
    editor.typeDigit(3);
    await vi.advanceTimersByTimeAsync(SAVE_AHEAD_MS); // begun, waiting for its first breath
    editor.right();
    await vi.advanceTimersByTimeAsync(SAVE_AHEAD_MS - 1);
    expect(exports.count).toBe(0);
    await vi.advanceTimersByTimeAsync(SAVE_AHEAD_MS);
    expect(exports.count).toBe(1);
    expect(documentGp7()).toEqual(fresh());
  });

  it('being made when a save asks for them are finished for it, not made again', async () => {
    editor.typeDigit(3);
    await vi.advanceTimersByTimeAsync(SAVE_AHEAD_MS); // begun, waiting for its first breath
    const saved = await documentGp7Soon(); // no timer runs meanwhile: the save does not wait for one
    expect(exports.count).toBe(1);
    expect(saved).toEqual(fresh());
    await vi.advanceTimersByTimeAsync(10 * SAVE_AHEAD_MS);
    expect(exports.count).toBe(2); // only the fresh() above
  });

  // the player's MIDI, one long task, waits for the page's part of them: in their midst it would
  // hold the whole file back by its length
  it('let a task wait for the page\'s part of them, or go at once when there is none', async () => {
    const calls: string[] = [];
    afterSaveAheadThread(() => calls.push('none made'), 1000);
    expect(calls).toEqual(['none made']);
    editor.typeDigit(3);
    await vi.advanceTimersByTimeAsync(SAVE_AHEAD_MS); // begun, waiting for its first breath
    afterSaveAheadThread(() => calls.push(`made ${exports.count}`), 1000);
    expect(calls).toEqual(['none made']);
    await vi.advanceTimersByTimeAsync(SAVE_AHEAD_MS);
    expect(calls).toEqual(['none made', 'made 1']);
    // bytes given up for a key free the task too
    editor.typeDigit(4);
    await vi.advanceTimersByTimeAsync(SAVE_AHEAD_MS);
    afterSaveAheadThread(() => calls.push(`given up ${exports.count}`), 1000);
    editor.right();
    await vi.advanceTimersByTimeAsync(5);
    expect(calls).toEqual(['none made', 'made 1', 'given up 1']);
  });

  it('are not made for a document without changes', async () => {
    editor.right();
    editor.load(newScore());
    await vi.advanceTimersByTimeAsync(10 * SAVE_AHEAD_MS);
    expect(exports.count).toBe(0);
  });

  // every kind of change leaves bytes made before it behind: a save after it writes the document as it is now
  it.each<[string, () => void]>([
    ['a typed fret', () => editor.typeDigit(5)],
    ['an undo', () => editor.undo()],
    ['a change that needs no layout (sync points, the recording)', () => {
      editor.score.title = 'Changed in place';
      editor.markDirty();
    }],
    ['another score', () => {
      const other = newScore();
      other.title = 'Another';
      editor.load(other);
    }],
  ])('are made again after %s', async (_, change) => {
    editor.typeDigit(3);
    editor.right();
    editor.typeDigit(4);
    await vi.advanceTimersByTimeAsync(2 * SAVE_AHEAD_MS);
    const before = documentGp7();
    change();
    const after = documentGp7();
    expect(after).not.toEqual(before);
    expect(after).toEqual(fresh());
  });
});
