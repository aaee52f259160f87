// What the recent-files dialog lists: the entries whose path holds the filter text, any case,
// and how one entry's folder and time are shown.

import { MAX_RECENT, type RecentFile } from '../files/recent';

export function filterRecent(list: readonly RecentFile[], filter: string): RecentFile[] {
  const wanted = filter.toLowerCase();
  return list.filter((entry) => entry.path.toLowerCase().includes(wanted));
}

/** The path without the name, so its trailing separator stays ("C:\Songs\" of "C:\Songs\riff.gp"). */
export const folderOf = (entry: RecentFile): string => entry.path.slice(0, Math.max(0, entry.path.length - entry.name.length));

/** Date and time in the user's format; nothing for an entry stored as a bare path. */
export const usedAt = (time: number): string => (time ? new Date(time).toLocaleString() : '');

export const recentTitle = (count: number): string => `Recent Files (${count}/${MAX_RECENT})`;

export const noRowsText = (filter: string): string => `No recent files${filter ? ' match' : ''}.`;
