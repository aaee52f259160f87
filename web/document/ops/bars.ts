// Edit operations on the bar structure all tracks share and on master-bar properties. None is
// scoped to one track: they snapshot and relink the whole score.
import { model } from '@coderline/alphatab';
import { clampCursor } from '../cursor';
import { deleteBars, emptyBeat, insertBars, startTempo } from '../model';
import type { EditOp } from './edit';

/** A new empty bar after the last one on every track, with the cursor on it. */
export const appendBar: EditOp = (score, cursor) => {
  const position = score.masterBars.length;
  insertBars(score, position);
  return { ...cursor, bar: position, beat: 0 };
};

/** A new empty bar at the cursor's position; the cursor stays at that index, on the new bar. */
export const insertBarAtCursor: EditOp = (score, cursor) => {
  insertBars(score, cursor.bar);
  return { ...cursor, beat: 0 };
};

export function deleteBarRange(from: number, to: number): EditOp {
  return (score, cursor) => {
    deleteBars(score, from, to);
    return clampCursor(score, { ...cursor, bar: Math.min(from, score.masterBars.length - 1), beat: 0 });
  };
}

/** Empties bars from..to of every track, or of the cursor's track only; the bars themselves stay. */
export function clearBarRange(from: number, to: number, allTracks: boolean): EditOp {
  return (score, cursor, ctx) => {
    const tracks = allTracks ? score.tracks : [score.tracks[cursor.track]];
    for (const track of tracks) {
      const bars = track.staves[0].bars;
      for (let i = from; i <= to && i < bars.length; i++) {
        for (const voice of bars[i].voices) voice.beats = [emptyBeat(ctx.duration)];
      }
    }
    return { ...cursor, beat: 0 };
  };
}

/** Sets the time signature from the cursor's bar up to the next change of time signature. */
export function setTimeSignature(numerator: number, denominator: number): EditOp {
  return (score, cursor) => {
    const masters = score.masterBars;
    const start = masters[cursor.bar];
    const [num, den] = [start.timeSignatureNumerator, start.timeSignatureDenominator];
    for (let i = cursor.bar; i < masters.length; i++) {
      const m = masters[i];
      if (i > cursor.bar && (m.timeSignatureNumerator !== num || m.timeSignatureDenominator !== den)) break;
      m.timeSignatureNumerator = numerator;
      m.timeSignatureDenominator = denominator;
      m.timeSignatureCommon = false;
    }
    return cursor;
  };
}

/**
 * Sets the key on every track from the cursor's bar up to the next change of key number in the
 * first track, whose key is the one the bar reports.
 */
export function setKeySignature(key: number, minor: boolean): EditOp {
  return (score, cursor) => {
    const reported = score.tracks[0].staves[0].bars;
    const was = reported[cursor.bar].keySignature;
    for (let i = cursor.bar; i < score.masterBars.length; i++) {
      if (i > cursor.bar && reported[i].keySignature !== was) break;
      for (const track of score.tracks)
        for (const staff of track.staves) {
          staff.bars[i].keySignature = key as model.KeySignature;
          staff.bars[i].keySignatureType = minor ? model.KeySignatureType.Minor : model.KeySignatureType.Major;
        }
    }
    return cursor;
  };
}

function onMasterBar(change: (bar: model.MasterBar) => void): EditOp {
  return (score, cursor) => {
    change(score.masterBars[cursor.bar]);
    return cursor;
  };
}

// Repeat signs change which repeat group the bars before them are in, and an earlier ending's
// line closes where its group does: the score is laid out from its start.
const laidOutFromStart = (op: EditOp): EditOp => Object.assign(op, { header: true });

export const toggleRepeatOpen: EditOp = laidOutFromStart(
  onMasterBar((m) => {
    m.isRepeatStart = !m.isRepeatStart;
  }),
);

/** The number of repeats at the closing repeat sign; 0 removes the repeat close. */
export const setRepeatCount = (count: number): EditOp =>
  laidOutFromStart(
    onMasterBar((m) => {
      m.repeatCount = count;
    }),
  );

/** Bit i set: the bar belongs to ending i + 1; 0 removes every ending. */
export const setAlternateEndings = (bits: number): EditOp =>
  onMasterBar((m) => {
    m.alternateEndings = bits;
  });

export const toggleDoubleBar: EditOp = onMasterBar((m) => {
  m.isDoubleBar = !m.isDoubleBar;
});

/** The bar's marker; an empty text removes it. */
export const setMarker = (text: string): EditOp =>
  onMasterBar((m) => {
    if (text === '') {
      m.section = null;
      return;
    }
    const section = new model.Section();
    section.text = text;
    section.marker = '';
    m.section = section;
  });

/** The tempo from the cursor's bar on, in quarter notes per minute. */
export const setTempo = (bpm: number): EditOp =>
  onMasterBar((m) => {
    const atStart = m.tempoAutomations.find((a) => a.ratioPosition === 0);
    if (atStart) atStart.value = bpm;
    else m.tempoAutomations.push(startTempo(bpm));
  });
