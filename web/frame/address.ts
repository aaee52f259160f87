// The page address, read once when the front end loads: the page mode and the theme parameters.

/** `demo`, `preview` or `showcase` right after "?" or "&", not followed by a word character. */
const pageModeFlag = /[?&](?:demo|preview|showcase)(?![A-Za-z0-9_])/;

/** Whether a query text carries a page-mode flag (which hides the start screen and the recovery timer). */
export function hasPageModeFlag(search: string | null): boolean {
  return search !== null && pageModeFlag.test(search);
}

export interface PageAddress {
  /** The query text with its "?", or null when the page has no address. */
  search: string | null;
  pageModeFlag: boolean;
  /** `preview`'s value (a theme id); null when absent. */
  preview: string | null;
  showcase: boolean;
  /** `theme`'s value; "" counts as present, null when absent. */
  theme: string | null;
  tint: string | null;
}

export function readAddress(search: string | null): PageAddress {
  const params = new URLSearchParams(search ?? '');
  return {
    search,
    pageModeFlag: hasPageModeFlag(search),
    preview: params.get('preview'),
    showcase: params.has('showcase'),
    theme: params.get('theme'),
    tint: params.get('tint'),
  };
}

function currentSearch(): string | null {
  try {
    return typeof location === 'undefined' ? null : location.search;
  } catch {
    return null;
  }
}

/** This page's address, fixed for the life of the page. */
export const pageAddress: PageAddress = readAddress(currentSearch());

export type PageMode =
  | { kind: 'preview'; id: string; tint: string | null }
  | { kind: 'showcase' }
  | { kind: 'app' };

/** A non-empty `preview` wins over `showcase`; without either, the editor. */
export function choosePageMode(address: PageAddress): PageMode {
  if (address.preview) return { kind: 'preview', id: address.preview, tint: address.tint };
  if (address.showcase) return { kind: 'showcase' };
  return { kind: 'app' };
}
