// The open document: score, cursor, input duration, undo history, clipboards and selection.
// Every edit reaches the score through `run` or `patch`, and every change ends in one
// notification of the subscribers.
import { model } from '@coderline/alphatab';
import { useLayoutEffect, useReducer, useRef } from 'preact/hooks';
import {
  type BarClip,
  type BeatClip,
  type PasteMode,
  barPasteError,
  beatPasteError,
  deleteBeatRange,
  makeBarClip,
  makeBeatClip,
  nothingToPaste,
  pasteBarClip,
  pasteBeatClip,
} from './clipboard';
import {
  type Cursor,
  barEndCursor,
  barStartCursor,
  clampCursor,
  cursorOnTrack,
  gotoBarCursor,
  initialCursor,
  moveString,
  nextMarkerCursor,
  prevMarkerCursor,
  stepLeft,
  stepRight,
} from './cursor';
import { linkedBars, noteChange } from './changeLog';
import { newScore } from './factories';
import { errorText } from './files/storage';
import { EditHistory, type Restored } from './history';
import { diagLog } from './io/diagLog';
import { lastBeatIndex, relinkScore, relinkTouched, staffOf, stringCount } from './model';
import { appendBar, deleteBarRange } from './ops/bars';
import { appendBeat } from './ops/durations';
import type { EditContext, EditOp } from './ops/edit';
import { maxDrumKey, maxFret, setFret } from './ops/notes';
import { type Selection, isWholeBars, orderedSelection } from './selection';

type Score = model.Score;

/** Two digits typed at one place within this time make one number. */
export const digitJoinMs = 700;

export interface LastDigit {
  digit: number;
  time: number;
  pos: string;
}


/** A document put aside while another is tried, with what belongs to it. */
export interface SetAside {
  score: Score;
  cursor: Cursor;
  history: EditHistory;
  selection: Selection | null;
  dirty: boolean;
}

export class EditorStore {
  score: Score;
  cursor: Cursor;
  ctx: EditContext = { duration: model.Duration.Quarter };
  history = new EditHistory();
  clip: BarClip | null = null;
  beatClip: BeatClip | null = null;
  selection: Selection | null = null;
  dirty = false;
  revision = 0;
  /** Raised by every change of the document, also those that leave the layout alone (markDirty). */
  changes = 0;
  version = 0;
  firstChangedBar = 0;
  listeners = new Set<() => void>();
  lastDigit: LastDigit | null = null;

  constructor(score: Score = newScore()) {
    this.score = score;
    this.cursor = this.topString(initialCursor);
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  }

  emit(): void {
    this.version += 1;
    for (const listener of [...this.listeners]) listener();
  }

  load(score: Score): void {
    noteChange(score, null);
    this.score = score;
    this.firstChangedBar = 0;
    this.cursor = this.topString(initialCursor);
    this.selection = null;
    // a new history rather than a cleared one: the old may have been set aside
    this.history = new EditHistory();
    this.dirty = false;
    this.revision += 1;
    this.changes += 1;
    this.emit();
  }

  /** The document as it stands, for `restore` to bring back after a `load`. */
  setAside(): SetAside {
    const { score, cursor, history, selection, dirty } = this;
    return { score, cursor, history, selection, dirty };
  }

  /** Brings back a document set aside, with its undo history, as it was. */
  restore(kept: SetAside): void {
    noteChange(kept.score, null);
    this.score = kept.score;
    this.firstChangedBar = 0;
    this.cursor = clampCursor(kept.score, kept.cursor);
    this.history = kept.history;
    this.selection = kept.selection;
    this.lastDigit = null;
    this.dirty = kept.dirty;
    this.revision += 1;
    this.emit();
  }

  setCursor(cursor: Cursor): void {
    this.cursor = clampCursor(this.score, cursor);
    this.selection = null;
    this.emit();
  }

  /**
   * Applies an edit with an undo step; `key` lets a quick repeat merge into the step before.
   * Returns null, or the error text of an edit that failed: the document is then put back as the
   * newest step holds it.
   */
  run(op: EditOp, key: string | null = null): string | null {
    const track = op.scope === 'track' ? this.cursor.track : null;
    this.history.record(this.score, this.cursor, key, track);
    try {
      this.apply(op, track);
    } catch (error) {
      const text = errorText(error);
      diagLog('edit', `edit failed and was rolled back: ${text}`);
      const restored = this.history.rollBack(this.score);
      if (restored) this.install(restored, this.dirty);
      return `The edit failed and was undone: ${text}`;
    }
    return null;
  }

