// The document engine in Debian's Chromium, driven through the engine page of the program's own
// build: the annotation rasteriser on canvas pixels, the PDF writer read back with poppler and
// ImageMagick, the preview against the PDF page rendered by pdftoppm, and the DOCX converted by
// LibreOffice. Pictures are files served by the program's media server.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { promisify } from 'node:util';
import { launchBrowser, repoRoot, screenshotDir, startHeadless } from './harness.mjs';

const run = promisify(execFile);
const { unzipSync, strFromU8 } = createRequire(path.join(repoRoot, 'web/package.json'))('fflate');

let app;
let browser;
let page;
let dir;

/** Makes a picture file with ffmpeg: a solid colour, or a test pattern. */
async function picture(name, w, h, source = 'color=c=0x2266cc') {
  const file = path.join(dir, name);
  await run('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', `${source}:s=${w}x${h}`, '-frames:v', '1', file], { timeout: 60_000 });
  return file;
}

async function engine(fn, arg) {
  return page.evaluate(fn, arg);
}

before(async () => {
  dir = mkdtempSync(path.join(tmpdir(), 'qm-doc-e2e-'));
  app = await startHeadless();
  browser = await launchBrowser();
  page = await browser.newPage({ viewport: { width: 1000, height: 1200 }, deviceScaleFactor: 1 });
  await page.goto(new URL('engine-test.html', app.ready.page).href);
  await page.waitForFunction(() => !!window.__docEngine, null, { timeout: 30_000 });
  await picture('blue.png', 1600, 900, 'color=c=0x2266cc');
  await picture('green.png', 900, 1600, 'color=c=0x22aa44');
  await picture('wide.png', 1600, 800, 'color=c=0x2266cc');
  await picture('pattern.jpg', 1920, 1080, 'testsrc2=rate=1');
});

after(async () => {
  await browser?.close();
  await app?.stop();
  app?.home.cleanup();
  if (dir) rmSync(dir, { recursive: true, force: true });
});

const streamUrl = (file) => `${app.ready.media}/stream?path=${encodeURIComponent(file)}`;

