import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';

// The shells serve dist/ from memory at the app's own origin: index.html refers to
// content-hashed files under /assets/, and nothing is fetched from the network.
export default defineConfig({
  plugins: [react()],
  base: '/',
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    chunkSizeWarningLimit: 2048,
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.{ts,tsx}'],
    setupFiles: ['src/test/setup.ts'],
    restoreMocks: true,
  },
});
