import { defineConfig } from 'vitest/config';

// The dialogs', start screen's and printing's browser suites: the built page (QUILLMERE_DIST) in
// headless Chromium.
export default defineConfig({
  test: {
    root: '.',
    include: ['web/views/dialogs/e2e/*.e2e.ts', 'web/document/start/e2e/*.e2e.ts', 'web/document/print/e2e/*.e2e.ts'],
    environment: 'node',
    fileParallelism: false,
    testTimeout: 120_000,
    hookTimeout: 60_000,
  },
});
