import { describe, expect, it } from 'vitest';
import { unzipSync, strFromU8 } from 'fflate';
import { docxGridGeometry, docxPictureSize, streamGridDocx, CHUNK_BYTES } from './docxGrid';
import { cellImageIndex, gridPageCount, type GridExportOptions, type GridImage } from './gridTypes';
import { createDocxWorkerHandler, type DocxWorkerReply } from './docxStreamWorkerCore';
import { sha1Hex, sha1HexSync } from './sha1';

const base: GridExportOptions = { cols: 3, rows: 2, marginPt: 30, fillPct: 95 };

function png(seed: number, size = 64): Uint8Array {
  // Not a decodable picture: the writer embeds bytes as they are.
  const b = new Uint8Array(size);
  b.set([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  for (let i = 8; i < size; i++) b[i] = (seed * 31 + i * 7) & 0xff;
  return b;
}

function img(name: string, seed: number, w = 800, h = 600): GridImage {
  return { name, bytes: png(seed), width: w, height: h, mime: 'image/png' };
}

async function pack(images: GridImage[], opts: GridExportOptions, abortAfter = Infinity) {
  const chunks: Uint8Array[] = [];
  const outcome = await streamGridDocx(images, opts, { chunk: (c) => chunks.push(c), aborted: () => chunks.length >= abortAfter });
  const all = new Uint8Array(chunks.reduce((n, c) => n + c.length, 0));
  let at = 0;
  for (const c of chunks) {
    all.set(c, at);
    at += c.length;
  }
  return { outcome, chunks, all };
}

describe('grid geometry', () => {
  it('fits a tall image on portrait A4 as the example says', () => {
    const g = docxGridGeometry(base, 1);
    expect(g.cellWpx).toBeCloseTo(237.9, 1);
    expect(g.cellHpx).toBeCloseTo(495.2, 1);
    expect(g.boxWpx).toBeCloseTo(218.9, 1);
    expect(g.boxHpx).toBeCloseTo(455.6, 1);
    expect(docxPictureSize({ width: 1000, height: 4000 }, g)).toEqual({ width: 114, height: 456 });
    expect(g.rowHeightTw).toBe(6834);
    const withCaptions = docxGridGeometry({ ...base, showFileName: true }, 1);
    expect(withCaptions.boxHpx).toBeCloseTo(437.6, 1);
    expect(docxPictureSize({ width: 1000, height: 4000 }, withCaptions)).toEqual({ width: 109, height: 438 });
  });

  it.each([
    // [count, cols, rows, pages]
    [0, 3, 2, 1],
    [6, 3, 2, 1],
    [7, 3, 2, 2],
    [13, 3, 2, 3],
  ])('%i images in %ix%i make %i pages', (n, c, r, pages) => {
    expect(gridPageCount(n, c, r)).toBe(pages);
  });

  it.each([
    // [verticalFirst, page, y, x, count, index]
    [false, 0, 0, 2, 7, 2],
    [false, 1, 0, 0, 7, 6],
    [false, 1, 0, 1, 7, -1],
    [true, 0, 0, 1, 6, 2],
    [true, 0, 1, 0, 6, 1],
    [true, 0, 0, 2, 6, 4],
  ])('verticalFirst %s: page %i row %i col %i of %i images shows %i', (vf, p, y, x, n, want) => {
    expect(cellImageIndex(p, y, x, { cols: 3, rows: 2, verticalFirst: vf }, n)).toBe(want);
  });
});

describe('grid DOCX package', () => {
  it('puts the seventh image first on page two, twins in one media part, and names from the options', async () => {
    const images = [1, 2, 3, 4, 5, 6, 7].map((i) => img(`shot${i}.b.png`, i));
    images[6] = { ...img('shot7.png', 1) }; // the same bytes as the first
    const opts: GridExportOptions = {
      ...base,
      showFileName: true,
      showPageNo: true,
      headerText: 'Case\u0001 A & B',
      pageStart: 5,
      evidenceList: [{ name: 'v', files: [{ path: '/v.mp4', fileName: 'v\u0002.mp4', duration: '1:00', size: '1 MB', hash: '', noHash: true }] }],
      evidenceSource: '案号：1',
    };
    const { outcome, all } = await pack(images, opts);
    expect(outcome).toBe('done');
    const files = unzipSync(all);
    const media = Object.keys(files).filter((n) => n.startsWith('word/media/'));
    expect(media).toHaveLength(6);
    expect(media[0]).toBe(`word/media/${await sha1Hex(images[0]!.bytes)}.png`);
    const doc = strFromU8(files['word/document.xml']!);
    expect(doc.match(/<w:tbl>/g)).toHaveLength(3); // list and two grids
    expect(doc.match(/<w:drawing>/g)).toHaveLength(7);
    const secondGrid = doc.split('<w:tbl>')[3]!;
    expect(secondGrid.indexOf('shot7')).toBeGreaterThan(0);
    expect(secondGrid.match(/<w:tc><w:tcPr><w:tcW w:w="\d+" w:type="dxa"\/><\/w:tcPr><w:p\/><\/w:tc>/g)).toHaveLength(5);
    expect(doc).toContain('>shot1.b<');
    expect(doc).toContain('w:start="5"');
    expect(doc).toContain('<w:tblHeader/>');
    expect(doc).toContain('v.mp4');
    expect(doc).toContain('94A3B8');
    expect(doc).not.toMatch(/[\u0000-\u0008]/);
    expect(strFromU8(files['word/header1.xml']!)).toContain('Case A &amp; B');
    expect(strFromU8(files['word/footer1.xml']!)).toContain(' NUMPAGES ');
  });

  it('writes no list, no header and a bare page number when told so', async () => {
    const { all } = await pack([], { ...base, showPageNo: true, showTotalPages: false, evidenceList: [] });
    const files = unzipSync(all);
    const doc = strFromU8(files['word/document.xml']!);
    expect(doc.match(/<w:tbl>/g)).toHaveLength(1);
    expect(doc).not.toContain('w:type="page"');
    expect(files['word/header1.xml']).toBeUndefined();
    const footer = strFromU8(files['word/footer1.xml']!);
    expect(footer).toContain(' PAGE ');
    expect(footer).not.toContain('NUMPAGES');
  });

  it('streams chunks of at least 1 MiB with data descriptors, and stops on an abort', async () => {
    const big = (seed: number): GridImage => {
      const b = new Uint8Array(900_000);
      let x = seed;
      for (let i = 0; i < b.length; i++) {
        x = (Math.imul(x, 1103515245) + 12345) >>> 0;
        b[i] = x >>> 24;
      }
      return { name: `n${seed}.jpg`, bytes: b, width: 10, height: 10, mime: 'image/jpeg' };
    };
    const images = [big(1), big(2), big(3)];
    const { outcome, chunks, all } = await pack(images, base);
    expect(outcome).toBe('done');
    expect(chunks.length).toBeGreaterThan(1);
    chunks.slice(0, -1).forEach((c) => expect(c.length).toBeGreaterThanOrEqual(CHUNK_BYTES));
    // Every local header announces a data descriptor (bit 3) and deflate.
    const view = new DataView(all.buffer);
    expect(view.getUint32(0, true)).toBe(0x04034b50);
    expect(view.getUint16(6, true) & 8).toBe(8);
    expect(view.getUint16(8, true)).toBe(8);
    expect(Object.keys(unzipSync(all)).filter((n) => n.endsWith('.jpg'))).toHaveLength(3);

    const stopped = await pack(images, base, 1);
    expect(stopped.outcome).toBe('cancelled');
    expect(stopped.chunks).toHaveLength(1);
  }, 30_000); // deflates 2.7 MB twice: seconds on a loaded machine

  it('answers through the worker handler, an error for a request without options', async () => {
    const replies: DocxWorkerReply[] = [];
    let finish!: () => void;
    const finished = new Promise<void>((r) => (finish = r));
    const handle = createDocxWorkerHandler((m) => {
      replies.push(m);
      if (m.type !== 'chunk') finish();
    });
    handle({ images: [] });
    await finished;
    expect(replies.at(-1)).toEqual({ type: 'error', error: 'missing export options' });
  });
});

describe('sha1', () => {
  it.each([
    ['', 'da39a3ee5e6b4b0d3255bfef95601890afd80709'],
    ['abc', 'a9993e364706816aba3e25717850c26c9cd0d89d'],
    ['a'.repeat(64), '0098ba824b5c16427bd7a1122a5a442a25ec644d'],
  ])('script digest of %j', async (text, want) => {
    const bytes = new TextEncoder().encode(text);
    expect(sha1HexSync(bytes)).toBe(want);
    expect(await sha1Hex(bytes)).toBe(want);
  });
});