describe('annotation rasteriser', () => {
  test('draws, skips and pixelates as the marks say, on canvas pixels', async () => {
    const r = await engine(() => {
      const E = window.__docEngine;
      const canvas = (w, h, fill) => {
        const c = document.createElement('canvas');
        c.width = w;
        c.height = h;
        const ctx = c.getContext('2d');
        if (fill) {
          ctx.fillStyle = fill;
          ctx.fillRect(0, 0, w, h);
        }
        return ctx;
      };
      const pixels = (ctx) => ctx.getImageData(0, 0, ctx.canvas.width, ctx.canvas.height).data;
      const same = (a, b) => a.length === b.length && a.every((v, i) => v === b[i]);
      const stripes = (n = 200) => {
        const ctx = canvas(n, n, '#fff');
        ctx.fillStyle = '#000';
        for (let x = 0; x < n; x += 2) ctx.fillRect(x, 0, 1, n);
        return ctx;
      };
      const place = (boxW, boxH = boxW) => ({ boxW, boxH, imgW: boxW, imgH: boxH });
      const out = {};

      // Nothing drawn for an empty list, an absent one, "transform" items and empty entries.
      const base = stripes();
      const before = pixels(base).slice();
      E.drawAnnotations(base, [], place(200));
      E.drawAnnotations(base, undefined, place(200));
      E.drawAnnotations(base, [null, { kind: 'transform', x: 0, y: 0, w: 1, h: 1 }, { kind: 'unknown' }], place(200));
      out.untouched = same(before, pixels(base));

      // A mosaic under 2 pixels wide, or outside the canvas, changes nothing.
      E.drawAnnotations(base, [{ kind: 'mosaic', x: 0.1, y: 0.1, w: 0.005, h: 0.5 }, { kind: 'mosaic', x: 1.2, y: 0, w: 0.5, h: 0.5 }], place(200));
      out.smallMosaic = same(before, pixels(base));

      // A mosaic pixelates the marks drawn before it; the marks after it stay sharp.
      const m = stripes(800);
      E.drawAnnotations(
        m,
        [
          { kind: 'rect', x: 0.25, y: 0.25, w: 0.25, h: 0.25, color: '#ff0000', size: 3 },
          { kind: 'mosaic', x: 0.2, y: 0.2, w: 0.4, h: 0.4 },
          { kind: 'rect', x: 0.3, y: 0.3, w: 0.2, h: 0.2, color: '#00ff00', size: 8 },
        ],
        place(800),
      );
      const d = m.getImageData(0, 0, 800, 800).data;
      const at = (x, y) => Array.from(d.slice((y * 800 + x) * 4, (y * 800 + x) * 4 + 3));
      let pureRed = 0;
      let pureGreen = 0;
      for (let y = 160; y < 480; y++) {
        for (let x = 160; x < 480; x++) {
          const [R, G, B] = at(x, y);
          if (R === 255 && G === 0 && B === 0) pureRed++;
          if (R === 0 && G === 255 && B === 0) pureGreen++;
        }
      }
      out.redLeftSharp = pureRed;
      out.greenSharp = pureGreen;
      // Inside the mosaic the 1-pixel stripes are gone: neighbours are equal within a block.
      out.insideBlock = JSON.stringify(at(170, 250)) === JSON.stringify(at(171, 250));
      out.outsideStripes = JSON.stringify(at(100, 10)) !== JSON.stringify(at(101, 10));
      // Exactly the mosaic's rectangle, from x = 160, turns into blocks of 10 pixels; the stripes
      // just left of it stay.
      const key = (x, y) => JSON.stringify(at(x, y));
      const run = (x0, y) => Array.from({ length: 10 }, (_, i) => key(x0 + i, y)).every((k, _, a) => k === a[0]);
      out.blockEdge = key(158, 300) !== key(159, 300) && run(160, 300) && run(170, 300);

      // Line widths scale from 800 pixels and stop at 0.5: coverage summed across a vertical edge.
      const coverage = (size) => {
        const ctx = canvas(400, 100);
        E.drawAnnotations(ctx, [{ kind: 'rect', x: 0.25, y: 0.1, w: 0.5, h: 0.8, size }], place(400, 100));
        const row = ctx.getImageData(0, 50, 200, 1).data;
        let a = 0;
        for (let i = 3; i < row.length; i += 4) a += row[i];
        return a / 255;
      };
      out.width3 = coverage(3);
      out.width05 = coverage(0.5);

      // relSize wins over size: 0.02 of a 1000-pixel box is the same 20-pixel font as size 16 there.
      const text = (item) => {
        const ctx = canvas(1000, 200, '#fff');
        E.drawAnnotations(ctx, [{ kind: 'text', x: 0.1, y: 0.5, text: 'Ab证', color: '#000', ...item }], place(1000, 200));
        return pixels(ctx);
      };
      out.relSizeSame = same(text({ relSize: 0.02, size: 99 }), text({ size: 16 }));
      out.relSizeDiffers = !same(text({ relSize: 0.03 }), text({ size: 16 }));

      // A zero-length arrow: a head 3 x L long along the x axis, L = 3 at 800 pixels.
      const arrow = canvas(800, 200);
      E.drawAnnotations(arrow, [{ kind: 'arrow', x1: 0.25, y1: 0.5, x2: 0.25, y2: 0.5, size: 3, color: '#000' }], place(800, 200));
      const row = arrow.getImageData(0, 100, 800, 1).data;
      const inked = [];
      for (let x = 0; x < 800; x++) if (row[x * 4 + 3] > 128) inked.push(x);
      out.arrowFrom = inked[0];
      out.arrowTo = inked.at(-1);

      // An empty middle line puts the third line 2.4 x F below the first (F = 40 at relSize 0.05).
      const lines = canvas(800, 400, '#fff');
      E.drawAnnotations(lines, [{ kind: 'text', x: 0.1, y: 0.2, text: 'H\n\nH', relSize: 0.05, color: '#000' }], place(800, 400));
      const col = lines.getImageData(80, 0, 40, 400).data;
      const inkRows = [];
      for (let y = 0; y < 400; y++) {
        let ink = false;
        for (let x = 0; x < 40; x++) if (col[(y * 40 + x) * 4] < 128) ink = true;
        if (ink) inkRows.push(y);
      }
      const bottoms = inkRows.filter((y, i) => inkRows[i + 1] !== y + 1);
      out.lineBottoms = bottoms;
      return out;
    });
    assert.equal(r.untouched, true, 'empty lists, absent lists and skipped items leave the canvas as it was');
    assert.equal(r.smallMosaic, true, 'a mosaic under 2 px or off the canvas changes nothing');
    assert.equal(r.redLeftSharp, 0, 'the red frame under the mosaic is pixelated');
    assert.ok(r.greenSharp > 500, `the green frame over the mosaic is sharp (${r.greenSharp} pure pixels)`);
    assert.equal(r.insideBlock, true);
    assert.equal(r.outsideStripes, true);
    assert.equal(r.blockEdge, true);
    assert.ok(Math.abs(r.width3 - 1.5) < 0.2, `size 3 in a 400-px box strokes 1.5 px (${r.width3})`);
    assert.ok(Math.abs(r.width05 - 0.5) < 0.2, `size 0.5 in a 400-px box strokes the 0.5 px floor (${r.width05})`);
    assert.equal(r.relSizeSame, true);
    assert.equal(r.relSizeDiffers, true);
    // The head lies along the x axis, 3 x L = 9 px back from the tip at x = 200 (the zero-length
    // shaft itself is pruned by the canvas, as canvases prune zero-length segments).
    assert.ok(r.arrowFrom >= 191 && r.arrowFrom <= 193, `the head reaches 9 px back along x (${r.arrowFrom})`);
    assert.ok(r.arrowTo >= 197 && r.arrowTo <= 200, `nothing past the tip (${r.arrowTo})`);
    assert.equal(r.lineBottoms.length, 2);
    assert.ok(Math.abs(r.lineBottoms[1] - r.lineBottoms[0] - 96) <= 1, `third line 2.4 F below the first (${r.lineBottoms})`);
  });
});

