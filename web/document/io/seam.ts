// SEAM: the fingering of the track edits is being written beside this folder. Until it lands,
// the MIDI import reaches it through this module, with its final name and signature; the
// stand-in is replaced by a re-export from its own module as soon as that exists.

/** A string and fret for a pitch, or null when no string can play it. */
export type StringPlace = { string: number; fret: number } | null;

/**
 * Strings for a set of pitches: the highest pitch first takes the string that plays it at the
 * lowest fret, each lower pitch chooses among the strings left (greedy, no backtracking).
 * Strings are numbered from 1, the lowest; the tuning lists the highest string first.
 */
export function assignStrings(
  pitches: readonly number[],
  tuning: readonly number[],
  capo = 0,
  highestFret = 24,
): StringPlace[] {
  const n = tuning.length;
  const order = pitches.map((_, i) => i).sort((a, b) => pitches[b] - pitches[a]);
  const taken = new Set<number>();
  const result: StringPlace[] = pitches.map(() => null);
  for (const i of order) {
    let best: StringPlace = null;
    for (let s = n; s >= 1; s--) {
      if (taken.has(s)) continue;
      const fret = pitches[i] - (tuning[n - s] + capo);
      if (fret >= 0 && fret <= highestFret && (!best || fret < best.fret)) best = { string: s, fret };
    }
    if (best) {
      taken.add(best.string);
      result[i] = best;
    }
  }
  return result;
}
