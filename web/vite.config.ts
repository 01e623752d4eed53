import { readdirSync, readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import type { Plugin } from 'vite';
import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';
import { rolldown } from 'rolldown';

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

const shellViews = /\/web\/src\/views\/(AppShell\/AppShell|CaseManage\/CaseManageView)\.tsx$/;

// The main window's shell and case module are imported lazily, so that a viewer window never runs
// them; the page links them for preloading, so that they are fetched and compiled beside the
// page's own code, not after it has run, and links their style sheets.
function preloadShellViews(): Plugin {
  return {
    name: 'quillmark-preload-shell-views',
    apply: 'build',
    transformIndexHtml: {
      order: 'post',
      handler(html, ctx) {
        const { bundle, chunk } = ctx;
        if (!bundle || !chunk || !ctx.filename.endsWith('/index.html')) return html;
        const reach = (file: string, into: Set<string>) => {
          const c = bundle[file];
          if (into.has(file) || c?.type !== 'chunk') return;
          into.add(file);
          c.imports.forEach((f) => reach(f, into));
        };
        const loaded = new Set<string>();
        reach(chunk.fileName, loaded);
        const files = new Set<string>();
        for (const c of Object.values(bundle)) if (c.type === 'chunk' && c.facadeModuleId && shellViews.test(c.facadeModuleId)) reach(c.fileName, files);
        // Their style sheets are linked too, after the page's own, so that they come with the page
        // as they did when the page had one sheet; a module's sheet follows those of its imports.
        const sheets = new Set<string>();
        const styles = (file: string, seen: Set<string>) => {
          const c = bundle[file];
          if (seen.has(file) || c?.type !== 'chunk') return;
          seen.add(file);
          c.imports.forEach((f) => styles(f, seen));
          if (!loaded.has(file)) c.viteMetadata?.importedCss.forEach((css) => sheets.add(css));
        };
        const seen = new Set<string>();
        for (const file of files) styles(file, seen);
        return [
          ...[...files]
            .filter((file) => !loaded.has(file))
            .map((file) => ({
              tag: 'link',
              attrs: { rel: 'modulepreload', crossorigin: true, href: `./${file}` },
              injectTo: 'head' as const,
            })),
          ...[...sheets].map((css) => ({
            tag: 'link',
            attrs: { rel: 'stylesheet', crossorigin: true, href: `./${css}` },
            injectTo: 'head' as const,
          })),
        ];
      },
    },
  };
}

// The first listing goes out while the page is parsed, not once its entry module has been fetched
// and run: the built page runs boot/earlyStart.ts inline, first in its head (a script after the
// style sheet's link would wait for the style sheet).
function inlineEarlyStart(): Plugin {
  return {
    name: 'quillmark-inline-early-start',
    apply: 'build',
    transformIndexHtml: {
      order: 'post',
      async handler(html, ctx) {
        if (!ctx.filename.endsWith('/index.html')) return html;
        const bundle = await rolldown({ input: fileURLToPath(new URL('./src/boot/earlyStart.ts', import.meta.url)), platform: 'browser' });
        try {
          const { output } = await bundle.generate({ format: 'iife', minify: true });
          const code = output[0].code.trim();
          if (code.includes('</script')) throw new Error('the early start cannot be inlined: it holds "</script"');
          return [{ tag: 'script', children: code, injectTo: 'head-prepend' as const }];
        } finally {
          await bundle.close();
        }
      },
    },
  };
}

export default defineConfig({
  base: './',
  define: { __QM_BRAND__: JSON.stringify(brand) },
  plugins: [react(), preloadShellViews(), inlineEarlyStart()],
  // The export workers are module workers.
  worker: { format: 'es' },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    // Both engines the page runs in preload modules themselves.
    modulePreload: { polyfill: false },
    chunkSizeWarningLimit: 4096,
    rollupOptions: {
      // The engine page drives the document engine from browser tests and benchmarks; the export
      // bench page drives the quick export's workers from the benchmark.
      input: { index: 'index.html', 'engine-test': 'engine-test.html', 'export-bench': 'export-bench.html' },
      output: {
        // The page's own modules share one chunk, and each lazily loaded view is a chunk that
        // holds its entry module alone, so a view loads as a plain module with its default export.
        manualChunks(id: string) {
          // React's DOM renderer stays a chunk of its own, fetched and compiled beside the page's.
          if (/\/node_modules\/(react-dom|scheduler)\//.test(id)) return 'client';
          // The style sheet is linked by the page itself; no script chunk need be run for it.
          if (!id.includes('/web/src/') || id.endsWith('/main.tsx') || id.endsWith('/styles/app.css')) return undefined;
          // The boot runs where it is imported, never where another page loads the shared chunk
          // (a bench or engine page has no root to draw in); the bench page's own code stays
          // out of the program's page.
          if (/\/web\/src\/(boot\/start\.tsx|export\/benchEntry\.ts)$/.test(id)) return undefined;
          // A view's own style sheet goes with the module that imports it, so it loads with that view,
          // after the base sheet (a sheet in the page's chunk would be linked before the base sheet).
          if (id.endsWith('.css')) return undefined;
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
    // A test's own waits have their own deadlines; the whole test gets room for a loaded machine,
    // where a file's first test (which loads its modules) can take several seconds.
    testTimeout: 30_000,
    setupFiles: ['src/testing/setup.ts'],
    projects: [
      { extends: true, test: { name: 'shared', include: ['src/**/*.test.{ts,tsx}'], exclude: mockingTests, isolate: false } },
      { extends: true, test: { name: 'isolated', include: mockingTests, isolate: true } },
    ],
  },
});
