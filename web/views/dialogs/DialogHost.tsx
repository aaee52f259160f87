// Shows the dialog whose id the interface store holds, and nothing while it holds none. Every id
// of the program is listed; an entry stays null until its dialog exists.

import type { ComponentType } from 'preact';
import { useLayoutEffect } from 'preact/hooks';
import { useEditor } from '../../document/editor';
import { RecentFilesDialog } from '../../document/recent/RecentFilesDialog';
import { type DialogId, useUi } from '../../frame/uiStore';
import { AudioTrackDialog } from '../../playback/AudioTrackDialog';
import { GuitarInputDialog } from '../../playback/GuitarInputDialog';
import { dropUndrawnDialog } from '../../frame/undrawn';
import { type DialogContext, dialogContext, type InlineDialogId, inlineDialog } from './inline';
import { NumberDialog } from './NumberDialog';
import { TextDialog } from './TextDialog';
import { AlternateEndingsDialog } from './AlternateEndingsDialog';
import { BarCheckDialog } from './BarCheckDialog';
import { barRangeDialog } from './BarRangeDialog';
import { KeySignatureDialog } from './KeySignatureDialog';
import { PasteBarsDialog } from './PasteBarsDialog';
import { ScalesDialog } from './ScalesDialog';
import { TimeSignatureDialog } from './TimeSignatureDialog';
import { AddTrackDialog } from './AddTrackDialog';
import { ScoreInfoDialog } from './ScoreInfoDialog';
import { TrackPropertiesDialog } from './TrackPropertiesDialog';
import { BendDialog, HarmonicsDialog } from './NoteEffectDialogs';
import { PreferencesDialog } from './PreferencesDialog';
import { ShortcutsDialog } from './ShortcutsDialog';
import { AboutDialog } from './AboutDialog';

type HostedDialog = ComponentType<{ at: DialogContext }>;

/** One of the host's own dialogs, built from its description at the current context. */
const inline =
  (id: InlineDialogId): HostedDialog =>
  ({ at }) => {
    const d = inlineDialog(id, at);
    return d.kind === 'number' ? <NumberDialog {...d} /> : <TextDialog {...d} />;
  };

export const dialogTable: Readonly<Record<DialogId, HostedDialog | null>> = {
  scoreInfo: ScoreInfoDialog,
  saveTemplate: inline('saveTemplate'),
  trackProps: TrackPropertiesDialog,
  addTrack: AddTrackDialog,
  copyBars: barRangeDialog('copy'),
  cutBars: barRangeDialog('cut'),
  clearBars: barRangeDialog('clear'),
  pasteBars: PasteBarsDialog,
  timeSig: TimeSignatureDialog,
  keySig: KeySignatureDialog,
  repeatClose: inline('repeatClose'),
  altEndings: AlternateEndingsDialog,
  marker: inline('marker'),
  text: inline('text'),
  chord: inline('chord'),
  tempo: inline('tempo'),
  transpose: inline('transpose'),
  barCheck: BarCheckDialog,
  shortcuts: ShortcutsDialog,
  about: AboutDialog,
  scales: ScalesDialog,
  preferences: PreferencesDialog,
  recent: RecentFilesDialog,
  harmonic: HarmonicsDialog,
  bend: BendDialog,
  audioTrack: AudioTrackDialog,
  guitarInput: GuitarInputDialog,
};

export function DialogHost() {
  const id = useUi((s) => s.dialog);
  const fileName = useUi((s) => s.fileName);
  useEditor();
  const Shown = id ? dialogTable[id] : null;
  // an id without a dialog would hold every key with nothing on screen to close
  useLayoutEffect(() => {
    if (id && !Shown) dropUndrawnDialog(id);
  }, [id, Shown]);
  if (!Shown) return null;
  // keyed by id: a new id is a new dialog with fresh values, also where two ids share a component
  return <Shown key={id} at={dialogContext(fileName)} />;
}