describe('export image preparation', () => {
  test('scales to the print width, burns annotations in and encodes as asked; bytes that do not decode give nothing', async () => {
    const url = streamUrl(path.join(dir, 'pattern.jpg'));
    const r = await engine(async ({ url }) => {
      const E = window.__docEngine;
      const bytes = new Uint8Array(await (await fetch(url)).arrayBuffer());
      const head = (p) => p && [p.mime, p.w, p.h, Array.from(p.bytes.slice(0, 4))];
      const pixel = async (p, x, y) => {
        const bmp = await createImageBitmap(new Blob([p.bytes], { type: p.mime }));
        const c = new OffscreenCanvas(bmp.width, bmp.height);
        const ctx = c.getContext('2d');
        ctx.drawImage(bmp, 0, 0);
        return Array.from(ctx.getImageData(x, y, 1, 1).data.slice(0, 3));
      };
      const mask = [{ kind: 'mask', x: 0, y: 0, w: 0.5, h: 0.5, color: '#00ff00' }];
      const jpeg = await E.prepareExportImage(bytes, 666, null, 'image/jpeg', 0.84);
      const png = await E.prepareExportImage(bytes, 999, mask, 'image/png');
      const whole = await E.prepareExportImage(bytes, 5000, null, 'image/jpeg');
      return {
        jpeg: head(jpeg),
        png: head(png),
        whole: head(whole),
        masked: await pixel(png, 100, 100),
        unmasked: await pixel(png, 900, 500),
        broken: await E.prepareExportImage(new Uint8Array([1, 2, 3]), 600, null, 'image/jpeg'),
        many: (
          await E.prepareExportImages(
            [
              { read: async () => bytes, maxWidth: 100, type: 'image/jpeg' },
              { read: async () => { throw new Error('gone'); }, maxWidth: 100, type: 'image/jpeg' },
              { read: async () => bytes, maxWidth: 200, type: 'image/png' },
            ],
            undefined,
            2,
          )
        ).map((p) => p && [p.mime, p.w]),
      };
    }, { url });
    assert.deepEqual(r.jpeg, ['image/jpeg', 666, 375, [0xff, 0xd8, 0xff, 0xe0]]);
    assert.deepEqual(r.png, ['image/png', 999, 562, [0x89, 0x50, 0x4e, 0x47]]);
    assert.deepEqual(r.whole.slice(1, 3), [1920, 1080]);
    assert.deepEqual(r.masked, [0, 255, 0]);
    assert.notDeepEqual(r.unmasked, [0, 255, 0]);
    assert.equal(r.broken, null);
    assert.deepEqual(r.many, [['image/jpeg', 100], null, ['image/png', 200]], 'many at once keep their order; a read that fails gives null');
  });
});

/** Runs a command and gives its standard output. */
async function out(cmd, args, timeout = 60_000) {
  return (await run(cmd, args, { timeout, maxBuffer: 64 << 20 })).stdout;
}

async function savePdf(name, base64) {
  const file = path.join(dir, name);
  writeFileSync(file, Buffer.from(base64, 'base64'));
  return file;
}

