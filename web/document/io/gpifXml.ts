// The GP7 writer's XML, written in one pass straight into UTF-8 bytes. The engine's own writer
// pushes every character of every attribute value onto one array and joins it at the end; text
// built of strings instead (millions of short pieces, a join, a trim, then the encoding of a string
// of several million characters) was still most of a save. This writes the bytes of the engine's
// text as the GP7 writer encodes it, for the unindented form the GP7 writer asks for.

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
/** A node of this program's own: elements already written, as their bytes. */
export const WRITTEN = 100;

// the characters an attribute value writes as entities: their flag, and the entities' bytes
const ESCAPED = new Uint8Array(0x80);
const ENTITY: Uint8Array[] = [];
for (const [c, entity] of [['<', '&lt;'], ['>', '&gt;'], ['&', '&amp;'], ["'", '&apos;'], ['"', '&quot;']]) {
  ESCAPED[c.charCodeAt(0)] = 1;
  ENTITY[c.charCodeAt(0)] = Uint8Array.from(entity, (ch) => ch.charCodeAt(0));
}

const isLow = (c: number) => c >= 0xdc00 && c < 0xe000;

/**
 * Writes the character at `i` of `s`, `c`, which is not ASCII, at `p` of `b`; a high surrogate with
 * a low one after it is written with it (the caller steps over the low one). Returns the new end.
 */
function wide(s: string, i: number, c: number, b: Uint8Array, p: number): number {
  if (c < 0x800) {
    b[p++] = 0xc0 | (c >> 6);
    b[p++] = 0x80 | (c & 0x3f);
  } else if (c < 0xd800 || c >= 0xe000) {
    b[p++] = 0xe0 | (c >> 12);
    b[p++] = 0x80 | ((c >> 6) & 0x3f);
    b[p++] = 0x80 | (c & 0x3f);
  } else if (c < 0xdc00 && isLow(s.charCodeAt(i + 1))) {
    const code = 0x10000 + ((c - 0xd800) << 10) + (s.charCodeAt(i + 1) - 0xdc00);
    b[p++] = 0xf0 | (code >> 18);
    b[p++] = 0x80 | ((code >> 12) & 0x3f);
    b[p++] = 0x80 | ((code >> 6) & 0x3f);
    b[p++] = 0x80 | (code & 0x3f);
  } else {
    // a lone surrogate: U+FFFD
    b[p++] = 0xef;
    b[p++] = 0xbf;
    b[p++] = 0xbd;
  }
  return p;
}

/**
 * UTF-8 bytes written as they come: what `TextEncoder` makes of the text they spell (a lone
 * surrogate, which a string may hold, becomes U+FFFD as it does there). They are kept in chunks,
 * never copied as they grow; other bytes are appended by reference, and `take` copies them all
 * once into one array.
 */
export class Utf8Bytes {
  private readonly full: Uint8Array[] = [];
  private fullLength = 0;
  private chunk: Uint8Array;
  private start = 0;
  private end = 0;

  constructor(private readonly chunkSize = 1 << 16) {
    this.chunk = new Uint8Array(chunkSize);
  }

  get length(): number {
    return this.fullLength + this.end - this.start;
  }

  /** Closes the bytes written so far into the list of full chunks. */
  private seal(): void {
    if (this.end === this.start) return;
    this.full.push(this.chunk.subarray(this.start, this.end));
    this.fullLength += this.end - this.start;
    this.start = this.end;
  }

  /** Room for `more` bytes at `end`; the chunk to write them into. */
  private room(more: number): Uint8Array {
    if (this.end + more <= this.chunk.length) return this.chunk;
    this.seal();
    this.chunk = new Uint8Array(Math.max(this.chunkSize, more));
    this.start = this.end = 0;
    return this.chunk;
  }

  /** `s` as it is. */
  text(s: string): void {
    const n = s.length;
    // at most 3 bytes a character (a surrogate pair: 4 for 2)
    const b = this.room(n * 3);
    let p = this.end;
    for (let i = 0; i < n; i++) {
      const c = s.charCodeAt(i);
      if (c < 0x80) b[p++] = c;
      else {
        p = wide(s, i, c, b, p);
        if (c >= 0xd800 && c < 0xdc00 && isLow(s.charCodeAt(i + 1))) i++;
      }
    }
    this.end = p;
  }

  /** An attribute value: `s` with the characters an attribute escapes as entities. */
  escaped(s: string): void {
    const n = s.length;
    const b = this.room(n * 6); // &quot;
    let p = this.end;
    for (let i = 0; i < n; i++) {
      const c = s.charCodeAt(i);
      if (c < 0x80) {
        if (ESCAPED[c] === 0) b[p++] = c;
        else {
          const entity = ENTITY[c];
          for (let j = 0; j < entity.length; j++) b[p++] = entity[j];
        }
      } else {
        p = wide(s, i, c, b, p);
        if (c >= 0xd800 && c < 0xdc00 && isLow(s.charCodeAt(i + 1))) i++;
      }
    }
    this.end = p;
  }

  /** Plain ASCII, such as the markup around names. */
  ascii(s: string): void {
    const n = s.length;
    const b = this.room(n);
    let p = this.end;
    for (let i = 0; i < n; i++) b[p++] = s.charCodeAt(i);
    this.end = p;
  }

  /** Appends the bytes of `other`, which is written no further. */
  append(other: Utf8Bytes): void {
    this.seal();
    other.seal();
    for (const part of other.full) this.full.push(part);
    this.fullLength += other.fullLength;
  }

