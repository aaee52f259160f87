// The text of the GP7 writer's XML, written in one pass. The engine's own writer pushes every
// character of every attribute value onto one array and joins it at the end: on a long score that,
// and the garbage it leaves, is most of a save. This writes the same text, character for character,
// for the unindented form the GP7 writer asks for.

/** A node of the engine's XML tree, as far as it is written. */
export interface XmlNodeLike {
  nodeType: number;
  localName: string | null;
  value: string | null;
  attributes: Map<string, unknown>;
  childNodes: XmlNodeLike[];
  firstElement: XmlNodeLike | null;
}

/** The engine's XML writer, as far as it is replaced here. */
export interface XmlWriterLike {
  write(xml: XmlNodeLike, indention: string, xmlHeader: boolean): string;
}

const ELEMENT = 1;
const TEXT = 2;
const CDATA = 3;
const DOCUMENT = 4;
const DOCUMENT_TYPE = 5;
const COMMENT = 6;
/** A node of this program's own: elements already written, as their text. */
export const WRITTEN = 100;

/**
 * Elements written as they were made, so that their nodes need not be kept. Each element's text is
 * a string made of many pieces; they are joined into one a few dozen at a time (`recent` into
 * `parts`), so that the final text is not one long join at the end.
 */
export interface WrittenNodes extends XmlNodeLike {
  parts: string[];
  recent: string[];
}

const JOIN_EVERY = 64;

const written = (parts: string[]): WrittenNodes => ({
  nodeType: WRITTEN,
  localName: null,
  value: null,
  attributes: new Map(),
  childNodes: [],
  firstElement: null,
  parts,
  recent: [],
});

// beside other elements, only elements and comments are written
const isWritten = (child: XmlNodeLike) => child.nodeType === ELEMENT || child.nodeType === COMMENT || child.nodeType === WRITTEN;

const entities: Record<string, string> = { '<': '&lt;', '>': '&gt;', '&': '&amp;', "'": '&apos;', '"': '&quot;' };
const special = /[<>&'"]/g;
const hasSpecial = /[<>&'"]/;

function attributeText(value: unknown): string {
  if (typeof value === 'string') return hasSpecial.test(value) ? value.replace(special, (c) => entities[c]) : value;
  // the engine's writer walks anything else by its length and characters, as it would a string
  const v = value as { length?: unknown; charAt?: (i: number) => string } | null | undefined;
  let out = '';
  for (let i = 0; i < (v!.length as number); i++) {
    const c = v!.charAt!(i);
    out += entities[c] ?? c;
  }
  return out;
}

function nodeText(xml: XmlNodeLike): string {
  switch (xml.nodeType) {
    case ELEMENT: {
      let out = `<${xml.localName}`;
      for (const [name, value] of xml.attributes) out += ` ${name}="${attributeText(value)}"`;
      const children = xml.childNodes;
      if (children.length === 0) return `${out}/>`;
      out += '>';
      if (children.length === 1 && !xml.firstElement) out += nodeText(children[0]);
      else for (const child of children) if (isWritten(child)) out += nodeText(child);
      return `${out}</${xml.localName}>`;
    }
    case TEXT:
      return xml.value ? xml.value : '';
    case CDATA:
      return xml.value !== null ? `<![CDATA[${xml.value}]]>` : '';
    case DOCUMENT: {
      let out = '';
      for (const child of xml.childNodes) out += nodeText(child);
      return out;
    }
    case DOCUMENT_TYPE:
      return `<!DOCTYPE ${xml.value}>`;
    case COMMENT:
      return `<!-- ${xml.value} -->`;
    case WRITTEN: {
      const { parts, recent } = xml as WrittenNodes;
      return parts.join('') + recent.join('');
    }
    default:
      return '';
  }
}

/**
 * Writes the elements and comments of `parent` now and keeps only their text, in a node of its
 * own that stays first: elements added afterwards are written after it, as the engine would.
 */
export function writeChildrenNow(parent: XmlNodeLike): void {
  if (!parent.firstElement) return; // no element: a lone text is written as it is
  const children = parent.childNodes;
  const first = children[0] as WrittenNodes | undefined;
  const done = first?.nodeType === WRITTEN ? first : written([]);
  if (children.length === 1 && first === done) return;
  for (const child of children) {
    if (child === done || !isWritten(child)) continue;
    done.recent.push(nodeText(child));
    if (done.recent.length >= JOIN_EVERY) {
      done.parts.push(done.recent.join(''));
      done.recent = [];
    }
  }
  parent.childNodes = [done];
}

/** The node as the engine's writer writes it without indention. */
export function xmlText(xml: XmlNodeLike, xmlHeader: boolean): string {
  const body = nodeText(xml);
  return (xml.nodeType === DOCUMENT && xmlHeader ? `<?xml version="1.0" encoding="utf-8"?>${body}` : body).trimEnd();
}

/** Makes the writer class write unindented XML in one pass; indented XML stays the engine's. */
export function useFastXmlWriter(writer: XmlWriterLike): void {
  const original = writer.write;
  writer.write = function (xml: XmlNodeLike, indention: string, xmlHeader: boolean): string {
    return indention === '' ? xmlText(xml, xmlHeader) : original.call(this, xml, indention, xmlHeader);
  };
}

