import { describe, expect, it } from 'vitest';
import { loadScoreBytes } from '../engine';
import { exportGp7, openScoreBytes } from '../io/formats';
import { corpusBytes, hasCorpus, noCorpusMessage } from '../testkit';
import { adoptBackingTrack, attachBackingTrack } from './backing';

describe.skipIf(!hasCorpus)('the backing recording before playback takes it over', () => {
  if (!hasCorpus) console.warn(noCorpusMessage);

  it('stays in a written score as it was opened', () => {
    const score = openScoreBytes('song.gp', corpusBytes('audio/syncpoints-testfile.gp'));
    const audio = score.backingTrack!.rawAudioFile!;
    adoptBackingTrack(score);
    attachBackingTrack(score);
    const back = loadScoreBytes(exportGp7(score));
    expect(Buffer.compare(back.backingTrack!.rawAudioFile!, audio)).toBe(0);
  });
});
