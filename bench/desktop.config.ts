import { defineConfig } from 'vitest/config';

// The desktop program's benchmark: one long run of the real program under Xvfb.
export default defineConfig({
  test: {
    root: '.',
    include: ['bench/desktop.bench-e2e.ts', 'bench/desktopTyping.bench-e2e.ts'],
    environment: 'node',
    fileParallelism: false,
    testTimeout: 900000,
    hookTimeout: 120000,
  },
});
