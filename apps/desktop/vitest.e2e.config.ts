import { defineConfig } from 'vitest/config';

// Browser tests: real Chromium against the built dist. Each file starts its own browser
// and server, so files may run side by side.
export default defineConfig({
  test: {
    include: ['tests/e2e/**/*.e2e.ts'],
    environment: 'node',
    testTimeout: 30_000,
    hookTimeout: 60_000,
    maxWorkers: 4,
  },
});