  /** Applies an edit without an undo step; a given first bar is what the view lays out from. */
  patch(op: EditOp, firstBar?: number): void {
    this.apply(op, op.scope === 'track' ? this.cursor.track : null, firstBar);
  }

  private apply(op: EditOp, track: number | null, firstBar?: number): void {
    const bar = this.cursor.bar;
    // the bars a local edit can touch, before it and after the relink; drum tracks are put in
    // their shape over the whole track at every relink
    const local = op.local && track !== null && !this.score.tracks[track].staves.some((s) => s.isPercussion);
    const touched = local ? linkedBars(this.score, track, [bar]) : null;
    const next = op(this.score, { ...this.cursor }, this.ctx);
    const changedFrom =
      firstBar ?? (op.header ? 0 : Math.max(0, Math.min(bar, next.bar) - (op.scope === 'track' ? 0 : 1)));
    if (touched && track !== null && next.track === track) {
      linkedBars(this.score, track, [next.bar], touched);
      relinkTouched(this.score, track, touched, [bar, next.bar]);
      noteChange(this.score, { track, bars: [...touched] });
    } else {
      relinkScore(this.score, track ?? undefined);
      noteChange(this.score, null);
    }
    this.cursor = clampCursor(this.score, next);
    this.firstChangedBar = changedFrom;
    this.selection = null;
    this.dirty = true;
    this.revision += 1;
    this.changes += 1;
    this.emit();
  }

  undo(): void {
    const restored = this.history.undo(this.score, this.cursor);
    if (restored) this.install(restored, true);
  }

  redo(): void {
    const restored = this.history.redo(this.score, this.cursor);
    if (restored) this.install(restored, true);
  }

  replace(score: Score, cursor: Cursor): void {
    this.install({ score, cursor }, true);
  }

  private install({ score, cursor, firstChangedBar, changed }: Restored, dirty: boolean): void {
    // a track put back in place names the bars it touched, as an edit does
    if (score === this.score && changed) noteChange(score, changed);
    else {
      noteChange(this.score, null);
      noteChange(score, null);
    }
    // the bar before the first one put back changed too: its links lead into it
    const from = Math.min(cursor.bar, this.cursor.bar, firstChangedBar ?? Infinity) - 1;
    this.firstChangedBar = score === this.score ? Math.max(0, from) : 0;
    this.score = score;
    this.cursor = clampCursor(score, cursor);
    this.selection = null;
    this.dirty = dirty;
    this.revision += 1;
    this.changes += 1;
    this.emit();
  }

  topString(cursor: Cursor): Cursor {
    const at = clampCursor(this.score, cursor);
    return clampCursor(this.score, { ...at, string: stringCount(staffOf(this.score, at.track)) });
  }

  markDirty(): void {
    noteChange(this.score, null);
    this.dirty = true;
    this.changes += 1;
    this.emit();
  }

  markSaved(): void {
    this.dirty = false;
    this.emit();
  }

  /** One fret digit; digits typed quickly at one place join into one number. */
  typeDigit(digit: number): void {
    if (!Number.isInteger(digit) || digit < 0 || digit > 9) return;
    const now = Date.now();
    const { track, bar, beat, string } = this.cursor;
    const pos = `fret:${track}:${bar}:${beat}:${string}`;
    const highest = staffOf(this.score, track).isPercussion ? maxDrumKey : maxFret;
    const last = this.lastDigit;
    const joined = last && last.pos === pos && now - last.time < digitJoinMs ? last.digit * 10 + digit : -1;
    const number = joined >= 0 && joined <= highest ? joined : digit;
    this.run(setFret(number), pos);
    this.lastDigit = { digit: number, time: now, pos };
  }

  right(): void {
    const step = stepRight(this.score, this.cursor);
    if (step.kind === 'move') this.setCursor(step.cursor);
    else if (step.kind === 'appendBeat') this.run(appendBeat);
    else if (step.kind === 'appendBar') this.run(appendBar);
  }

  left(): void {
    this.setCursor(stepLeft(this.score, this.cursor));
  }

