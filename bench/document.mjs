// The evidence document export of N shots, timed on the page's own clock in headless Chromium:
// exactly what the generate screen runs (exportDocument): for the DOCX the pictures prepared
// (decoded, scaled to their print width, annotations burnt in, JPEG; several at once), the layout
// and the package; for the PDF the layout painted in workers from the full-resolution files.
// Beside it, LibreOffice converting the same DOCX to PDF, and the renderer's peak memory (each
// size on a fresh page, so a renderer of its own). Two chapters, a key image in ten shots, an
// annotated one in five.
// Usage: node bench/document.mjs SHOTS_DIR "COUNT..." RUNS
import { execFile } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { promisify } from 'node:util';
import { benchFiles, mb, median, withBenchPage } from './page_bench.mjs';

const run = promisify(execFile);
const [shotsDir, countsText, runsText] = process.argv.slice(2);
const counts = countsText.split(/\s+/).filter(Boolean).map(Number);
const runs = Number(runsText);

/** Processes below `root` (pid) whose command line holds `flag`. */
function descendants(root, flag) {
  const parent = new Map();
  for (const d of readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const stat = readFileSync(`/proc/${d}/stat`, 'utf8');
      parent.set(Number(d), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch {
      // The process ended while the list was read.
    }
  }
  const under = (pid) => {
    for (let p = parent.get(pid); p; p = parent.get(p)) if (p === root) return true;
    return false;
  };
  return [...parent.keys()].filter((pid) => {
    if (!under(pid)) return false;
    try {
      return readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes(flag);
    } catch {
      return false;
    }
  });
}

/** The largest peak resident size (VmHWM) of the renderers, in bytes. */
function rendererPeak() {
  let peak = 0;
  for (const pid of descendants(process.pid, '--type=renderer')) {
    try {
      const m = /^VmHWM:\s+(\d+) kB$/m.exec(readFileSync(`/proc/${pid}/status`, 'utf8'));
      if (m) peak = Math.max(peak, Number(m[1]) * 1024);
    } catch {
      // The renderer ended.
    }
  }
  return peak;
}

await withBenchPage('document', 'engine-test.html', '__docEngine', async ({ app, page: first, work }) => {
  const browser = first.context().browser();
  await first.close();
  const results = [];
  for (const count of counts) {
    // A fresh context: a renderer of its own, whose peak is this size's alone.
    const context = await browser.newContext();
    const page = await context.newPage();
    await page.goto(new URL('engine-test.html', app.ready.page).href);
    await page.waitForFunction(() => !!window.__docEngine, null, { timeout: 60_000 });
    const files = benchFiles(shotsDir, '.png', count);
    const urls = files.map((f) => `${app.ready.media}/stream?path=${encodeURIComponent(f)}`);
    const rows = { docx: [], pdf: [], lo: [] };
    const sizes = { docx: 0, pdf: 0, lo: 0, pages: 0, loPages: 0 };
    for (let i = 0; i < runs; i++) {
      const r = await page.evaluate(async ({ urls }) => {
        const E = window.__docEngine;
        const n = urls.length;
        const shots = urls.map((_, i) => ({ id: i + 1, fileId: 1, seq: 0, timeSecs: i * 2, name: `shot-${String(i + 1).padStart(3, '0')}`, featured: i % 10 === 5 }));
        const tags = (id) => [id <= n / 2 ? 1 : 2];
        const model = E.generateDocumentModel(E.newDocumentModel('A4', { size: 10.5 }), shots, [{ id: 1, name: '门口' }, { id: 2, name: 'Car' }], tags, '证据 1', '案件 7', 'zh-CN');
        const annotations = {};
        for (let id = 1; id <= n; id += 5) {
          annotations[id] = [
            { kind: 'rect', x: 0.2, y: 0.2, w: 0.3, h: 0.3, color: '#ff3b30', size: 3 },
            { kind: 'arrow', x1: 0.8, y1: 0.8, x2: 0.55, y2: 0.55, color: '#ff3b30', size: 3 },
            { kind: 'text', x: 0.1, y: 0.12, text: '车辆 A', relSize: 0.03, color: '#ff3b30' },
            { kind: 'mosaic', x: 0.6, y: 0.1, w: 0.2, h: 0.1 },
          ];
        }
        const images = Object.fromEntries(shots.map((s) => [s.id, { w: 1920, h: 1080, src: urls[s.id - 1] }]));
        const ctx = { docLocale: 'zh-CN', images, names: Object.fromEntries(shots.map((s) => [s.id, s.name])), annotations };
        // As the generate screen asks for them: compression on at 200 dpi.
        const input = (format) => ({
          model,
          ctx,
          format,
          fileUrl: (id) => urls[id - 1] ?? null,
          plan: (id) => {
            const W = E.exportImageWidth(model, id);
            const R = annotations[id] ? Math.min(400, 200 + 100) : 200;
            return { width: Math.min(3000, Math.round((W * R) / 200)), type: 'image/jpeg', quality: 0.84, items: annotations[id] ?? null };
          },
        });
        const t0 = performance.now();
        const docx = await E.exportDocument(input('docx'));
        const t1 = performance.now();
        const pdf = await E.exportDocument(input('pdf'));
        const t2 = performance.now();
        if (docx.failed.length || pdf.failed.length) throw new Error('pictures missing');
        return { docx: t1 - t0, pdf: t2 - t1, pages: pdf.layout.pages.length, docxB64: E.toBase64(docx.bytes), pdfBytes: pdf.bytes.length };
      }, { urls });
      const docxFile = path.join(work, `run${count}-${i}.docx`);
      writeFileSync(docxFile, Buffer.from(r.docxB64, 'base64'));
      const profile = mkdtempSync(path.join(work, 'lo-'));
      const t0 = performance.now();
      await run('soffice', [`-env:UserInstallation=file://${profile}`, '--headless', '--convert-to', 'pdf', '--outdir', work, docxFile], { timeout: 600_000 });
      rows.lo.push(performance.now() - t0);
      const loPdf = docxFile.replace(/\.docx$/, '.pdf');
      sizes.lo = statSync(loPdf).size;
      sizes.loPages = Number(/^Pages:\s+(\d+)$/m.exec((await run('pdfinfo', [loPdf])).stdout)[1]);
      rows.docx.push(r.docx);
      rows.pdf.push(r.pdf);
      sizes.docx = statSync(docxFile).size;
      sizes.pdf = r.pdfBytes;
      sizes.pages = r.pages;
    }
    const peak = rendererPeak();
    await context.close();
    const row = (label, xs, size, what) =>
      console.log(`  ${label.padEnd(26)} ${(median(xs) / 1000).toFixed(2).padStart(7)} s  ${mb(size).padStart(9)}  ${what}`);
    console.log(`${count} shots of 1920 x 1080, two chapters, ${Math.ceil((count - 5) / 10)} key images, ${Math.ceil(count / 5)} annotated; ${runs} run(s), median:`);
    row('DOCX (as exported)', rows.docx, sizes.docx, 'pictures prepared, layout, docx package');
    row('PDF (as exported)', rows.pdf, sizes.pdf, `layout, ${sizes.pages} pages painted at 3 px/pt in workers, pdf-lib`);
    row('LibreOffice DOCX -> PDF', rows.lo, sizes.lo, `soffice --convert-to pdf of the same DOCX, ${sizes.loPages} pages`);
    const ratio = (a, b) => (a / b).toFixed(2);
    console.log(`  ratio DOCX / LibreOffice time:  ${ratio(median(rows.docx), median(rows.lo))}`);
    console.log(`  ratio PDF / LibreOffice time:   ${ratio(median(rows.pdf), median(rows.lo))}`);
    console.log(`  renderer peak memory:           ${(peak / 1048576).toFixed(0)} MiB`);
    results.push({ count, peak });
  }
  if (results.length > 1) console.log(`renderer peak memory by shots: ${results.map((r) => `${r.count}: ${(r.peak / 1048576).toFixed(0)} MiB`).join(', ')}`);
});
