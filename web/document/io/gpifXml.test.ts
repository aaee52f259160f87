import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { unzipSync } from 'fflate';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { corpusDir, engineExposing, hasCorpus, noCorpusMessage } from '../testkit';
import { type XmlNodeLike, type XmlWriterLike, useFastXmlWriter, xmlBytes } from './gpifXml';

// The unit suites run the engine unbundled, where its XML writer cannot be reached: a copy of the
// engine's module that also exports it (as the build does) gives the writer and the classes its
// tree is made of.
interface EngineCopy {
  __XmlWriter: XmlWriterLike;
  __XmlDocument: new () => XmlNodeLike & { addElement(name: string): XmlNode };
  __XmlNode: new () => XmlNode;
  Settings: new () => unknown;
  importer: { ScoreLoader: { loadScoreFromBytes(bytes: Uint8Array, settings: unknown): unknown } };
  exporter: { Gp7Exporter: new () => { export(score: unknown, settings: unknown): Uint8Array } };
}
type XmlNode = XmlNodeLike & { addElement(name: string): XmlNode; addChild(node: XmlNode): void; innerText: string; setCData(s: string): void };

let engine: EngineCopy;
let dispose = () => {};
let original: XmlWriterLike['write'];
let fast: XmlWriterLike['write'];

beforeAll(async () => {
  ({ engine, dispose } = await engineExposing<EngineCopy>(['XmlWriter', 'XmlDocument', 'XmlNode']));
  original = engine.__XmlWriter.write;
  useFastXmlWriter(engine.__XmlWriter);
  fast = engine.__XmlWriter.write;
}, 120000);
afterAll(() => {
  if (engine) engine.__XmlWriter.write = original;
  dispose();
});

const both = (xml: XmlNodeLike, indention: string, header: boolean) => [
  original.call(engine.__XmlWriter, xml, indention, header),
  fast.call(engine.__XmlWriter, xml, indention, header),
];

describe('the one-pass XML writer', () => {
  it('writes what the engine writes: escapes, comments, CDATA, lone and mixed text, header and trailing space', async () => {
    const doc = new engine.__XmlDocument();
    const root = doc.addElement('GPIF');
    root.attributes.set('a', `<x> & 'y' "z"`);
    root.attributes.set('plain', 'ok');
    root.addElement('Empty');
    root.addElement('Text').innerText = 'a < b  ';
    root.addElement('Blank').innerText = '';
    root.addElement('Data').setCData('<raw>&');
    const comment = new engine.__XmlNode();
    comment.nodeType = 6;
    comment.value = 'made here';
    root.addChild(comment);
    const mixed = root.addElement('Mixed');
    mixed.addElement('Child').innerText = '1';
    const text = new engine.__XmlNode();
    text.nodeType = 2;
    text.value = 'skipped beside elements';
    mixed.addChild(text);
    const tail = root.addElement('Tail');
    tail.innerText = 'ends in spaces   ';
    for (const header of [true, false]) {
      const [engineText, fastText] = both(doc, '', header);
      expect(fastText).toBe(engineText);
    }
    const [element] = both(root, '', true);
    expect(fast.call(engine.__XmlWriter, root, '', true)).toBe(element);
  });

  // the bytes are those of the engine's text as the GP7 writer encodes it
  it.each([
    ['accents and CJK', 'Étude für 中文', 'Ünïcødé'],
    ['a pair of surrogates', 'riff \u{1F3B8} end', '\u{1D11E}'],
    ['lone surrogates', 'high \uD83C alone, low \uDF78 alone, high at the end \uD83C', 'x\uDC00'],
    ['a byte order mark first', '\uFEFFtitle', '\uFEFF'],
    ['escapes beside wide characters', 'a', `<é> & "ü" 'ñ' \u{1F3B8}`],
  ])('encodes %s as the engine\'s text encodes', (_, text, attribute) => {
    const doc = new engine.__XmlDocument();
    const root = doc.addElement('GPIF');
    root.attributes.set('v', attribute);
    root.addElement('T').innerText = text;
    root.addElement('C').setCData(text);
    const expected = new TextEncoder().encode(original.call(engine.__XmlWriter, doc, '', true));
    expect(Buffer.from(xmlBytes(doc, true)).equals(Buffer.from(expected))).toBe(true);
    // a lone text node: written as it is
    const node = new engine.__XmlNode();
    node.nodeType = 2;
    node.value = text;
    expect(Buffer.from(xmlBytes(node, false)).equals(Buffer.from(new TextEncoder().encode(original.call(engine.__XmlWriter, node, '', false))))).toBe(true);
  });

  it('trims the end as the engine does, wide white space too', () => {
    for (const value of ['ends in spaces  \t\n', 'ends in wide space\u3000\u00A0\u2028', 'ends in a mark\uFEFF', '   ', '']) {
      const node = new engine.__XmlNode();
      node.nodeType = 2;
      node.value = value;
      const expected = new TextEncoder().encode(original.call(engine.__XmlWriter, node, '', false));
      expect(Buffer.from(xmlBytes(node, false)).equals(Buffer.from(expected)), JSON.stringify(value)).toBe(true);
    }
  });

  it('leaves indented XML to the engine', () => {
    const doc = new engine.__XmlDocument();
    doc.addElement('A').addElement('B').innerText = 'x';
    const [engineText, fastText] = both(doc, '  ', true);
    expect(fastText).toBe(engineText);
    expect(fastText).toContain('\n');
  });

  describe.skipIf(!hasCorpus)('on real scores', () => {
    if (!hasCorpus) console.warn(noCorpusMessage);
    it.each(['guitarpro5/trills.gp5', 'guitarpro5/canon.gp5'])('writes the GP7 file of %s byte for byte', (file) => {
      const settings = new engine.Settings();
      const score = engine.importer.ScoreLoader.loadScoreFromBytes(new Uint8Array(readFileSync(join(corpusDir, file))), settings);
      const gpif = (write: XmlWriterLike['write']) => {
        engine.__XmlWriter.write = write;
        return unzipSync(new engine.exporter.Gp7Exporter().export(score, settings))['Content/score.gpif'];
      };
      const engineBytes = gpif(original);
      const fastBytes = gpif(fast);
      expect(engineBytes.length).toBeGreaterThan(1000);
      expect(Buffer.from(fastBytes).equals(Buffer.from(engineBytes))).toBe(true);
    });
  });
});
