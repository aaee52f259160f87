import { defineConfig } from 'vitest/config';

// The real program under Xvfb, driven by WebKitWebDriver. One file at a time: they share a display.
export default defineConfig({
  test: {
    root: '.',
    include: ['tests/e2e/**/*.test.ts'],
    environment: 'node',
    fileParallelism: false,
    testTimeout: 60000,
    hookTimeout: 60000,
  },
});