describe('PDF writer', () => {
  test('paints three A4 pages as one 1786 x 2526 JPEG each, quality 95 where a label is and 92 elsewhere', async () => {
    const blue = streamUrl(path.join(dir, 'blue.png'));
    const b64 = await engine(async ({ blue }) => {
      const E = window.__docEngine;
      const model = E.normalizeDocumentModel({
        v: 2,
        sections: [
          { id: 's', blocks: [{ id: 'g', kind: 'grid', manualLayout: true, cols: 1, rows: 1, shotRefs: [{ shotId: 1 }] }, { id: 'd', kind: 'divider', style: 'page' }, { id: 't', kind: 'text', text: 'Second page' }, { id: 'd2', kind: 'divider', style: 'page' }, { id: 't2', kind: 'text', text: 'Third' }] },
        ],
      });
      const layout = E.layoutDocument(model, {
        docLocale: 'en-US',
        images: { 1: { w: 1600, h: 900, src: blue } },
        annotations: { 1: [{ kind: 'text', x: 0.1, y: 0.2, text: 'label', relSize: 0.05 }] },
      });
      const pdf = await E.buildDocumentPdf(layout.pages);
      return { pages: layout.pages.length, bytes: E.toBase64(pdf.bytes), missing: pdf.missingShots };
    }, { blue });
    assert.equal(b64.pages, 3);
    assert.deepEqual(b64.missing, []);
    const file = await savePdf('three.pdf', b64.bytes);
    const info = await out('pdfinfo', ['-f', '1', '-l', '3', file]);
    assert.match(info, /^Pages:\s+3$/m);
    for (const n of [1, 2, 3]) assert.match(info, new RegExp(`^Page\\s+${n} size:\\s+595\\.28 x 841\\.89 pts`, 'm'));
    assert.doesNotMatch(await out('pdffonts', [file]), /Type|TrueType|CID/, 'no embedded font');
    assert.equal((await out('pdftotext', [file, '-'])).trim(), '', 'no text layer');
    const list = (await out('pdfimages', ['-list', file])).trim().split('\n').slice(2).map((l) => l.trim().split(/\s+/));
    assert.deepEqual(list.map((c) => [c[0], c[3], c[4], c[8]]), [['1', '1786', '2526', 'jpeg'], ['2', '1786', '2526', 'jpeg'], ['3', '1786', '2526', 'jpeg']]);
    await run('pdfimages', ['-j', file, path.join(dir, 'three')]);
    const jpegs = readdirSync(dir).filter((f) => /^three-\d+\.jpg$/.test(f)).sort();
    const qualities = [];
    for (const j of jpegs) qualities.push((await out('identify', ['-format', '%Q', path.join(dir, j)])).trim());
    assert.deepEqual(qualities, ['95', '92', '92']);
  });

  test('moves annotation rectangles onto a picture drawn in another aspect, and leaves a picture that fails white and reported', async () => {
    const wide = streamUrl(path.join(dir, 'wide.png'));
    const gone = streamUrl(path.join(dir, 'no-such-picture.png'));
    const r = await engine(async ({ wide, gone }) => {
      const E = window.__docEngine;
      const model = E.normalizeDocumentModel({ v: 2, sections: [{ id: 's', blocks: [{ id: 'g', kind: 'grid', manualLayout: true, cols: 2, rows: 1, shotRefs: [{ shotId: 1 }, { shotId: 2 }] }] }] });
      // The layout knows both shots as 4:3; the file of shot 1 is 2:1.
      const layout = E.layoutDocument(model, {
        images: { 1: { w: 800, h: 600, src: wide }, 2: { w: 800, h: 600, src: gone } },
        annotations: {
          1: [{ kind: 'rect', x: 0, y: 0, w: 1, h: 1, color: '#ff0000', size: 8 }],
          2: [{ kind: 'mask', x: 0, y: 0, w: 1, h: 1, color: '#ff0000' }],
        },
      });
      const pg = layout.pages[0];
      const boxes = pg.items.filter((i) => i.t === 'image').map((i) => ({ x: i.x * 3, y: i.y * 3, w: i.w * 3, h: i.h * 3 }));
      const { jpeg, missing } = await E.renderPageJpeg(pg);
      const bmp = await createImageBitmap(new Blob([jpeg], { type: 'image/jpeg' }));
      const c = new OffscreenCanvas(bmp.width, bmp.height);
      const ctx = c.getContext('2d');
      ctx.drawImage(bmp, 0, 0);
      const d = ctx.getImageData(0, 0, bmp.width, bmp.height).data;
      const px = (x, y) => Array.from(d.slice((Math.round(y) * bmp.width + Math.round(x)) * 4, (Math.round(y) * bmp.width + Math.round(x)) * 4 + 3));
      const isRed = ([R, G, B]) => R > 200 && G < 80 && B < 80;
      // Shot 1: red rows down the middle column of its box.
      const b = boxes[0];
      const redRows = [];
      for (let y = Math.floor(b.y); y < b.y + b.h; y++) if (isRed(px(b.x + b.w / 2, y))) redRows.push(y);
      // Shot 2: its box is white (the mask is drawn as laid out, over it) apart from the mask.
      const b2 = boxes[1];
      // The middle of the frame's top and bottom strokes.
      const runEnd = (rows, from, step) => {
        let i = from;
        while (rows[i + step] === rows[i] + step) i += step;
        return rows[i];
      };
      const top = (redRows[0] + runEnd(redRows, 0, 1)) / 2;
      const bottom = (redRows.at(-1) + runEnd(redRows, redRows.length - 1, -1)) / 2;
      return { missing, box: b, redTop: top, redBottom: bottom, maskRed: isRed(px(b2.x + b2.w / 2, b2.y + b2.h / 2)), b2 };
    }, { wide, gone });
    const drawnH = r.box.w / 2;
    const drawnTop = r.box.y + (r.box.h - drawnH) / 2;
    assert.ok(Math.abs(r.redTop - drawnTop) <= 2, `the frame's top follows the picture (${r.redTop} vs ${drawnTop}, box top ${r.box.y})`);
    assert.ok(Math.abs(r.redBottom - (drawnTop + drawnH)) <= 2, `the frame's bottom follows the picture (${r.redBottom})`);
    assert.deepEqual(r.missing, [2]);
    assert.equal(r.maskRed, true);

    const white = await engine(async ({ gone }) => {
      const E = window.__docEngine;
      const pg = { index: 0, w: 200, h: 200, sectionId: 's', items: [{ t: 'image', blockId: 'g', x: 20, y: 20, w: 100, h: 100, src: gone, shotId: 9 }] };
      const pdf = await E.buildDocumentPdf([pg]);
      const { jpeg } = await E.renderPageJpeg(pg);
      const bmp = await createImageBitmap(new Blob([jpeg], { type: 'image/jpeg' }));
      const c = new OffscreenCanvas(bmp.width, bmp.height);
      const ctx = c.getContext('2d');
      ctx.drawImage(bmp, 0, 0);
      const d = ctx.getImageData(60, 60, 300, 300).data;
      let min = 255;
      for (let i = 0; i < d.length; i += 4) min = Math.min(min, d[i], d[i + 1], d[i + 2]);
      return { min, missing: pdf.missingShots };
    }, { gone });
    assert.ok(white.min >= 250, `the box of a picture that fails stays white (${white.min})`);
    assert.deepEqual(white.missing, [9]);
  });
});

