// A system drawn again changes the page only where its drawing changed.
//
// The engine draws each system as one SVG text and the page replaces the system's whole drawing
// with it: after a typed fret, hundreds of elements parsed, styled, laid out and painted again,
// and as many old ones left for the collector. Typing fast made garbage faster than it was
// collected. Here the new text is cut into its top-level elements; those whose text is unchanged
// keep their element, and only the others are parsed and put in their place, in the same order.

import type * as alphaTab from '@coderline/alphatab';

const SVG_NS = 'http://www.w3.org/2000/svg';

interface Drawing extends SVGSVGElement {
  /** The text of each top-level element, and the element, as last drawn. */
  __parts?: string[];
  __nodes?: Element[];
  /** The opening tag without its size. */
  __open?: string;
}
interface Placeholder extends HTMLElement {
  resultState?: number;
  renderedResultId?: string;
  renderedResult?: Element[];
}
interface RenderResult {
  id: string;
  renderResult: unknown;
}
interface UiFacade {
  _resultIdToElementLookup: Map<string, Placeholder>;
  beginUpdateRenderResults(result: RenderResult): void;
  __patches?: true;
}

// a tag, its attribute values quoted either way
const tagPattern = /<(\/?)([A-Za-z][\w:-]*)((?:"[^"]*"|'[^']*'|[^'">])*)>/g;
const sizePattern = / (width|height)="[^"]*"/g;

/** The engine's SVG text cut into its opening tag and its top-level elements; null for any other form. */
export function splitSvg(body: string): { open: string; parts: string[] } | null {
  const tag = new RegExp(tagPattern);
  const first = tag.exec(body);
  if (!first || first.index !== 0 || first[1] || first[2] !== 'svg' || first[3].endsWith('/')) return null;
  const parts: string[] = [];
  let depth = 0;
  let start = 0;
  let last = tag.lastIndex;
  for (let m = tag.exec(body); m; m = tag.exec(body)) {
    if (depth === 0) {
      // between top-level elements only white space
      if (body.slice(last, m.index).trim() !== '') return null;
      if (m[1]) return m[2] === 'svg' && body.slice(tag.lastIndex).trim() === '' ? { open: first[0], parts } : null;
      start = m.index;
    }
    if (m[1]) depth--;
    else if (!m[3].endsWith('/')) depth++;
    if (depth === 0) {
      parts.push(body.slice(start, tag.lastIndex));
      last = tag.lastIndex;
    }
  }
  return null;
}

const sizeOf = (open: string) => {
  const size: Record<string, string> = {};
  for (const [, name, value] of open.matchAll(/ (width|height)="([^"]*)"/g)) size[name] = value;
  return size;
};

/** Remembers what a placeholder's drawing was made from, when it is one the page can patch. */
function note(placeholder: Placeholder, body: string): void {
  const svg = placeholder.firstElementChild as Drawing | null;
  if (!svg || placeholder.childElementCount !== 1) return;
  const split = splitSvg(body);
  if (!split || svg.childElementCount !== split.parts.length) return;
  svg.__parts = split.parts;
  svg.__nodes = Array.from(svg.children);
  svg.__open = split.open.replace(sizePattern, '');
}

/** Turns the placeholder's drawing into `body`'s, keeping unchanged elements; false where it cannot. */
export function patchDrawing(placeholder: Placeholder, body: string): boolean {
  const svg = placeholder.firstElementChild as Drawing | null;
  if (!svg || placeholder.childElementCount !== 1 || !svg.__parts || !svg.__nodes) return false;
  const split = splitSvg(body);
  if (!split || split.open.replace(sizePattern, '') !== svg.__open) return false;
  // the elements still shown, by their text
  const kept = new Map<string, Element[]>();
  svg.__parts.forEach((part, i) => {
    const node = svg.__nodes![i];
    if (node.parentNode !== svg) return; // taken out since
    const same = kept.get(part);
    if (same) same.push(node);
    else kept.set(part, [node]);
  });
  const nodes: (Element | null)[] = split.parts.map((part) => kept.get(part)?.shift() ?? null);
  const fresh = split.parts.filter((_, i) => nodes[i] === null);
  // a drawing mostly changed (its bars spaced anew) is cheaper replaced whole
  if (2 * fresh.length > split.parts.length) return false;
  let made: Element[] = [];
  if (fresh.length > 0) {
    const scratch = svg.ownerDocument.createElementNS(SVG_NS, 'svg');
    scratch.innerHTML = fresh.join('');
    made = Array.from(scratch.children);
    if (made.length !== fresh.length) return false;
  }
  let k = 0;
  const next = nodes.map((node) => node ?? made[k++]);
  // out goes whatever the new drawing does not hold, white space included
  const wanted = new Set<Node>(next);
  for (let child = svg.firstChild; child; ) {
    const after = child.nextSibling;
    if (!wanted.has(child)) svg.removeChild(child);
    child = after;
  }
  // what goes in between two kept elements goes in at once
  let at = svg.firstChild;
  let run: DocumentFragment | null = null;
  for (const node of next) {
    if (node === at) {
      if (run) svg.insertBefore(run, at);
      run = null;
      at = at.nextSibling;
    } else (run ??= svg.ownerDocument.createDocumentFragment()).append(node);
  }
  if (run) svg.insertBefore(run, at);
  for (const [name, value] of Object.entries(sizeOf(split.open))) if (svg.getAttribute(name) !== value) svg.setAttribute(name, value);
  svg.__parts = split.parts;
  svg.__nodes = next;
  return true;
}

/** The page patches a system's drawing instead of replacing it whole. */
export function patchRedrawnSystems(api: alphaTab.AlphaTabApi): void {
  const facade = (api as unknown as { uiFacade?: object }).uiFacade;
  const proto = facade ? (Object.getPrototypeOf(facade) as UiFacade) : null;
  if (!proto?.beginUpdateRenderResults || proto.__patches) return;
  proto.__patches = true;
  const update = proto.beginUpdateRenderResults;
  proto.beginUpdateRenderResults = function (this: UiFacade, result) {
    const placeholder = this._resultIdToElementLookup.get(result.id);
    const body = result.renderResult;
    if (!placeholder || typeof body !== 'string') {
      update.call(this, result);
      return;
    }
    if (patchDrawing(placeholder, body)) {
      placeholder.resultState = 2;
      placeholder.renderedResultId = result.id;
      placeholder.renderedResult = Array.from(placeholder.children);
      return;
    }
    update.call(this, result);
    note(placeholder, body);
  };
}
