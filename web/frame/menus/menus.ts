// The menu bar's menus: every command but the plain cursor moves has a place in one, in the order
// a user looks for it. "-" stands for a separator.

export interface Menu {
  title: string;
  items: readonly string[];
}

export const menus: readonly Menu[] = Object.freeze([
  {
    title: 'File',
    items: [
      'file.new', 'file.newFromTemplate', 'file.open', 'file.recent', 'file.save', 'file.saveAs', 'file.saveTemplate',
      '-', 'file.scoreInfo',
      '-', 'file.importMidi', 'file.exportMidi',
      '-', 'file.print',
    ],
  },
  {
    title: 'Edit',
    items: [
      'edit.undo', 'edit.redo',
      '-', 'edit.cut', 'edit.copy', 'edit.paste', 'edit.deleteSelection', 'edit.selectAll',
      '-', 'bar.cut', 'bar.copy', 'bar.paste',
    ],
  },
  {
    title: 'Track',
    items: ['track.first', 'track.prev', 'track.next', 'track.last', '-', 'track.properties', 'track.add', 'track.delete'],
  },
  {
    title: 'Bar',
    items: [
      'bar.first', 'bar.prev', 'bar.next', 'bar.last', 'nav.barEnd', 'nav.trackEnd',
      '-', 'bar.insert', 'bar.delete', 'bar.cut', 'bar.copy', 'bar.paste', 'bar.clear',
      '-', 'bar.keySig', 'bar.timeSig', 'bar.tempo',
      '-', 'bar.repeatOpen', 'bar.altEndings', 'bar.repeatClose', 'bar.doubleBar',
    ],
  },
  {
    title: 'Note',
    items: [
      'note.insertBeat', 'note.deleteBeat', 'note.deleteNote', 'note.backspace', 'note.copyBeatToEnd',
      '-', 'note.tieBeat', 'note.tieNote', 'note.rest',
      '-', 'note.durShorter', 'note.durLonger', 'note.dot', 'note.triplet',
      '-', 'note.chord', 'note.text', 'note.mixTable',
      '-', 'fx.brushDown', 'fx.brushUp', 'fx.pickDown', 'fx.pickUp',
      '-', 'note.semitoneUp', 'note.semitoneDown', 'note.stringUp', 'note.stringDown',
    ],
  },
  {
    title: 'Effects',
    items: [
      'fx.dead', 'fx.grace', 'fx.ghost', 'fx.accent', 'fx.letRing', 'fx.harmonic', 'fx.harmonicDialog',
      '-', 'fx.hammer', 'fx.bend', 'fx.bendDialog', 'fx.slide', 'fx.legatoSlide', 'fx.vibrato', 'fx.wideVibrato',
      '-', 'fx.palmMute', 'fx.staccato', 'fx.tapping', 'fx.slap', 'fx.pop', 'fx.fadeIn',
    ],
  },
  { title: 'Markers', items: ['marker.insert', 'marker.prev', 'marker.next'] },
  {
    title: 'Sound',
    items: [
      'sound.playStop',
      '-', 'sound.modeCursor', 'sound.modeStart', 'sound.modeBar',
      '-', 'sound.loop', 'sound.metronome', 'sound.countIn', 'sound.speedTrainer',
      '-', 'sound.outSystem', 'sound.outBuiltin',
      '-', 'sound.audioTrack', 'sound.playRecording',
      '-', 'sound.guitarInput', 'sound.recordGuitar',
      '-', 'sound.playEdited',
    ],
  },
  {
    title: 'View',
    items: [
      'view.multitrack', 'view.vertical', 'view.horizontal',
      '-', 'view.standard',
      '-', 'view.fretboard', 'view.keyboard', 'view.drums',
      '-', 'view.zoomIn', 'view.zoomOut',
    ],
  },
  { title: 'Tools', items: ['tools.scales', 'tools.transpose', 'tools.barCheck'] },
  { title: 'Options', items: ['options.preferences'] },
  { title: 'Help', items: ['help.shortcuts', 'help.about'] },
]);