describe('preview and PDF', () => {
  test('draw the same page: picture boxes within 2 px and few differing pixels at 96 dpi', async () => {
    const blue = streamUrl(path.join(dir, 'blue.png'));
    const green = streamUrl(path.join(dir, 'green.png'));
    const r = await engine(async ({ blue, green }) => {
      const E = window.__docEngine;
      const fonts = ['"Noto Serif CJK SC"', '"Noto Sans CJK SC"'].map((f) => [f, document.fonts.check(`16px ${f}`, '证据')]);
      const model = E.normalizeDocumentModel({
        v: 2,
        page: { header: { text: '案件 12 · 证据册' } },
        sections: [
          {
            id: 's',
            key: 'cat:1',
            blocks: [
              { id: 'h', kind: 'heading', text: '现场照片 Scene photos' },
              { id: 't', kind: 'text', text: '本组截图取自监控录像，时间为 2024 年 3 月 5 日。The recording shows the front door.' },
              { id: 'g', kind: 'grid', manualLayout: true, cols: 2, rows: 2, shotRefs: [{ shotId: 1 }, { shotId: 2 }] },
            ],
          },
        ],
      });
      const layout = E.layoutDocument(model, {
        docLocale: 'zh-CN',
        images: { 1: { w: 1600, h: 900, src: blue }, 2: { w: 900, h: 1600, src: green } },
        names: { 1: '门口', 2: 'Door 2' },
        captions: { 1: '嫌疑人进入' },
        annotations: { 1: [{ kind: 'rect', x: 0.2, y: 0.2, w: 0.5, h: 0.5, color: '#ff3b30', size: 4 }, { kind: 'arrow', x1: 0.9, y1: 0.9, x2: 0.6, y2: 0.6 }] },
      });
      const pg = layout.pages[0];
      await E.showPreview(pg, 1);
      const pdf = await E.buildDocumentPdf([pg]);
      return { fonts, pdf: E.toBase64(pdf.bytes), w: pg.w, h: pg.h };
    }, { blue, green });
    for (const [family, ok] of r.fonts) assert.equal(ok, true, `${family} is installed, so Chinese is drawn as glyphs`);
    const shot = await page.locator('.doc-page-html').screenshot();
    writeFileSync(path.join(screenshotDir(), 'document-preview.png'), shot);
    const file = await savePdf('preview.pdf', r.pdf);
    await run('pdftoppm', ['-r', '96', '-png', '-singlefile', file, path.join(dir, 'preview-pdf')]);
    const ppm = readFileSync(path.join(dir, 'preview-pdf.png'));
    writeFileSync(path.join(screenshotDir(), 'document-preview-pdf.png'), ppm);

    const cmp = await engine(async ({ a, b }) => {
      const decode = async (b64) => {
        const bmp = await createImageBitmap(new Blob([window.__docEngine.fromBase64(b64)], { type: 'image/png' }));
        const c = new OffscreenCanvas(bmp.width, bmp.height);
        const ctx = c.getContext('2d');
        ctx.drawImage(bmp, 0, 0);
        return { w: bmp.width, h: bmp.height, d: ctx.getImageData(0, 0, bmp.width, bmp.height).data };
      };
      const A = await decode(a);
      const B = await decode(b);
      const w = Math.min(A.w, B.w);
      const h = Math.min(A.h, B.h);
      const box = (img, match) => {
        let x0 = Infinity, y0 = Infinity, x1 = -1, y1 = -1;
        for (let y = 0; y < h; y++) {
          for (let x = 0; x < w; x++) {
            const i = (y * img.w + x) * 4;
            if (match(img.d[i], img.d[i + 1], img.d[i + 2])) {
              x0 = Math.min(x0, x); y0 = Math.min(y0, y); x1 = Math.max(x1, x); y1 = Math.max(y1, y);
            }
          }
        }
        return [x0, y0, x1, y1];
      };
      const near = (R, G, B) => (r, g, b) => Math.abs(r - R) < 40 && Math.abs(g - G) < 40 && Math.abs(b - B) < 40;
      let differing = 0;
      for (let y = 0; y < h; y++) {
        for (let x = 0; x < w; x++) {
          const i = (y * A.w + x) * 4;
          const j = (y * B.w + x) * 4;
          const diff = Math.max(Math.abs(A.d[i] - B.d[j]), Math.abs(A.d[i + 1] - B.d[j + 1]), Math.abs(A.d[i + 2] - B.d[j + 2]));
          if (diff > 64) differing++;
        }
      }
      return {
        sizes: [A.w, A.h, B.w, B.h],
        blue: [box(A, near(0x22, 0x66, 0xcc)), box(B, near(0x22, 0x66, 0xcc))],
        green: [box(A, near(0x22, 0xaa, 0x44)), box(B, near(0x22, 0xaa, 0x44))],
        share: differing / (w * h),
      };
    }, { a: shot.toString('base64'), b: ppm.toString('base64') });
    const [aw, ah, bw, bh] = cmp.sizes;
    assert.ok(Math.abs(aw - bw) <= 1 && Math.abs(ah - bh) <= 1, `same page size (${cmp.sizes})`);
    for (const [name, [a, b]] of Object.entries({ blue: cmp.blue, green: cmp.green })) {
      assert.ok(a[0] < Infinity, `${name} picture found in the preview`);
      a.forEach((v, i) => assert.ok(Math.abs(v - b[i]) <= 2, `${name} picture box within 2 px: ${a} vs ${b}`));
    }
    // Text is drawn by two renderers (HTML and canvas) and the page picture is a JPEG: a few
    // percent of the pixels may differ by more than a quarter of the range, no more.
    assert.ok(cmp.share < 0.02, `differing pixels ${(cmp.share * 100).toFixed(2)} %`);
  });
});

