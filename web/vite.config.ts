import { readdirSync, readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';

// Test files that replace modules (vi.mock) need a module graph of their own; the others share.
const srcDir = fileURLToPath(new URL('./src', import.meta.url));
const mockingTests = readdirSync(srcDir, { recursive: true, encoding: 'utf8' })
  .filter((f) => /\.test\.tsx?$/.test(f) && readFileSync(`${srcDir}/${f}`, 'utf8').includes('vi.mock('))
  .map((f) => `src/${f}`);

// The page is served from the executable (desktop: a custom scheme; headless: a
// keyed loopback prefix), so every asset reference must be relative.
// Support addresses are settings of the build; only these four names are read from the
// environment, so nothing else the environment holds can reach the page.
const brand = {
  supportSite: process.env.QUILLMARK_SUPPORT_SITE ?? '',
  supportEmail: process.env.QUILLMARK_SUPPORT_EMAIL ?? '',
  website: process.env.QUILLMARK_WEBSITE ?? '',
  supportQr: process.env.QUILLMARK_SUPPORT_QR ?? '',
};

export default defineConfig({
  base: './',
  define: { __QM_BRAND__: JSON.stringify(brand) },
  plugins: [react()],
  // The export workers are module workers.
  worker: { format: 'es' },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    chunkSizeWarningLimit: 4096,
    rollupOptions: {
      // The engine page drives the document engine from browser tests and benchmarks; the export
      // bench page drives the quick export's workers from the benchmark.
      input: { index: 'index.html', 'engine-test': 'engine-test.html', 'export-bench': 'export-bench.html' },
      output: {
        // The page's own modules share one chunk, and each lazily loaded view is a chunk that
        // holds its entry module alone, so a view loads as a plain module with its default export.
        manualChunks(id: string) {
          if (!id.includes('/web/src/') || id.endsWith('/main.tsx')) return undefined;
          // Each text table but English loads when its language is chosen, as a chunk of its own.
          if (/\/web\/src\/i18n\/locales\/(?!en\.json$)[^/]+\.json$/.test(id)) return undefined;
          // The document engine (and the DOCX and PDF libraries it pulls in) is left to load with what
          // uses it, not with the shell; the profiles it shares with Settings stay in the page chunk.
          if (/\/web\/src\/document\/(?!profiles\.ts$)/.test(id)) return undefined;
          // The quick export's workers (and the PDF and DOCX writers they pull in) are fetched
          // when an export starts, not with the page.
          if (/\/web\/src\/export\/(pdfWorkerCore|docxStreamWorkerCore|pdfGrid|docxGrid)\.ts$/.test(id)) return undefined;
          // The document tab calls the engine everywhere; it loads lazily with it.
          if (/\/web\/src\/views\/Document\//.test(id)) return undefined;
          if (/\/views\/(AppShell\/AppShell|Viewer\/ViewerView|Viewer\/AnnotationSelectStage|\w+\/\w+View|Help\/UsageGuide)\.tsx$/.test(id)) return undefined;
          // The toolbox, the viewer and the quick export load with their views, each as a chunk.
          const area = /\/views\/(Toolbox|Viewer|QuickExport)\//.exec(id);
          if (area) return area[1].toLowerCase();
          // The open case's workspace and its tabs load after the case list, as one chunk.
          if (/\/views\/(CaseManage\/WorkspaceShell\.tsx$|CaseTab\/|EvidenceItems\/|Player\/|Classify\/|Dedup\/|MissingShots\/|workspace\/)/.test(id)) return 'workspace';
          return 'page';
        },
      },
    },
  },
  server: { host: '127.0.0.1', port: 14200, strictPort: true },
  test: {
    environment: 'jsdom',
    // Files run one after another in a few shared workers, each file on a page the set-up empties:
    // a fresh page and module graph per file cost ten times the tests themselves.
    pool: 'threads',
    setupFiles: ['src/testing/setup.ts'],
    projects: [
      { extends: true, test: { name: 'shared', include: ['src/**/*.test.{ts,tsx}'], exclude: mockingTests, isolate: false } },
      { extends: true, test: { name: 'isolated', include: mockingTests, isolate: true } },
    ],
  },
});
