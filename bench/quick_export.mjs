// The quick export's image-grid documents of COUNT JPEGs, timed on the page's clock in headless
// Chromium (the workers' page of the program): re-encoding by the worker pool to the suggested
// longest edge of a 3 x 2 grid, the PDF worker and the DOCX worker. Beside it, img2pdf making a
// PDF of the same JPEGs, one per page, in the same run.
// Usage: node bench/quick_export.mjs JPEG_DIR COUNT RUNS
import { execFile } from 'node:child_process';
import { statSync } from 'node:fs';
import path from 'node:path';
import { promisify } from 'node:util';
import { benchFiles, mb, median, withBenchPage } from './page_bench.mjs';

const run = promisify(execFile);
const [dir, countText, runsText] = process.argv.slice(2);
const count = Number(countText);
const runs = Number(runsText);
const files = benchFiles(dir, '.jpg', count);

await withBenchPage('quick-export', 'export-bench.html', '__exportBench', async ({ app, page, work }) => {
  const urls = files.map((f) => `${app.ready.media}/stream?path=${encodeURIComponent(f)}`);
  // The suggested longest edge of a 3 x 2 portrait A4 grid at 300 dpi (margin 30 pt).
  const opts = { cols: 3, rows: 2, marginPt: 30, fillPct: 95, showPageNo: true, showFileName: true, headerText: 'Bench' };
  const maxWidth = 684;
  const rows = { ours: [], docx: [], ref: [] };
  let sizes = {};
  for (let i = 0; i < runs; i++) {
    const r = await page.evaluate(({ urls, opts, maxWidth }) => window.__exportBench.run(urls, opts, maxWidth), { urls, opts, maxWidth });
    rows.ours.push(r.reencode + r.pdf);
    rows.docx.push(r.reencode + r.docx);
    sizes = r;
    const out = path.join(work, `ref-${i}.pdf`);
    const t0 = performance.now();
    await run('img2pdf', ['--pagesize', 'A4', '-o', out, ...files]);
    rows.ref.push(performance.now() - t0);
    sizes.ref = statSync(out).size;
  }
  const ours = median(rows.ours);
  const ref = median(rows.ref);
  console.log(`image-grid PDF of ${count} JPEGs 1920x1080 (3x2, ${sizes.pages} pages): ${(ours / 1000).toFixed(2)} s, ${mb(sizes.pdfBytes)}` +
    ` (re-encode ${(sizes.reencode / 1000).toFixed(2)} s, pdf ${(sizes.pdf / 1000).toFixed(2)} s)`);
  console.log(`img2pdf of the same JPEGs (one per page): ${(ref / 1000).toFixed(2)} s, ${mb(sizes.ref)}; ours / img2pdf = ${(ours / ref).toFixed(2)}`);
  console.log(`image-grid DOCX of the same images: ${(median(rows.docx) / 1000).toFixed(2)} s, ${mb(sizes.docxBytes)}`);
});
