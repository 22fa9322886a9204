import { defineConfig } from "vitest/config";

// Day keys are local dates: the tests run in a zone with summer time so that
// offset changes are real. Set here as well, so the test workers inherit it.
process.env.TZ = "Europe/Berlin";

// The native build embeds every file of dist/ and expects exactly one
// script bundle and one style sheet under /assets/, so nothing may be split
// off or copied from a public folder.
export default defineConfig({
  base: "/",
  publicDir: false,
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsInlineLimit: 0,
    cssCodeSplit: false,
    modulePreload: false,
    rollupOptions: {
      output: {
        inlineDynamicImports: true,
        entryFileNames: "assets/index-[hash].js",
        assetFileNames: "assets/index-[hash][extname]",
      },
    },
  },
  test: {
    environment: "happy-dom",
    include: ["src/**/*.test.ts", "test/**/*.test.ts"],
    env: { TZ: "Europe/Berlin" },
    restoreMocks: true,
  },
});
