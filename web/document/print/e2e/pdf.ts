// What a printed PDF holds, read with poppler's tools: its page count, its text, a page as an image
// and how much of a page is white.
import { spawnSync } from 'node:child_process';
import { mkdirSync, readFileSync, rmSync } from 'node:fs';
import { dirname } from 'node:path';

function run(tool: string, args: string[]): Buffer {
  const r = spawnSync(tool, args);
  if (r.error || r.status !== 0) throw new Error(`${tool} ${args.join(' ')}: ${r.error?.message ?? r.stderr.toString()}`);
  return r.stdout;
}

/** Null when the tools are there, else what is missing (scripts/setup.sh installs poppler-utils). */
export function popplerMissing(): string | null {
  const r = spawnSync('pdftoppm', ['-v']);
  return r.error ? 'pdftoppm and pdfinfo (poppler-utils) are not installed' : null;
}

export function pageCount(pdf: string): number {
  const m = run('pdfinfo', [pdf]).toString().match(/^Pages:\s+(\d+)/m);
  if (!m) throw new Error(`pdfinfo gave no page count for ${pdf}`);
  return Number(m[1]);
}

/** The page size in points. */
export function pageSize(pdf: string): { width: number; height: number } {
  const m = run('pdfinfo', [pdf]).toString().match(/^Page size:\s+([\d.]+) x ([\d.]+) pts/m);
  if (!m) throw new Error(`pdfinfo gave no page size for ${pdf}`);
  return { width: Math.round(Number(m[1])), height: Math.round(Number(m[2])) };
}

export function pageText(pdf: string, first: number, last = first): string {
  return run('pdftotext', ['-layout', '-f', String(first), '-l', String(last), pdf, '-']).toString();
}

/** Renders one page as `${base}.png`. */
export function renderPage(pdf: string, page: number, base: string): string {
  mkdirSync(dirname(base), { recursive: true });
  run('pdftoppm', ['-png', '-r', '96', '-f', String(page), '-l', String(page), '-singlefile', pdf, base]);
  return `${base}.png`;
}

/** The share of a page's pixels that are (nearly) white, from a small grey rendering. */
export function whiteShare(pdf: string, page: number): number {
  const base = `${pdf}-grey-${page}`;
  run('pdftoppm', ['-gray', '-r', '24', '-f', String(page), '-l', String(page), '-singlefile', pdf, base]);
  const pgm = readFileSync(`${base}.pgm`);
  rmSync(`${base}.pgm`);
  // binary PGM: "P5", width, height, maximum value, each followed by white space, then the pixels
  const header = pgm.toString('latin1', 0, 64).match(/^P5\s+(\d+)\s+(\d+)\s+(\d+)\s/);
  if (!header) throw new Error('pdftoppm wrote no PGM image');
  const pixels = pgm.subarray(header[0].length);
  let white = 0;
  for (const p of pixels) if (p >= 240) white++;
  return white / pixels.length;
}
