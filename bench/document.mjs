// The document export of 100 shots, timed on the page's own clock in headless Chromium: the
// images prepared as the generate screen prepares them (decoded, scaled to their print width,
// annotations burnt in, JPEG; as many at once as there are cores), the layout and the DOCX, and the layout painted into the PDF from
// the full-resolution files. Beside it, LibreOffice converting the same DOCX to PDF.
// Two chapters of 50 shots, ten key images, twenty annotated shots.
// Usage: node bench/document.mjs SHOTS_DIR COUNT RUNS
import { execFile } from 'node:child_process';
import { mkdtempSync, statSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { promisify } from 'node:util';
import { benchFiles, mb, median, withBenchPage } from './page_bench.mjs';

const run = promisify(execFile);
const [shotsDir, countText, runsText] = process.argv.slice(2);
const count = Number(countText);
const runs = Number(runsText);
const files = benchFiles(shotsDir, '.png', count);

await withBenchPage('document', 'engine-test.html', '__docEngine', async ({ app, page, work }) => {
  const urls = files.map((f) => `${app.ready.media}/stream?path=${encodeURIComponent(f)}`);

  const rows = { prep: [], docx: [], pdf: [], lo: [] };
  const sizes = { prep: 0, docx: 0, pdf: 0, lo: 0, pages: 0, loPages: 0 };
  for (let i = 0; i < runs; i++) {
    const r = await page.evaluate(async ({ urls }) => {
      const E = window.__docEngine;
      const shots = urls.map((_, i) => ({ id: i + 1, fileId: 1, seq: 0, timeSecs: i * 2, name: `shot-${String(i + 1).padStart(3, '0')}`, featured: i % 10 === 5 }));
      const tags = (id) => [id <= 50 ? 1 : 2];
      const model = E.generateDocumentModel(E.newDocumentModel('A4', { size: 10.5 }), shots, [{ id: 1, name: '门口' }, { id: 2, name: 'Car' }], tags, '证据 1', '案件 7', 'zh-CN');
      const annotations = {};
      for (let id = 1; id <= 100; id += 5) {
        annotations[id] = [
          { kind: 'rect', x: 0.2, y: 0.2, w: 0.3, h: 0.3, color: '#ff3b30', size: 3 },
          { kind: 'arrow', x1: 0.8, y1: 0.8, x2: 0.55, y2: 0.55, color: '#ff3b30', size: 3 },
          { kind: 'text', x: 0.1, y: 0.12, text: '车辆 A', relSize: 0.03, color: '#ff3b30' },
          { kind: 'mosaic', x: 0.6, y: 0.1, w: 0.2, h: 0.1 },
        ];
      }
      // Images as the generate screen prepares them: compression on at 200 dpi, as many at once
      // as the machine has cores.
      const t0 = performance.now();
      const jobs = shots.map((s) => {
        const W = E.exportImageWidth(model, s.id);
        const R = annotations[s.id] ? Math.min(400, 200 + 100) : 200;
        return {
          read: async () => new Uint8Array(await (await fetch(urls[s.id - 1])).arrayBuffer()),
          maxWidth: Math.min(3000, Math.round((W * R) / 200)),
          items: annotations[s.id] ?? null,
          type: 'image/jpeg',
          quality: 0.84,
        };
      });
      const prepared = await E.prepareExportImages(jobs);
      const pictures = {};
      const images = {};
      let prepBytes = 0;
      prepared.forEach((p, i) => {
        if (!p) throw new Error(`shot ${i + 1} could not be prepared`);
        pictures[i + 1] = p;
        images[i + 1] = { w: p.w, h: p.h, src: urls[i] };
        prepBytes += p.bytes.length;
      });
      const t1 = performance.now();
      const ctx = { docLocale: 'zh-CN', images, names: Object.fromEntries(shots.map((s) => [s.id, s.name])), annotations };
      const layout = E.layoutDocument(model, ctx);
      const docx = await E.buildDocumentDocx(model, { docLocale: 'zh-CN', images: pictures, layout, names: ctx.names });
      const t2 = performance.now();
      const pdfLayout = E.layoutDocument(model, ctx);
      const pdf = await E.buildDocumentPdf(pdfLayout.pages);
      const t3 = performance.now();
      if (docx.missingShots.length || pdf.missingShots.length) throw new Error('pictures missing');
      return { prep: t1 - t0, docx: t2 - t1, pdf: t3 - t2, prepBytes, pages: pdfLayout.pages.length, docxB64: E.toBase64(docx.bytes), pdfBytes: pdf.bytes.length };
    }, { urls });
    const docxFile = path.join(work, `run${i}.docx`);
    writeFileSync(docxFile, Buffer.from(r.docxB64, 'base64'));
    const profile = mkdtempSync(path.join(work, 'lo-'));
    const t0 = performance.now();
    await run('soffice', [`-env:UserInstallation=file://${profile}`, '--headless', '--convert-to', 'pdf', '--outdir', work, docxFile], { timeout: 600_000 });
    rows.lo.push(performance.now() - t0);
    const loPdf = docxFile.replace(/\.docx$/, '.pdf');
    sizes.lo = statSync(loPdf).size;
    sizes.loPages = Number(/^Pages:\s+(\d+)$/m.exec((await run('pdfinfo', [loPdf])).stdout)[1]);
    rows.prep.push(r.prep);
    rows.docx.push(r.docx);
    rows.pdf.push(r.pdf);
    sizes.prep = r.prepBytes;
    sizes.docx = statSync(docxFile).size;
    sizes.pdf = r.pdfBytes;
    sizes.pages = r.pages;
  }
  const row = (label, xs, size, what) =>
    console.log(`  ${label.padEnd(30)} ${(median(xs) / 1000).toFixed(2).padStart(7)} s  ${mb(size).padStart(9)}  ${what}`);
  console.log(`${count} shots of 1920 x 1080, two chapters, ten key images, twenty annotated; ${runs} runs, median:`);
  row('image preparation', rows.prep, sizes.prep, 'decode, scale to print width, burn annotations, JPEG');
  row('layout + DOCX', rows.docx, sizes.docx, 'the page engine, docx package');
  row('layout + PDF', rows.pdf, sizes.pdf, `${sizes.pages} pages painted at 3 px/pt, pdf-lib`);
  row('LibreOffice DOCX -> PDF', rows.lo, sizes.lo, `soffice --convert-to pdf of the same DOCX, ${sizes.loPages} pages`);
  const ratio = (a, b) => (a / b).toFixed(2);
  console.log(`  ratio (images + DOCX) / LibreOffice time: ${ratio(median(rows.prep) + median(rows.docx), median(rows.lo))}`);
  console.log(`  ratio (images + PDF) / LibreOffice time:  ${ratio(median(rows.prep) + median(rows.pdf), median(rows.lo))}`);
  console.log(`  ratio our PDF / LibreOffice PDF size:     ${ratio(sizes.pdf, sizes.lo)}`);
  console.log(`  ratio DOCX / LibreOffice PDF size:        ${ratio(sizes.docx, sizes.lo)}`);
});