  /** The last byte written, or -1. */
  last(): number {
    if (this.end > this.start) return this.chunk[this.end - 1];
    const part = this.full[this.full.length - 1];
    return part ? part[part.length - 1] : -1;
  }

  /** All the bytes written, in one array of their own size. */
  take(): Uint8Array {
    this.seal();
    const parts = this.full;
    if (parts.length === 1 && parts[0].length === parts[0].buffer.byteLength) return parts[0];
    const out = new Uint8Array(this.fullLength);
    let at = 0;
    for (const part of parts) {
      out.set(part, at);
      at += part.length;
    }
    return out;
  }
}

/** Elements written as they were made, so that their nodes need not be kept. */
export interface WrittenNodes extends XmlNodeLike {
  out: Utf8Bytes;
}

const written = (): WrittenNodes => ({
  nodeType: WRITTEN,
  localName: null,
  value: null,
  attributes: new Map(),
  childNodes: [],
  firstElement: null,
  out: new Utf8Bytes(1 << 18),
});

// beside other elements, only elements and comments are written
const isWritten = (child: XmlNodeLike) => child.nodeType === ELEMENT || child.nodeType === COMMENT || child.nodeType === WRITTEN;

// the engine's writer walks a value that is no string by its length and characters, as it would a string
function nonStringValue(value: unknown): string {
  const v = value as { length?: unknown; charAt?: (i: number) => string } | null | undefined;
  let out = '';
  for (let i = 0; i < (v!.length as number); i++) out += v!.charAt!(i);
  return out;
}

function writeAttribute(this: Utf8Bytes, value: unknown, name: string): void {
  this.ascii(' ');
  this.text(name);
  this.ascii('="');
  this.escaped(typeof value === 'string' ? value : nonStringValue(value));
  this.ascii('"');
}

function writeNode(xml: XmlNodeLike, out: Utf8Bytes): void {
  switch (xml.nodeType) {
    case ELEMENT: {
      out.ascii('<');
      out.text(`${xml.localName}`);
      // a map's own walk: much cheaper than its iterator in WebKit
      if (xml.attributes.size !== 0) xml.attributes.forEach(writeAttribute, out);
      const children = xml.childNodes;
      if (children.length === 0) {
        out.ascii('/>');
        return;
      }
      out.ascii('>');
      if (children.length === 1 && !xml.firstElement) writeNode(children[0], out);
      else for (const child of children) if (isWritten(child)) writeNode(child, out);
      out.ascii('</');
      out.text(`${xml.localName}`);
      out.ascii('>');
      return;
    }
    case TEXT:
      if (xml.value) out.text(xml.value);
      return;
    case CDATA:
      if (xml.value !== null) out.text(`<![CDATA[${xml.value}]]>`);
      return;
    case DOCUMENT:
      for (const child of xml.childNodes) writeNode(child, out);
      return;
    case DOCUMENT_TYPE:
      out.text(`<!DOCTYPE ${xml.value}>`);
      return;
    case COMMENT:
      out.text(`<!-- ${xml.value} -->`);
      return;
    case WRITTEN:
      out.append((xml as WrittenNodes).out);
      return;
  }
}

/**
 * Writes the elements and comments of `parent` now and keeps only their bytes, in a node of its
 * own that stays first: elements added afterwards are written after it, as the engine would.
 */
export function writeChildrenNow(parent: XmlNodeLike): void {
  if (!parent.firstElement) return; // no element: a lone text is written as it is
  const children = parent.childNodes;
  const first = children[0] as WrittenNodes | undefined;
  const done = first?.nodeType === WRITTEN ? first : written();
  if (children.length === 1 && first === done) return;
  for (const child of children) if (child !== done && isWritten(child)) writeNode(child, done.out);
  parent.childNodes = [done];
}

// a byte order mark at the start is text like any other here
const decoder = new TextDecoder('utf-8', { ignoreBOM: true });
/** The text of UTF-8 bytes, a byte order mark at their start included. */
export const decode = (bytes: Uint8Array): string => decoder.decode(bytes);

const HEADER = '<?xml version="1.0" encoding="utf-8"?>';

// the characters `trimEnd` takes away that UTF-8 spells in one byte
const asciiSpace = (byte: number) => byte === 32 || (byte >= 9 && byte <= 13);

/** The bytes of the node's text as the engine's writer writes it without indention, UTF-8 encoded. */
export function xmlBytes(xml: XmlNodeLike, xmlHeader: boolean): Uint8Array {
  const out = new Utf8Bytes(4096);
  if (xml.nodeType === DOCUMENT && xmlHeader) out.ascii(HEADER);
  writeNode(xml, out);
  const last = out.last();
  // the engine's text is trimmed at its end; a document ends with its root's closing tag and never
  // needs it, other text may
  if (last === -1 || (last < 0x80 && !asciiSpace(last))) return out.take();
  return new TextEncoder().encode(decode(out.take()).trimEnd());
}

/**
 * The node's text as the engine's writer writes it without indention; a lone surrogate comes back
 * as U+FFFD, which is what encoding it for the file makes of it anyway.
 */
export const xmlText = (xml: XmlNodeLike, xmlHeader: boolean): string => decode(xmlBytes(xml, xmlHeader));

/** Makes the writer class write unindented XML in one pass; indented XML stays the engine's. */
export function useFastXmlWriter(writer: XmlWriterLike): void {
  const original = writer.write;
  writer.write = function (xml: XmlNodeLike, indention: string, xmlHeader: boolean): string {
    return indention === '' ? xmlText(xml, xmlHeader) : original.call(this, xml, indention, xmlHeader);
  };
}
