// View commands: which tracks show and how, the zoom, and the instrument panel. Each writes the
// view settings, which are stored at once, so a choice outlives the page.

import { frame } from '../services';
import { MAX_ZOOM, MIN_ZOOM, ui, type ViewSettings } from '../uiStore';
import type { Command } from './command';

const view = (): ViewSettings => ui().view;
const setView = (changes: Partial<ViewSettings>) => ui().setView(changes);

/**
 * One zoom step from `zoom`: to the nearest tenth (of two, the larger, as a number printed with
 * one decimal reads), then held within the bound on the side of the step. Rounding every step
 * keeps ten steps from 1 on exact tenths, and a stored zoom between tenths lands on one.
 */
export function zoomStep(zoom: number, up: boolean): number {
  const next = Number((zoom + (up ? 0.1 : -0.1)).toFixed(1));
  return up ? Math.min(MAX_ZOOM, next) : Math.max(MIN_ZOOM, next);
}

type Panel = Exclude<ViewSettings['instrument'], 'none'>;

/** Shows the panel in place of any other, or hides it when it already shows. */
function panelCommand(id: Command['id'], label: string, panel: Panel): Command {
  return {
    id,
    label,
    run: () => setView({ instrument: view().instrument === panel ? 'none' : panel }),
    checked: () => view().instrument === panel,
    available: () => frame.InstrumentPanel !== null,
  };
}

export function viewCommands(): Command[] {
  return [
    {
      id: 'view.multitrack',
      label: 'Multitrack View',
      run: () => setView({ multitrack: !view().multitrack }),
      checked: () => view().multitrack,
    },
    {
      id: 'view.vertical',
      label: 'Vertical Scrolling',
      run: () => setView({ layout: 'page' }),
      checked: () => view().layout === 'page',
    },
    {
      id: 'view.horizontal',
      label: 'Horizontal Scrolling',
      run: () => setView({ layout: 'horizontal' }),
      checked: () => view().layout === 'horizontal',
    },
    {
      id: 'view.standard',
      label: 'Standard Notation',
      run: () => setView({ standardNotation: !view().standardNotation }),
      checked: () => view().standardNotation,
    },
    { id: 'view.zoomIn', label: 'Zoom In', run: () => setView({ zoom: zoomStep(view().zoom, true) }) },
    { id: 'view.zoomOut', label: 'Zoom Out', run: () => setView({ zoom: zoomStep(view().zoom, false) }) },
    { id: 'view.letRing', label: 'Show Let Ring Notes', run: () => ui().say('Let ring notes are always shown.') },
    panelCommand('view.fretboard', 'Fretboard', 'fretboard'),
    panelCommand('view.keyboard', 'Keyboard', 'keyboard'),
    panelCommand('view.drums', 'Drum Map', 'drums'),
  ];
}