/** Converts a DOCX to PDF with LibreOffice in a profile of its own and gives the PDF's page count. */
async function libreOfficePages(docx) {
  const profile = mkdtempSync(path.join(dir, 'lo-'));
  await run('soffice', [`-env:UserInstallation=file://${profile}`, '--headless', '--convert-to', 'pdf', '--outdir', dir, docx], { timeout: 240_000 });
  const pdf = docx.replace(/\.docx$/, '.pdf');
  return Number(/^Pages:\s+(\d+)$/m.exec(await out('pdfinfo', [pdf]))[1]);
}

describe('DOCX writer', () => {
  test('a generated document converts with LibreOffice to the page count of its own PDF', async () => {
    const files = { 1: 'blue.png', 2: 'pattern.jpg', 3: 'blue.png', 4: 'pattern.jpg', 5: 'green.png', 6: 'pattern.jpg', 7: 'blue.png', 8: 'pattern.jpg' };
    const urls = Object.fromEntries(Object.entries(files).map(([id, f]) => [id, streamUrl(path.join(dir, f))]));
    const r = await engine(async ({ urls }) => {
      const E = window.__docEngine;
      const shots = Object.keys(urls).map((id) => ({ id: Number(id), fileId: 1, seq: 0, timeSecs: Number(id) * 10, name: `shot-${id}`, featured: id === '2' }));
      const tags = (id) => (id <= 4 ? [10] : [20]);
      const base = E.newDocumentModel('A4', { size: 10.5 });
      const model = E.generateDocumentModel(base, shots, [{ id: 10, name: '门口', nameLong: '门口监控' }, { id: 20, name: 'Car' }], tags, '证据 1', '案件 7', 'zh-CN');
      const images = {};
      const pictures = {};
      for (const [id, url] of Object.entries(urls)) {
        const bytes = new Uint8Array(await (await fetch(url)).arrayBuffer());
        const prepared = await E.prepareExportImage(bytes, E.exportImageWidth(model, Number(id)), null, 'image/jpeg', 0.84);
        pictures[id] = prepared;
        images[id] = { w: prepared.w, h: prepared.h, src: url };
      }
      const notes = [
        { shotId: 1, shotName: 'shot-1', kind: 'note', purpose: 'evidence', body: '进入时间 10:02' },
        { shotId: 5, shotName: 'shot-5', kind: 'note', purpose: 'evidence', body: 'Plate visible' },
      ];
      const videos = [{ name: 'cam.mp4', durationSec: 600, files: [{ name: 'cam.mp4', sizeBytes: 73400320, durationSec: 600, hash: 'a'.repeat(64), trust: [] }] }];
      const images2 = [{ name: 'photo.jpg', width: 1920, height: 1080, sizeBytes: 524288, sha256: 'b'.repeat(64), trust: [] }];
      const focus = { 2: { purpose: '证明被告到场' } };
      const ctx = { docLocale: 'zh-CN', images, names: Object.fromEntries(shots.map((s) => [s.id, s.name])), captions: { 3: '车辆' }, notes, focus, videos, images2 };
      const layout = E.layoutDocument(model, ctx);
      const pdf = await E.buildDocumentPdf(layout.pages);
      const docx = await E.buildDocumentDocx(model, { ...ctx, images: pictures, layout });
      return { kinds: model.sections.map((s) => s.blocks.map((b) => b.kind)), pages: layout.pages.length, pdf: E.toBase64(pdf.bytes), docx: E.toBase64(docx.bytes), missing: docx.missingShots };
    }, { urls });
    assert.deepEqual(r.kinds, [['cover', 'toc', 'source', 'notesIndex'], ['heading', 'grid', 'feature'], ['heading', 'grid']]);
    assert.deepEqual(r.missing, []);
    const pdf = await savePdf('generated-own.pdf', r.pdf);
    assert.match(await out('pdfinfo', [pdf]), new RegExp(`^Pages:\\s+${r.pages}$`, 'm'));
    const docx = path.join(dir, 'generated.docx');
    writeFileSync(docx, Buffer.from(r.docx, 'base64'));
    assert.equal(await libreOfficePages(docx), r.pages);
  });

  test('a document whose captions and names hold control characters is well-formed and converts', async () => {
    const blue = streamUrl(path.join(dir, 'blue.png'));
    const b64 = await engine(async ({ blue }) => {
      const E = window.__docEngine;
      const model = E.normalizeDocumentModel({
        v: 2,
        page: { header: { text: 'Case\u0001 · 证据册' }, footer: { text: 'foot\u001fer' } },
        sections: [{ id: 's', blocks: [{ id: 'h', kind: 'heading', text: 'Head\u0007ing' }, { id: 'g', kind: 'grid', shotRefs: [{ shotId: 1 }] }, { id: 't', kind: 'text', text: 'para\u000bgraph' }] }],
      });
      const bytes = new Uint8Array(await (await fetch(blue)).arrayBuffer());
      const pic = await E.prepareExportImage(bytes, 600, null, 'image/png');
      const ctx = { docLocale: 'en-US', names: { 1: 'na\u0000me' }, captions: { 1: 'cap\u0002tion\u001b' } };
      const layout = E.layoutDocument(model, { ...ctx, images: { 1: { w: pic.w, h: pic.h, src: blue } } });
      return E.toBase64((await E.buildDocumentDocx(model, { ...ctx, images: { 1: pic }, layout })).bytes);
    }, { blue });
    const docx = path.join(dir, 'control.docx');
    writeFileSync(docx, Buffer.from(b64, 'base64'));
    const parts = unzipSync(readFileSync(docx));
    for (const name of Object.keys(parts).filter((n) => n.endsWith('.xml'))) {
      assert.doesNotMatch(strFromU8(parts[name]), /[\u0000-\u0008\u000b\u000c\u000e-\u001f]/, `${name} holds no control character`);
    }
    // Every XML part parses with a strict XML parser.
    const parse = 'import sys, zipfile, xml.dom.minidom as m\nz = zipfile.ZipFile(sys.argv[1])\nfor n in z.namelist():\n    if n.endswith((".xml", ".rels")): m.parseString(z.read(n))';
    await run('python3', ['-c', parse, docx], { timeout: 30_000 });
    assert.match(strFromU8(parts['word/document.xml']), /name\u3000caption/);
    assert.ok((await libreOfficePages(docx)) >= 1);
  });
});

