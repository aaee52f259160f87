import { defineConfig } from 'vitest/config';

// End-to-end suites: the real program under Xvfb driven by WebKitWebDriver (tests/e2e), and the
// built page in headless Chromium (web/**/*.e2e.ts). One file at a time: they share a display,
// the built page and ports.
export default defineConfig({
  test: {
    root: '.',
    include: ['tests/e2e/**/*.test.ts', 'web/**/*.e2e.ts'],
    environment: 'node',
    fileParallelism: false,
    testTimeout: 90000,
    hookTimeout: 90000,
  },
});
