// Regenerating the player's MIDI after edits. Loading a MIDI stops the player and puts it back to
// the start, so playback that was running resumes where it was once the new MIDI is in.

import { synth } from '@coderline/alphatab';

/** What the regeneration needs of the engine. */
export interface MidiEngine {
  readonly playerState: synth.PlayerState;
  readonly tickPosition: number;
  readonly midiLoaded: { on(listener: (e: unknown) => void): () => void };
  loadMidiForScore(): void;
}

export class MidiReloader {
  // At most one resume waits at a time; a newer regeneration takes over its tick.
  private pending: { tick: number; stop: () => void } | null = null;

  constructor(private readonly resume: (tick: number) => void) {}

  get waiting(): boolean {
    return this.pending !== null;
  }

  /** Regenerates the MIDI; playback that was running, or that waits to resume, resumes at its tick. */
  reload(engine: MidiEngine): void {
    const playing = engine.playerState === synth.PlayerState.Playing;
    const carried = this.pending;
    this.cancel();
    if (playing || carried) {
      const tick = playing || !carried ? engine.tickPosition : carried.tick;
      let registering = true;
      // the engine reports an already loaded MIDI to a new listener at once: that one is old
      const stop = engine.midiLoaded.on(() => {
        if (registering) return;
        this.cancel();
        this.resume(tick);
      });
      registering = false;
      this.pending = { tick, stop };
    }
    engine.loadMidiForScore();
  }

  /**
   * Forgets a waiting resume. Called on an engine error: a failed load never reports midiLoaded,
   * and a later successful load must not restart playback at a tick noted long before.
   */
  cancel(): void {
    this.pending?.stop();
    this.pending = null;
  }
}
