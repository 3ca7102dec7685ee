/// <reference types="vitest/config" />
import { defineConfig } from 'vite';

// Tests run with a fixed time zone so that local-time formatting is reproducible.
process.env.TZ = 'Europe/Berlin';

export default defineConfig({
  base: './',
  esbuild: {
    jsx: 'automatic',
    jsxImportSource: 'preact',
  },
  resolve: {
    alias: [
      { find: /^react-dom(\/.*)?$/, replacement: 'preact/compat' },
      { find: /^react$/, replacement: 'preact/compat' },
      { find: /^react\/jsx-runtime$/, replacement: 'preact/jsx-runtime' },
    ],
  },
  server: {
    port: 5174,
    strictPort: true,
  },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    target: 'es2022',
  },
  test: {
    include: ['test/**/*.test.{ts,tsx}'],
    environment: 'node',
    // A test fails on what it checks, never on the machine's load: vitest's
    // five seconds are too few on two busy cores for the tests that weigh a
    // large hostile input, whose unbounded form took minutes. A hung test
    // still ends here.
    testTimeout: 60_000,
    // zustand imports "react"; inlining it lets the alias to preact/compat apply.
    server: { deps: { inline: ['zustand', '@testing-library/preact'] } },
  },
});
