import { describe, expect, it } from 'vitest';
import type { RecentFile } from '../files/recent';
import { filterRecent, folderOf, noRowsText, recentTitle, usedAt } from './rows';

const entry = (path: string, time = 1): RecentFile => ({ path, name: path.split(/[\\/]/).pop()!, time });
const list = [entry('/home/ana/Music/riff.gp'), entry('C:\\Songs\\blues.gp5', 0), entry('/tmp/musicale.gp')];

describe('the recent files dialog', () => {
  it.each([
    ['', 3],
    ['MUSIC', 2],
    ['songs\\', 1],
    ['.gp5', 1],
    ['jazz', 0],
  ])('the filter %j shows %i rows', (filter, rows) => {
    expect(filterRecent(list, filter)).toHaveLength(rows);
  });

  it('keeps the trailing separator of the folder', () => {
    expect(list.map(folderOf)).toEqual(['/home/ana/Music/', 'C:\\Songs\\', '/tmp/']);
  });

  it('counts the whole list in its title and names an empty filter result', () => {
    expect(recentTitle(50)).toBe('Recent Files (50/50)');
    expect(noRowsText('')).toBe('No recent files.');
    expect(noRowsText('x')).toBe('No recent files match.');
    expect(usedAt(0)).toBe('');
  });
});
