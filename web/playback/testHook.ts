// Browser and desktop tests watch playback and guitar input without speakers or a guitar: a page
// opened with "e2e" in its query puts the engine handle and the playing-beats store on
// `window.__quillmere_test`, with the speed control, which has no key of its own, the backing
// recording's operations, the guitar input with the note placement, the takes and the
// calibration, the detection check, and the shell the MIDI route sends through.

import { exposeOnTestPage } from '../document/files/testHook';
import { playingBeatsStore } from '../frame/playingBeats';
import { Channel } from '../shell/bridge';
import * as backing from './backing';
import * as calibration from './calibration';
import * as detectionCheck from './detectionCheck';
import * as guitar from './guitarInput';
import { routeShell } from './midiRoute';
import * as placement from './placement';
import * as take from './take';
import { playerApi, setSpeed } from './player';

/** A WAV file session whose events reach the guitar input's receiver as a live session's do. */
async function startInputFile(path: string, channel = 0): Promise<void> {
  const events = new Channel<guitar.InputEvent>();
  events.onmessage = (message) => guitar.handleInputEvent(message);
  await guitar.invokeInput('input_start_file', { path, channel, settings: guitar.inputSettings(), onEvent: events });
}

export function exposePlaybackForTests(search?: string): void {
  exposeOnTestPage({ playerApi, playingBeatsStore, setSpeed, backing, guitar: { ...guitar, startInputFile }, placement, take, calibration, detectionCheck, routeShell }, search);
}
