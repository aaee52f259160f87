// Track commands: moving between tracks, their dialogs, and deleting one after a question.

import { editor } from '../../document/editor';
import { diagLog } from '../../document/io/diagLog';
import { deleteTrack } from '../../document/ops/tracks';
import { ui } from '../uiStore';
import { boxes } from './boxes';
import { type Command, openDialogCommand, unlessRecording } from './command';

let asking = false;

/**
 * Asks before deleting the cursor's track. The answer comes later: if by then another score is
 * open or the cursor stands on another track, the track the question named is no longer the one
 * that would go, so nothing is deleted.
 */
function deleteTrackCommand(): void {
  const { score, cursor } = editor;
  if (score.tracks.length <= 1) {
    ui().say('A score needs at least one track.');
    return;
  }
  if (asking) return;
  const index = cursor.track;
  const track = score.tracks[index];
  asking = true;
  boxes
    .confirmBox(`Delete track "${track.name}"?`, 'Delete')
    .then((confirmed) => {
      const same = editor.score === score && editor.cursor.track === index && score.tracks[index] === track;
      if (confirmed && same) editor.run(deleteTrack);
    })
    .catch((error) => diagLog('command', `the delete-track question failed: ${String(error)}`))
    .finally(() => {
      asking = false;
    });
}

export function trackCommands(): Command[] {
  return [
    { id: 'track.first', label: 'First Track', run: () => editor.gotoTrack(0) },
    { id: 'track.prev', label: 'Previous Track', run: () => editor.gotoTrack(editor.cursor.track - 1) },
    { id: 'track.next', label: 'Next Track', run: () => editor.gotoTrack(editor.cursor.track + 1) },
    { id: 'track.last', label: 'Last Track', run: () => editor.gotoTrack(editor.score.tracks.length - 1) },
    { id: 'track.properties', label: 'Track Properties…', run: openDialogCommand('trackProps'), once: true },
    { id: 'track.add', label: 'Add Track…', run: openDialogCommand('addTrack'), once: true },
    { id: 'track.delete', label: 'Delete Track', run: unlessRecording(deleteTrackCommand), once: true },
  ];
}
