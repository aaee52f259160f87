// Browser end-to-end harness: serves the built page (dist/) on 127.0.0.1 and drives Debian's
// headless Chromium through Playwright. Each suite starts and stops both itself.

import { existsSync, mkdirSync, readFileSync, statSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { extname, join, normalize, resolve } from 'node:path';
import { chromium, type Browser, type Page } from 'playwright-core';

export const distDir = resolve(process.env.QUILLMERE_DIST ?? 'dist');
export const chromiumPath = process.env.QUILLMERE_CHROMIUM ?? '/usr/bin/chromium';
/** Where screenshots and other artifacts go. */
export const artifactDir = resolve(process.env.QUILLMERE_ARTIFACTS ?? 'build/test-results/e2e');

/** Why the browser suites cannot run here, or null when they can. */
export function browserUnavailable(): string | null {
  if (!existsSync(chromiumPath)) return `no Chromium at ${chromiumPath} (set QUILLMERE_CHROMIUM)`;
  if (!existsSync(join(distDir, 'index.html'))) return `no built page in ${distDir} (run make web)`;
  return null;
}

const mimeTypes: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.txt': 'text/plain; charset=utf-8',
  '.js': 'text/javascript',
  '.mjs': 'text/javascript',
  '.css': 'text/css',
  '.json': 'application/json',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.woff': 'font/woff',
  '.woff2': 'font/woff2',
  '.otf': 'font/otf',
  '.sf2': 'application/octet-stream',
  '.sf3': 'application/octet-stream',
  '.wasm': 'application/wasm',
};

function serve(root: string): Promise<Server> {
  const server = createServer((req, res) => {
    const pathname = decodeURIComponent(new URL(req.url ?? '/', 'http://localhost').pathname);
    const file = normalize(join(root, pathname.endsWith('/') ? `${pathname}index.html` : pathname));
    if (!file.startsWith(root) || !existsSync(file) || !statSync(file).isFile()) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'content-type': mimeTypes[extname(file)] ?? 'application/octet-stream' });
    res.end(readFileSync(file));
  });
  return new Promise((done) => server.listen(0, '127.0.0.1', () => done(server)));
}

export interface PageHarness {
  browser: Browser;
  /** The page's address with an optional query ("?theme=neon"). */
  url(query?: string): string;
  /** A fresh page (own storage) with page errors collected in `errors`. */
  newPage(): Promise<{ page: Page; errors: string[] }>;
  screenshot(page: Page, name: string): Promise<string>;
  close(): Promise<void>;
}

export async function startHarness(): Promise<PageHarness> {
  const server = await serve(distDir);
  const browser = await chromium.launch({ executablePath: chromiumPath, args: ['--no-sandbox'] });
  const base = `http://127.0.0.1:${(server.address() as AddressInfo).port}/`;
  return {
    browser,
    url: (query = '') => base + query,
    async newPage() {
      const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
      const page = await context.newPage();
      const errors: string[] = [];
      page.on('pageerror', (e) => errors.push(e.message));
      return { page, errors };
    },
    async screenshot(page, name) {
      mkdirSync(artifactDir, { recursive: true });
      const file = join(artifactDir, `${name}.png`);
      await page.screenshot({ path: file });
      return file;
    },
    async close() {
      await browser.close();
      await new Promise((done) => server.close(done));
    },
  };
}
