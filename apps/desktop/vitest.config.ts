import { defineConfig } from 'vitest/config';

// Pure-logic tables. The zone is pinned so clock and calendar cases are exact;
// tests that need another zone set process.env.TZ themselves.
process.env.TZ = 'Europe/Berlin';

export default defineConfig({
  test: {
    include: ['tests/unit/**/*.test.ts'],
    environment: 'node',
  },
});
