import { defineConfig } from "vitest/config";

export default defineConfig({
  // Unit tests import the modules directly; the built script gets the same value from the build.
  define: { __KELVO_API_HOST__: JSON.stringify("api.kelvo.example") },
  test: { include: ["test/**/*.test.ts"], environment: "node" },
});
