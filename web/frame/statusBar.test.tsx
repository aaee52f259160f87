import type { VNode } from 'preact';
import { describe, expect, it } from 'vitest';
import type { Cursor } from '../document/cursor';
import { newScore, quickScore } from '../document/factories';
import { scoreOf } from '../document/testkit';
import { quarterText, StatusLine, type StatusProps } from './statusBar';

type Node = VNode<Record<string, unknown>>;
const kids = (n: Node): Node[] => [n.props.children].flat(Infinity).filter((c) => c !== null && c !== false && c !== undefined) as Node[];
const text = (n: Node | string | number): string =>
  typeof n === 'string' || typeof n === 'number' ? String(n) : kids(n).map(text).join('');

const line = (props: Partial<StatusProps>): Node[] =>
  kids(
    StatusLine({
      score: newScore(),
      cursor: { track: 0, bar: 0, beat: 0, string: 6 },
      dirty: false,
      fileName: 'Untitled',
      filePath: null,
      message: '',
      recording: false,
      playingBar: null,
      ...props,
    }) as Node,
  );

/** Each child of the status line as "class: text", with the title where there is one. */
function segments(props: Partial<StatusProps>): string[] {
  return line(props).map((n) => {
    const title = n.props.title ? ` [${n.props.title}]` : '';
    const dot = kids(n).find((k) => typeof k === 'object' && k.props.class === 'dirty');
    return `${n.props.class}: ${text(n)}${title}${dot ? ` (dot: ${dot.props.title})` : ''}`;
  });
}

/** The meter's filled width. */
function meter(props: Partial<StatusProps>): string {
  const fill = line(props).find((n) => String(n.props.class).startsWith('seg fill'))!;
  return (kids(kids(fill)[0])[0].props.style as { width: string }).width;
}

const at = (bar: number, beat = 0, string = 6, track = 0): Cursor => ({ track, bar, beat, string });

describe('status bar', () => {
  it('shows a new untitled score on a guitar track', () => {
    expect(segments({})).toEqual([
      'seg file: Untitled',
      'seg: Bar 1 / 4 · Beat 1 · String 1',
      'seg: Track 1',
      'seg fill empty: 0 / 4 [Empty bar (quarters)]',
      'message: ',
    ]);
  });

  it('marks unsaved changes and names the path, and shows the message', () => {
    expect(segments({ dirty: true, filePath: '/songs/a.gp', fileName: 'a.gp', message: 'Saved.' })).toEqual([
      'seg file: a.gp [/songs/a.gp] (dot: Unsaved changes)',
      'seg: Bar 1 / 4 · Beat 1 · String 1',
      'seg: Track 1',
      'seg fill empty: 0 / 4 [Empty bar (quarters)]',
      'message: Saved.',
    ]);
  });

  it.each([
    ['the title alone equal to the file name', 'Song', '', null],
    ['title and artist', 'Song', 'Band', 'Song - Band'],
    ['the artist alone', '', 'Band', 'Band'],
  ])('title segment with %s', (_, title, artist, shown) => {
    const score = newScore();
    score.title = title;
    score.artist = artist;
    const line = segments({ score, fileName: 'Song.gp' });
    expect(line[1]).toBe(shown === null ? 'seg: Bar 1 / 4 · Beat 1 · String 1' : `seg: ${shown}`);
  });

  it.each([
    ['named "Track 2" at index 1', 1, 'Track 2', 'Track 2'],
    ['named "Track 2" at index 0', 0, 'Track 2', 'Track 1 · Track 2'],
    ['without a name', 0, '', 'Track 1'],
  ])('track segment for a track %s', (_, index, name, shown) => {
    const score = quickScore('band');
    score.tracks[index].name = name;
    expect(segments({ score, cursor: at(0, 0, 1, index) })).toContain(`seg: ${shown}`);
  });

  it.each([
    ['the highest string', 6, 'String 1'],
    ['the lowest string', 1, 'String 6'],
  ])('counts strings from the top: %s', (_, string, shown) => {
    expect(segments({ cursor: at(0, 0, string) })[1]).toBe(`seg: Bar 1 / 4 · Beat 1 · ${shown}`);
  });

  it('names drum lines as they are counted', () => {
    const score = quickScore('band');
    const drums = score.tracks.findIndex((t) => t.staves[0].isPercussion);
    expect(segments({ score, cursor: at(0, 0, 3, drums) })[1]).toMatch(/ · Line 3$/);
  });

  it.each([
    ['a dotted half', ['2.'], 'short', '3 / 4 [Bar too short (quarters)]', '75%'],
    ['five quarters', ['4', '4', '4', '4', '4'], 'over', '5 / 4 [Bar too long (quarters)]', '100%'],
    ['three triplet eighths and three quarters', ['8t', '8t', '8t', '4', '4', '4'], 'full', '4 / 4 [Bar complete (quarters)]', '100%'],
    ['one triplet eighth', ['8t'], 'short', '0.33 / 4 [Bar too short (quarters)]', `${(320 / 3840) * 100}%`],
    ['a quarter and an empty beat', ['4', '_'], 'short', '1 / 4 [Bar too short (quarters)]', '25%'],
  ])('fill of a 4/4 bar holding %s', (_, beats, state, shown, width) => {
    const score = scoreOf([beats]);
    expect(segments({ score, cursor: at(0) })).toContain(`seg fill ${state}: ${shown}`);
    expect(meter({ score, cursor: at(0) })).toBe(width);
  });

  it.each([
    ['the played bar', 4, 'Bar 5'],
    ['the cursor bar before the player reported one', null, 'Bar 3'],
  ])('shows the recording with %s', (_, playingBar, bar) => {
    expect(segments({ recording: true, playingBar, cursor: at(2) })).toContain(`seg rec: ● REC · ${bar}`);
  });

  it.each([
    [3840, '4'],
    [1440, '1.5'],
    [1280, '1.33'],
    [320, '0.33'],
    [0, '0'],
  ])('writes %i ticks as %s quarters', (ticks, shown) => {
    expect(quarterText(ticks)).toBe(shown);
  });
});
