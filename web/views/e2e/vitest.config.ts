import { defineConfig } from 'vitest/config';

// The score view's browser suite: the built page (QUILLMERE_DIST) in headless Chromium.
export default defineConfig({
  test: {
    root: '.',
    include: ['web/views/e2e/*.e2e.ts'],
    environment: 'node',
    fileParallelism: false,
    testTimeout: 120_000,
    hookTimeout: 60_000,
  },
});
