// Browser tests watch playback without listening to the speakers: a page opened with "e2e" in its
// query puts the engine handle and the playing-beats store on `window.__quillmere_test`,
// with the speed control, which has no key of its own, and the backing recording's operations.

import { exposeOnTestPage } from '../document/files/testHook';
import { playingBeatsStore } from '../frame/playingBeats';
import * as backing from './backing';
import { playerApi, setSpeed } from './player';

export function exposePlaybackForTests(search?: string): void {
  exposeOnTestPage({ playerApi, playingBeatsStore, setSpeed, backing }, search);
}
