import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vitest/config';

// The browser end-to-end suite lives in ../e2e and uses this directory's packages.
const modules = fileURLToPath(new URL('./node_modules/', import.meta.url));

export default defineConfig({
  root: fileURLToPath(new URL('../e2e/', import.meta.url)),
  resolve: {
    alias: {
      'playwright-core': `${modules}playwright-core/index.mjs`,
      vitest: `${modules}vitest/dist/index.js`,
    },
  },
  test: {
    include: ['**/*.e2e.ts'],
    environment: 'node',
    globalSetup: ['./global-setup.ts'],
    // One browser and one reference server for the run; the files take turns.
    fileParallelism: false,
    testTimeout: 60_000,
    hookTimeout: 60_000,
  },
});
