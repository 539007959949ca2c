/// <reference types="vitest" />
import { defineConfig } from "vite";

// The build is embedded into parvix-ui, which serves it from memory: relative
// asset paths, content-hashed file names, and no development-only extras.
export default defineConfig({
  base: "./",
  esbuild: { jsx: "automatic" },
  server: { host: "127.0.0.1", port: 1420, strictPort: true },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    sourcemap: false,
    chunkSizeWarningLimit: 1200,
    rollupOptions: {
      // The kit's "use client" markers mean nothing in a client-only bundle.
      onwarn(warning, warn) {
        if (warning.code === "MODULE_LEVEL_DIRECTIVE") return;
        warn(warning);
      },
    },
  },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.ts", "src/**/*.test.tsx"],
    setupFiles: ["src/test/setup.ts"],
    css: false,
    // Whole-window tests draw the full kit; a loaded machine needs the headroom.
    testTimeout: 30_000,
  },
});
