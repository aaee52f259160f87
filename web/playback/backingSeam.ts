// Whether a backing recording plays in place of the score's own sound. The backing track
// registers its answer here, which keeps the player free of an import of the backing track (which
// drives the player); until it registers there is no recording, so the answer is no.

const backing = { audioTrackEnabled: (): boolean => false };

export const audioTrackEnabled = (): boolean => backing.audioTrackEnabled();

/** Registers the backing track's answer; a later registration replaces it. */
export function provideAudioTrackEnabled(answer: () => boolean): void {
  backing.audioTrackEnabled = answer;
}
