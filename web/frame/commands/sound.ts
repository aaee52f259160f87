// Sound commands: playing and pausing, the play modes, the switches, the sound output, the backing
// recording, guitar takes and the bar trainer. They choose what to call and with what; the
// playback layer does the work.

import { audioTrackEnabled } from '../../playback/backingSeam';
import { selectOutput } from '../../playback/midiRoute';
import { playStop, setCountIn, setLoop, setMetronome } from '../../playback/player';
import { isRecording } from '../../views/playbackSeam';
import { frame } from '../services';
import { type PlayerFlags, ui } from '../uiStore';
import { type Command, openDialogCommand } from './command';

const player = (): PlayerFlags => ui().player;
const setMode = (mode: PlayerFlags['mode']) => () => ui().setPlayer({ mode });

/** Loops the cursor's bar; while playing, the same press pauses, and the next one starts the loop. */
function speedTrainer(): void {
  ui().setPlayer({ mode: 'bar' });
  setLoop(true);
  playStop();
}

/** Switches between the recording and the synthesizer; without a recording, asks for one. */
function playRecording(): void {
  const backing = frame.backingTrack;
  if (!backing) return;
  if (backing.audioBytes() == null) ui().openDialog('audioTrack');
  else backing.enableAudioTrack(!audioTrackEnabled());
}

export function soundCommands(): Command[] {
  return [
    { id: 'sound.playStop', label: 'Play / Stop', run: playStop },
    { id: 'sound.modeCursor', label: 'Play from the Current Position', run: setMode('cursor'), checked: () => player().mode === 'cursor' },
    { id: 'sound.modeStart', label: 'Play from the Beginning', run: setMode('start'), checked: () => player().mode === 'start' },
    { id: 'sound.modeBar', label: 'Play the Current Bar', run: setMode('bar'), checked: () => player().mode === 'bar' },
    { id: 'sound.loop', label: 'Play Looped', run: () => setLoop(!player().looping), checked: () => player().looping },
    { id: 'sound.metronome', label: 'Metronome', run: () => setMetronome(!player().metronome), checked: () => player().metronome },
    { id: 'sound.countIn', label: 'Count Down', run: () => setCountIn(!player().countIn), checked: () => player().countIn },
    {
      id: 'sound.outSystem',
      label: 'Output: System MIDI Synthesizer',
      run: () => void selectOutput('system'),
      checked: () => player().output === 'system',
    },
    {
      id: 'sound.outBuiltin',
      label: 'Output: Built-in Synthesizer (SoundFont)',
      run: () => void selectOutput('builtin'),
      checked: () => player().output === 'builtin',
    },
    { id: 'sound.audioTrack', label: 'Audio Track…', run: openDialogCommand('audioTrack'), once: true },
    {
      id: 'sound.playRecording',
      label: 'Play the Recording',
      run: playRecording,
      checked: audioTrackEnabled,
      available: () => frame.backingTrack !== null,
    },
    { id: 'sound.guitarInput', label: 'Guitar Input…', run: openDialogCommand('guitarInput'), once: true },
    {
      id: 'sound.recordGuitar',
      label: 'Record from Guitar',
      run: () => frame.toggleRecording?.(),
      checked: isRecording,
      available: () => frame.toggleRecording !== null,
    },
    {
      id: 'sound.playEdited',
      label: 'Playback during Editing',
      run: () => ui().setPlayer({ playEdited: !player().playEdited }),
      checked: () => player().playEdited,
    },
    { id: 'sound.speedTrainer', label: 'Loop Current Bar (Trainer)', run: speedTrainer },
  ];
}
