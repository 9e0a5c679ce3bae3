/// <reference types="vitest/config" />
import { defineConfig } from "vite";

export default defineConfig(({ mode }) => ({
  // The interface is served from the executable's own scheme at its root.
  base: "/",
  // Only the tests may shift the sign-in clock (areas/users/authClock.ts).
  define: { __LASURO_TEST_CLOCK__: JSON.stringify(mode === "test") },
  esbuild: { jsx: "automatic" },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    target: "es2020",
    chunkSizeWarningLimit: 4000,
  },
  test: {
    environment: "node",
    include: ["**/*.test.ts", "**/*.test.tsx"],
    exclude: ["node_modules/**", "dist/**"],
    globals: true,
    setupFiles: ["./test/turnBetweenTests.ts"],
    // A net for a test that hangs, not a measure of speed: on a busy machine
    // an ordinary page test with a few native calls takes half a minute.
    testTimeout: 60000,
  },
}));
