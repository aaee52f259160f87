// The tool bar's group for the bar under the cursor: its signatures as short texts, and its
// repeat signs, endings, double bar line and marker as buttons pressed where the bar has them.

import { useEditor } from '../../document/editor';
import { Icon } from '../icons';
import { CommandButton } from './CommandButton';
import { cursorBar, endingNumbers, keyName, markerTip } from './shown';

export function BarTools() {
  const { score, cursor } = useEditor();
  const master = score.masterBars[cursor.bar];
  // the key follows the cursor's track; everything else belongs to the bar of all tracks
  const bar = cursorBar(score, cursor);
  if (!master || !bar) return null;
  const endings = endingNumbers(master.alternateEndings);
  return (
    <div class="group bar-group">
      <CommandButton
        id="bar.timeSig"
        className="text"
        label={`${master.timeSignatureNumerator}/${master.timeSignatureDenominator}`}
        title="Time signature"
      />
      <CommandButton id="bar.keySig" className="text" label={keyName(bar.keySignature, bar.keySignatureType)} title="Key signature" />
      <CommandButton id="bar.repeatOpen" label={<Icon name="repeatOpen" />} title="Repeat open" on={master.isRepeatStart} />
      <CommandButton
        id="bar.repeatClose"
        label={
          <>
            <Icon name="repeatClose" />
            {master.repeatCount > 0 && <small>×{master.repeatCount}</small>}
          </>
        }
        title="Repeat close"
        on={master.repeatCount > 0}
      />
      <CommandButton
        id="bar.altEndings"
        label={
          <>
            <Icon name="ending" />
            <small>{endings.length ? endings.join(',') : '1'}</small>
          </>
        }
        title="Alternate endings"
        on={endings.length > 0}
      />
      <CommandButton id="bar.doubleBar" label={<Icon name="doubleBar" />} title="Double bar" on={master.isDoubleBar} />
      <CommandButton id="marker.insert" label={<Icon name="marker" />} title={markerTip(master.section)} on={!!master.section} />
    </div>
  );
}