/** The share of a PDF page's pixels (rendered by poppler) within 40 of a colour on each channel. */
async function colourShare(pdf, n, [R, G, B]) {
  const stem = path.join(dir, `page-${path.basename(pdf, '.pdf')}-${n}`);
  await run('pdftoppm', ['-f', String(n), '-l', String(n), '-r', '24', '-png', '-singlefile', pdf, stem], { timeout: 60_000 });
  return engine(async ({ b64, R, G, B }) => {
    const bmp = await createImageBitmap(new Blob([window.__docEngine.fromBase64(b64)], { type: 'image/png' }));
    const c = new OffscreenCanvas(bmp.width, bmp.height);
    const ctx = c.getContext('2d');
    ctx.drawImage(bmp, 0, 0);
    const d = ctx.getImageData(0, 0, bmp.width, bmp.height).data;
    let hits = 0;
    for (let i = 0; i < d.length; i += 4) if (Math.abs(d[i] - R) < 40 && Math.abs(d[i + 1] - G) < 40 && Math.abs(d[i + 2] - B) < 40) hits++;
    return hits / (bmp.width * bmp.height);
  }, { b64: readFileSync(`${stem}.png`).toString('base64'), R, G, B });
}

describe('contents page numbers', () => {
  test('name the page each block is drawn on, in the preview, the PDF and LibreOffice’s layout of the DOCX, key images included', async () => {
    // Each chapter: a heading and a grid of blue or green shots on one page; its key images
    // (red, yellow, magenta), which the generator places after the grid without a break of
    // their own, each on the pages after it.
    const colours = { blue: [0x22, 0x66, 0xcc], green: [0x22, 0xaa, 0x44], red: [0xdd, 0x22, 0x22], yellow: [0xee, 0xcc, 0x11], magenta: [0xcc, 0x22, 0xcc] };
    for (const [name, [R, G, B]] of Object.entries(colours)) {
      const hex = [R, G, B].map((v) => v.toString(16).padStart(2, '0')).join('');
      await picture(`toc-${name}.png`, 1600, 900, `color=c=0x${hex}`);
    }
    const shotColour = { 1: 'blue', 2: 'blue', 3: 'blue', 4: 'red', 5: 'yellow', 6: 'green', 7: 'green', 8: 'magenta' };
    const urls = Object.fromEntries(Object.entries(shotColour).map(([id, c]) => [id, streamUrl(path.join(dir, `toc-${c}.png`))]));
    const r = await engine(async ({ urls }) => {
      const E = window.__docEngine;
      const shots = Object.keys(urls).map((id) => ({ id: Number(id), fileId: 1, seq: 0, timeSecs: Number(id), name: `shot-${id}`, featured: ['4', '5', '8'].includes(id) }));
      const tags = (id) => (id <= 5 ? [1] : [2]);
      const model = E.generateDocumentModel(E.newDocumentModel('A4', { size: 11 }), shots, [{ id: 1, name: 'Door camera' }, { id: 2, name: 'Car park' }], tags, 'Item 1', 'Case 7', 'en-US');
      const images = {};
      const pictures = {};
      for (const [id, url] of Object.entries(urls)) {
        const bytes = new Uint8Array(await (await fetch(url)).arrayBuffer());
        const prepared = await E.prepareExportImage(bytes, E.exportImageWidth(model, Number(id)), null, 'image/jpeg', 0.84);
        pictures[id] = prepared;
        images[id] = { w: prepared.w, h: prepared.h, src: url };
      }
      const videos = [{ name: 'incident.mp4', durationSec: 600, files: [{ name: 'incident.mp4', sizeBytes: 43_200_000, durationSec: 600, hash: 'a'.repeat(64), trust: [] }] }];
      const ctx = { docLocale: 'en-US', images, names: Object.fromEntries(shots.map((s) => [s.id, s.name])), videos };
      const layout = E.layoutDocument(model, ctx);
      // The preview of each entry's page draws an item of the entry's block.
      const previewed = [];
      for (const e of layout.headings) {
        await E.showPreview(layout.pages[e.page - 1], 0.5);
        previewed.push(document.querySelectorAll(`.doc-page-html [data-block-id="${e.blockId}"]`).length > 0);
      }
      const first = (blockId) => {
        for (const s of model.sections) {
          const b = s.blocks.find((x) => x.id === blockId);
          if (b) return b.kind === 'feature' ? { kind: b.kind, shot: b.refs[0].shotId } : b.kind === 'heading' ? { kind: b.kind, shot: s.blocks.find((x) => x.kind === 'grid').shotRefs[0].shotId } : { kind: b.kind };
        }
        return null;
      };
      const pdf = await E.buildDocumentPdf(layout.pages);
      const docx = await E.buildDocumentDocx(model, { ...ctx, images: pictures, layout });
      return {
        entries: layout.headings.map((e) => ({ ...e, ...first(e.blockId), drawnOn: layout.pages.findIndex((p) => p.items.some((i) => i.blockId === e.blockId)) + 1 })),
        previewed,
        pages: layout.pages.length,
        pdf: E.toBase64(pdf.bytes),
        docx: E.toBase64(docx.bytes),
      };
    }, { urls });
    const features = r.entries.filter((e) => e.kind === 'feature');
    assert.equal(features.length, 2, 'two key-image blocks are listed');
    assert.deepEqual(r.entries.map((e) => e.kind), ['source', 'heading', 'feature', 'heading', 'feature']);
    // Each key-image block starts on the page after its chapter's grid.
    for (const f of features) assert.equal(r.entries[r.entries.indexOf(f) - 1].page + 1, f.page);
    for (const [i, e] of r.entries.entries()) {
      assert.equal(e.page, e.drawnOn, `"${e.text}" is listed at the page its block is laid out on`);
      assert.equal(e.pageLabel, String(e.page));
      assert.equal(r.previewed[i], true, `the preview of page ${e.page} draws "${e.text}"`);
    }

    // The PDF holds page pictures and no text: each entry's page shows its block's own mark, the
    // key image's or the chapter grid's colour, or the shaded heading row of the source tables.
    const pdf = await savePdf('contents.pdf', r.pdf);
    assert.match(await out('pdfinfo', [pdf]), new RegExp(`^Pages:\\s+${r.pages}$`, 'm'));
    for (const e of r.entries) {
      const colour = e.kind === 'source' ? [0xdf, 0xe6, 0xef] : colours[shotColour[e.shot]];
      assert.ok((await colourShare(pdf, e.page, colour)) > 0.01, `PDF page ${e.page} shows the block of "${e.text}"`);
      if (e.kind === 'feature') assert.equal(await colourShare(pdf, e.page - 1, colour), 0, `the key image of "${e.text}" is not on page ${e.page - 1}`);
    }

    // LibreOffice lays the DOCX out on the same pages: the block's text is on the entry's page,
    // and the static contents print the same numbers.
    const docx = path.join(dir, 'contents.docx');
    writeFileSync(docx, Buffer.from(r.docx, 'base64'));
    assert.equal(await libreOfficePages(docx), r.pages);
    const loPdf = docx.replace(/\.docx$/, '.pdf');
    const pageText = (n) => out('pdftotext', ['-layout', '-f', String(n), '-l', String(n), loPdf, '-']);
    for (const e of r.entries) {
      const mark = e.kind === 'feature' ? `shot-${e.shot}` : e.text;
      assert.ok((await pageText(e.page)).includes(mark), `LibreOffice puts "${mark}" (of "${e.text}") on page ${e.page}`);
      if (e.kind === 'feature') assert.ok(!(await pageText(e.page - 1)).includes(mark), `and not on page ${e.page - 1}`);
    }
    const listed = (await pageText(2))
      .split('\n')
      .map((l) => /^\s*(.*?)\s*\.{3,}\s*(\S+)\s*$/.exec(l))
      .filter(Boolean)
      .map((m) => [m[1], m[2]]);
    assert.deepEqual(listed, r.entries.map((e) => [e.chapter ? `${e.chapter}. ${e.text}` : e.text, e.pageLabel]), 'the contents in LibreOffice');
  });
});
