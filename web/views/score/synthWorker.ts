// The synthesizer's worker: the engine's own, which also takes the player's MIDI packed into
// numbers (midiPost.ts) and hands it on unpacked, as the engine's own message would carry it.

import '@coderline/alphatab';
import { LOAD_MIDI_CMD, type PostedMidi, unpackMidi } from './midiPost';

const scope = globalThis as unknown as EventTarget;
scope.addEventListener('message', (e) => {
  const data = (e as MessageEvent).data as PostedMidi | undefined;
  if (data?.cmd !== LOAD_MIDI_CMD) return;
  scope.dispatchEvent(new MessageEvent('message', { data: { cmd: 'alphaSynth.loadMidi', midi: unpackMidi(data) } }));
});
