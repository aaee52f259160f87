// Lists the bars whose content is shorter or longer than their time signature; a click on one
// puts the cursor there. It follows every change of the score while it is open.

import type { model } from '@coderline/alphatab';
import { editor, useEditor } from '../../document/editor';
import { barFillState } from '../../document/model';
import { ui } from '../../frame/uiStore';
import { Dialog } from './Dialog';

export interface BarFinding {
  track: number;
  bar: number;
  over: boolean;
}

/** Shown at most; the rest are left out. */
export const maxFindings = 300;

export function barFindings(score: model.Score): BarFinding[] {
  const found: BarFinding[] = [];
  score.tracks.forEach((track, t) => {
    track.staves[0]?.bars.forEach((bar, b) => {
      const state = barFillState(bar);
      if (state === 'short' || state === 'over') found.push({ track: t, bar: b, over: state === 'over' });
    });
  });
  return found;
}

/** The findings the dialog lists: the first ones, in track and bar order. */
export const listedFindings = (score: model.Score): BarFinding[] => barFindings(score).slice(0, maxFindings);

export const findingText = (score: model.Score, f: BarFinding): string =>
  `Track ${f.track + 1} (${score.tracks[f.track].name}), bar ${f.bar + 1}: ${f.over ? 'too long' : 'too short'}`;

function goTo(f: BarFinding): void {
  editor.setCursor({ ...editor.cursor, track: f.track, bar: f.bar, beat: 0 });
  ui().openDialog(null);
}

export function BarCheckDialog() {
  const { score } = useEditor();
  const findings = listedFindings(score);
  return (
    <Dialog title="Check Bar Duration">
      {findings.length === 0 ? (
        <p>All bars match their time signature.</p>
      ) : (
        <div class="list">
          {findings.map((f) => (
            <button key={`${f.track}:${f.bar}`} type="button" class="list-item" onClick={() => goTo(f)}>
              {findingText(score, f)}
            </button>
          ))}
        </div>
      )}
    </Dialog>
  );
}
