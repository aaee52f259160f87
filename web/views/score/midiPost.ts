// The player's MIDI as the page hands it to the synthesizer's worker: each track's events packed
// into one transferable array of numbers, and unpacked there into the plain objects the engine's
// own loading reads. Posted as the engine posts it (an object per event, each with its own map),
// a MIDI of 60 000 events held the page's thread for a few hundred milliseconds on every edit.
// No runtime imports: the worker loads this beside the engine.

export const LOAD_MIDI_CMD = 'quillmere.loadMidi';
/** Numbers per event: type, track, tick and up to four values. */
export const SLOTS = 7;

export interface PostedMidi {
  cmd: typeof LOAD_MIDI_CMD;
  division: number;
  tickShift: number;
  tracks: Float64Array[];
  /** By event type, the names of the values after the tick, in their order. */
  keys: Record<number, string[]>;
}

export interface PlainMidi {
  division: number;
  tickShift: number;
  tracks: { events: Record<string, number>[] }[];
}

export function unpackMidi(posted: PostedMidi): PlainMidi {
  const tracks = posted.tracks.map((packed) => {
    const events: Record<string, number>[] = new Array(packed.length / SLOTS);
    for (let e = 0, at = 0; at < packed.length; e++, at += SLOTS) {
      const type = packed[at];
      const event: Record<string, number> = { type, track: packed[at + 1], tick: packed[at + 2] };
      const keys = posted.keys[type];
      for (let k = 0; k < keys.length; k++) event[keys[k]] = packed[at + 3 + k];
      events[e] = event;
    }
    return { events };
  });
  return { division: posted.division, tickShift: posted.tickShift, tracks };
}
