import { synth } from '@coderline/alphatab';
import { describe, expect, it } from 'vitest';
import { type MidiEngine, MidiReloader } from './midiReload';

/** A player whose MIDI loads when the test says so; a loaded MIDI is reported to new listeners at once. */
function player(state: synth.PlayerState, tick: number) {
  let listeners: ((e: unknown) => void)[] = [];
  const p = {
    playerState: state,
    tickPosition: tick,
    loads: 0,
    midiLoaded: {
      on(l: (e: unknown) => void) {
        listeners.push(l);
        l({}); // the MIDI loaded before
        return () => {
          listeners = listeners.filter((x) => x !== l);
        };
      },
    },
    loadMidiForScore() {
      p.loads++;
      // loading stops the player and puts it back to the start
      p.playerState = synth.PlayerState.Paused;
      p.tickPosition = 0;
    },
    loaded: () => [...listeners].forEach((l) => l({})),
    get listening() {
      return listeners.length;
    },
  };
  return p satisfies MidiEngine;
}

function reloader() {
  const resumed: number[] = [];
  return { resumed, midi: new MidiReloader((tick) => resumed.push(tick)) };
}

describe('regenerating the MIDI', () => {
  it('resumes playback at the tick it had once the new MIDI is loaded', () => {
    const { resumed, midi } = reloader();
    const p = player(synth.PlayerState.Playing, 4800);
    midi.reload(p);
    expect([p.loads, resumed]).toEqual([1, []]);
    p.loaded();
    p.loaded();
    expect([resumed, p.listening]).toEqual([[4800], 0]);
  });

  it('resumes nothing when the player was not playing', () => {
    const { resumed, midi } = reloader();
    const p = player(synth.PlayerState.Paused, 4800);
    midi.reload(p);
    p.loaded();
    expect([p.loads, resumed, p.listening]).toEqual([1, [], 0]);
  });

  it('keeps one pending resume, at the first tick, when a second regeneration comes before the load', () => {
    const { resumed, midi } = reloader();
    const p = player(synth.PlayerState.Playing, 4800);
    midi.reload(p);
    midi.reload(p); // the player already stands stopped at 0
    p.loaded();
    expect([p.loads, resumed, p.listening]).toEqual([2, [4800], 0]);
  });

  it('drops the resume of a load that failed, so a later load does not restart playback at the old tick', () => {
    const { resumed, midi } = reloader();
    const p = player(synth.PlayerState.Playing, 4800);
    midi.reload(p);
    midi.cancel(); // the engine reported an error
    p.loaded();
    midi.reload(p);
    p.loaded();
    expect([resumed, p.listening, midi.waiting]).toEqual([[], 0, false]);
  });
});
