// What the file flows ask of the playback side about the backing recording. Until playback
// holds one, no recording is ever held: a written score carries none, and an adopted score's
// recording is not kept.
import type { model } from '@coderline/alphatab';

/** Puts the held recording into the score before it is written; with none held, removes the score's. */
export function attachBackingTrack(score: model.Score): void {
  score.backingTrack = undefined;
}

/** Makes the score's recording the held one, before the score becomes the document. */
export function adoptBackingTrack(_score: model.Score): void {}
