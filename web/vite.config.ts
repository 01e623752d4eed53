import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';

// The page is served from the executable (desktop: a custom scheme; headless: a
// keyed loopback prefix), so every asset reference must be relative.
export default defineConfig({
  base: './',
  plugins: [react()],
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    chunkSizeWarningLimit: 4096,
  },
  server: { host: '127.0.0.1', port: 14200, strictPort: true },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.{ts,tsx}'],
  },
});
