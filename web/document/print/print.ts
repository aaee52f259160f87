// Printing: a second engine instance lays the score out in pages into an element kept off the
// screen; the print style sheet shows only that element. The desktop program prints the web view,
// a browser prints the page itself.

import * as alphaTab from '@coderline/alphatab';
import { ui } from '../../frame/uiStore';
import { invoke } from '../../shell/bridge';
import { removeCreditLines } from '../../views/score/host';
import { visibleTracks } from '../../views/score/renderPlan';
import { editor } from '../editor';
import { staffOf } from '../model';
import './print.css';

export interface PrintJob {
  api: alphaTab.AlphaTabApi;
  host: HTMLElement;
}

const PREPARING = 'Preparing the print…';

/** The last print's instance, kept off the screen until the next print replaces it. */
export let printJob: PrintJob | null = null;

/** Fresh settings: the engine's own colours, page layout at a fixed scale, no player. */
export function printSettings(score: alphaTab.model.Score, tracks: readonly number[], standardNotation: boolean): alphaTab.Settings {
  const s = new alphaTab.Settings();
  s.core.fontDirectory = '/font/';
  s.core.useWorkers = false;
  s.core.enableLazyLoading = false;
  s.player.playerMode = alphaTab.PlayerMode.Disabled;
  s.display.layoutMode = alphaTab.LayoutMode.Page;
  // a drum track reads poorly in tablature alone
  const notation = standardNotation || tracks.some((t) => staffOf(score, t).isPercussion);
  s.display.staveProfile = notation ? alphaTab.StaveProfile.ScoreTab : alphaTab.StaveProfile.Tab;
  s.display.scale = 0.8;
  s.display.stretchForce = 0.8;
  return s;
}

/** The page title while printing, which a PDF printer offers as the file name; null keeps it. */
export function printTitle(score: alphaTab.model.Score): string | null {
  if (!score.title) return null;
  return score.artist ? `${score.title} - ${score.artist}` : score.title;
}

/** Sends the drawn page to the printer: the program's print, or the browser's when that fails. */
async function sendToPrinter(score: alphaTab.model.Score): Promise<void> {
  const kept = document.title;
  const title = printTitle(score);
  if (title) document.title = title;
  try {
    await invoke('print_page').catch(() => window.print());
  } catch {
    // nothing to report: the user sees whether a print dialog came
  } finally {
    document.title = kept;
    // the print is done (or its dialog closed): the status line no longer waits for it
    if (ui().message === PREPARING) ui().say('');
  }
}

/** Starts a print of the tracks in view; returns at once, the print follows the drawing. */
export function printScore(): void {
  if (printJob) {
    printJob.api.destroy();
    printJob.host.remove();
  }
  const host = document.createElement('div');
  host.id = 'print-root';
  document.body.appendChild(host);

  const { score, cursor } = editor;
  const { view } = ui();
  const tracks = visibleTracks(score, cursor.track, view.multitrack);
  const api = new alphaTab.AlphaTabApi(host, printSettings(score, tracks, view.standardNotation));
  printJob = { api, host };
  ui().say(PREPARING);
  api.renderer.postRenderFinished.on(() => {
    // a print started meanwhile replaced this one, which then never prints
    if (printJob?.api !== api) return;
    // the layout is complete: one sweep is enough, nothing is drawn later
    removeCreditLines(host)();
    void sendToPrinter(score);
  });
  api.renderScore(score, tracks);
}
