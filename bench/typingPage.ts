// What the typing benchmarks run inside the page, in Chromium and in the desktop program alike:
// keys as the keyboard sends them, on the page's own 30 ms schedule, so that a busy page shows as
// time behind the keys.

export interface Typed {
  behindMs: number;
  misplaced: number;
}

/** Types `n` frets (a digit, then the right arrow), one key every `keyMs`, and checks where each landed. */
export function typeInPage([n, keyMs]: readonly [number, number]): Promise<Typed> {
  return new Promise<Typed>((done) => {
    type Cursor = { track: number; bar: number; beat: number; string: number };
    type Note = { string: number; fret: number };
    type Score = {
      tracks: { staves: { bars: { voices: { beats: { notes: Note[] }[] }[] }[] }[] }[];
    };
    const editor = (window as unknown as { __quillmere_test: { editor: { cursor: Cursor; score: Score } } })
      .__quillmere_test.editor;
    const typed: [Cursor, number][] = [];
    const key = (k: string, code: string) =>
      window.dispatchEvent(new KeyboardEvent('keydown', { key: k, code, bubbles: true }));
    const start = performance.now();
    let i = 0;
    const next = () => {
      if (i === 2 * n) {
        const behindMs = performance.now() - start - 2 * n * keyMs;
        const fretAt = (c: Cursor) =>
          editor.score.tracks[c.track]?.staves[0]?.bars[c.bar]?.voices[0]?.beats[c.beat]?.notes.find(
            (x) => x.string === c.string,
          )?.fret;
        // a later fret on the same beat and string replaces an earlier one
        const last = new Map<string, number>();
        for (const [c, d] of typed) last.set(`${c.track}:${c.bar}:${c.beat}:${c.string}`, d);
        let misplaced = 0;
        for (const [c] of typed) if (fretAt(c) !== last.get(`${c.track}:${c.bar}:${c.beat}:${c.string}`)) misplaced++;
        done({ behindMs, misplaced });
        return;
      }
      if (i % 2 === 0) {
        const digit = 1 + ((i / 2) % 9);
        typed.push([{ ...editor.cursor }, digit]);
        key(String(digit), `Digit${digit}`);
      } else key('ArrowRight', 'ArrowRight');
      i++;
      setTimeout(next, Math.max(0, start + i * keyMs - performance.now()));
    };
    next();
  });
}

/** Presses Ctrl+Z (or Ctrl+Y) every `keyMs` until the history has nothing more to give; the presses. */
export function drainInPage([w, keyMs]: readonly ['undo' | 'redo', number]): Promise<number> {
  return new Promise<number>((done) => {
    type History = { undoStack: unknown[]; redoStack: unknown[] };
    const editor = (window as unknown as { __quillmere_test: { editor: { history: History } } }).__quillmere_test.editor;
    let presses = 0;
    const tick = () => {
      const left = w === 'undo' ? editor.history.undoStack.length : editor.history.redoStack.length;
      if (left === 0) return done(presses);
      presses++;
      window.dispatchEvent(
        new KeyboardEvent('keydown', { key: w === 'undo' ? 'z' : 'y', code: w === 'undo' ? 'KeyZ' : 'KeyY', ctrlKey: true, bubbles: true }),
      );
      setTimeout(tick, keyMs);
    };
    tick();
  });
}

/** Milliseconds until the page runs a frame after the keys stopped. */
export function answerInPage(): Promise<number> {
  return new Promise<number>((done) => {
    const t0 = performance.now();
    requestAnimationFrame(() => setTimeout(() => done(performance.now() - t0), 0));
  });
}
