import { defineConfig } from 'vitest/config';
import preact from '@preact/preset-vite';

// Unit suites of the front end, run in Node with the real notation engine.
export default defineConfig({
  plugins: [preact()],
  test: {
    root: '.',
    include: ['web/**/*.test.ts', 'web/**/*.test.tsx'],
    environment: 'node',
    setupFiles: ['web/document/printCheck.setup.ts'],
    // the corpus round trips take seconds each, and longer on a busy machine
    testTimeout: 120000,
  },
});