  up(): void {
    this.setCursor(moveString(this.score, this.cursor, 1));
  }

  down(): void {
    this.setCursor(moveString(this.score, this.cursor, -1));
  }

  barStart(): void {
    this.setCursor(barStartCursor(this.cursor));
  }

  barEnd(): void {
    this.setCursor(barEndCursor(this.score, this.cursor));
  }

  gotoBar(bar: number): void {
    this.setCursor(gotoBarCursor(this.score, this.cursor, bar));
  }

  gotoTrack(track: number): void {
    this.setCursor(cursorOnTrack(this.score, this.cursor, track));
  }

  prevMarker(): void {
    this.setCursor(prevMarkerCursor(this.score, this.cursor));
  }

  nextMarker(): void {
    this.setCursor(nextMarkerCursor(this.score, this.cursor));
  }

  // ---- selection and clipboards

  /** Extends the selection (or starts one at the cursor) to a position of the cursor's track. */
  extendTo(position: Cursor): void {
    const target = clampCursor(this.score, { ...position, track: this.cursor.track });
    const current = this.selection;
    const anchor =
      current && current.track === this.cursor.track ? current.anchor : { bar: this.cursor.bar, beat: this.cursor.beat };
    this.cursor = target;
    this.selection = { track: target.track, anchor, head: { bar: target.bar, beat: target.beat } };
    this.emit();
  }

  selectRight(): void {
    const step = stepRight(this.score, this.cursor);
    if (step.kind === 'move') this.extendTo(step.cursor);
  }

  selectLeft(): void {
    this.extendTo(stepLeft(this.score, this.cursor));
  }

  selectAll(): void {
    const track = this.cursor.track;
    const bar = this.score.masterBars.length - 1;
    const beat = lastBeatIndex(this.score, track, bar);
    this.selection = { track, anchor: { bar: 0, beat: 0 }, head: { bar, beat } };
    this.cursor = clampCursor(this.score, { ...this.cursor, bar, beat });
    this.emit();
  }

  clearSelection(): void {
    if (!this.selection) return;
    this.selection = null;
    this.emit();
  }

  copy(first: number, last: number, allTracks: boolean): void {
    this.clip = makeBarClip(this.score, first, last, allTracks ? null : this.cursor.track);
    this.beatClip = null;
    this.emit();
  }

  cut(first: number, last: number): void {
    this.copy(first, last, true);
    this.run(deleteBarRange(first, last));
  }

  /** Pastes the bar clip at the cursor's bar; a message when there is nothing that fits. */
  paste(mode: PasteMode, copies: number): string | null {
    if (!this.clip) return nothingToPaste;
    const refused = barPasteError(this.score, this.clip, this.cursor);
    if (refused) return refused;
    return this.run(pasteBarClip(this.clip, mode, Math.max(1, Math.floor(copies) || 1)));
  }

  copySelection(): void {
    const selection = this.selection;
    if (!selection) return;
    const { from, to } = orderedSelection(selection);
    if (isWholeBars(this.score, selection.track, from, to)) {
      this.clip = makeBarClip(this.score, from.bar, to.bar, selection.track);
      this.beatClip = null;
    } else {
      this.beatClip = makeBeatClip(this.score, selection.track, from, to);
      this.clip = null;
    }
    this.emit();
  }

  deleteSelection(): void {
    if (!this.selection) return;
    const { from, to } = orderedSelection(this.selection);
    this.run(deleteBeatRange(from, to));
  }

  cutSelection(): void {
    this.copySelection();
    this.deleteSelection();
  }

  pasteClipboard(): string | null {
    const clip = this.beatClip;
    if (!clip) return this.paste('insert', 1);
    const refused = beatPasteError(this.score, clip, this.cursor.track);
    if (refused) return refused;
    return this.run(pasteBeatClip(clip));
  }
}

/** The front end's one open document. */
export const editor = new EditorStore();

/** Redraws the component after every notification of the store and gives it the store. */
export function useEditor(store: EditorStore = editor): EditorStore {
  const [, rerender] = useReducer((n: number) => n + 1, 0);
  const shown = useRef(store.version);
  shown.current = store.version;
  useLayoutEffect(() => {
    const check = () => {
      if (store.version !== shown.current) rerender(0);
    };
    check(); // a notification between the render and this subscription
    return store.subscribe(check);
  }, [store]);
  return store;
}
