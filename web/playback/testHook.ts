// Browser tests watch playback without listening to the speakers: a page opened with "e2e" in its
// query puts the engine handle and the playing-beats store on `window.__quillmere_test`,
// with the speed control, which has no key of its own.

import { playingBeatsStore } from '../frame/playingBeats';
import { playerApi, setSpeed } from './player';

const testFlag = /[?&]e2e(?![A-Za-z0-9_])/;

export function exposePlaybackForTests(search: string = typeof location === 'undefined' ? '' : location.search): void {
  if (!testFlag.test(search) || typeof window === 'undefined') return;
  const w = window as unknown as { __quillmere_test?: Record<string, unknown> };
  w.__quillmere_test = { ...w.__quillmere_test, playerApi, playingBeatsStore, setSpeed };
}
