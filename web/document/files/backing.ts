// What the file flows ask of the playback side about the backing recording. Playback registers
// its own hooks with `provideBackingTrack`. Until it does, nothing is held on its behalf, so a
// score keeps the recording it was opened with: writing it must never drop the user's audio.
import type { model } from '@coderline/alphatab';

export interface BackingTrackHooks {
  /** Puts the held recording into the score before it is written; with none held, removes the score's. */
  attachBackingTrack(score: model.Score): void;
  /** Makes the score's recording the held one, before the score becomes the document. */
  adoptBackingTrack(score: model.Score): void;
}

const hooks: BackingTrackHooks = {
  attachBackingTrack: () => {},
  adoptBackingTrack: () => {},
};

/** Registers the playback side's hooks; a later registration replaces an earlier one. */
export function provideBackingTrack(part: Partial<BackingTrackHooks>): void {
  Object.assign(hooks, part);
}

export const attachBackingTrack = (score: model.Score): void => hooks.attachBackingTrack(score);

export const adoptBackingTrack = (score: model.Score): void => hooks.adoptBackingTrack(score);
