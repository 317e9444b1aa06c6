import { defineConfig } from 'vitest/config';

// Browser tests: real Chromium against the built dist. One file at a time, since each
// starts its own browser and server.
export default defineConfig({
  test: {
    include: ['tests/e2e/**/*.e2e.ts'],
    environment: 'node',
    testTimeout: 30_000,
    hookTimeout: 60_000,
    fileParallelism: false,
  },
});
