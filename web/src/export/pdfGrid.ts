// The image-grid PDF: optional evidence list pages drawn as page-sized pictures, then one page per
// grid with an optional title strip, file-name captions and page numbers. Texts other than the
// page numbers are drawn on canvases (Chinese needs the system's fonts) and placed as PNG.
import { PDFDocument, StandardFonts, rgb, type PDFImage, type PDFPage } from 'pdf-lib';
import {
  captionOf, cellImageIndex, fitInBox, gridPageCount, hasEvidenceList,
  type EvidenceEntry, type GridExportOptions, type GridImage,
} from './gridTypes';

export const A4_PT = { w: 595.28, h: 841.89 };
const SANS = '"Microsoft YaHei", "PingFang SC", "SimHei", "Noto Sans CJK SC", sans-serif';
const MONO = 'Consolas, monospace';
const SCALE = 2;
const LINE_H = 9;
const HEADER_ROW_H = 16;
const EVIDENCE_SHARES = [0.25, 0.1, 0.12, 0.53];

/** A canvas to draw texts on, and its PNG. */
export interface TextCanvas {
  ctx: CanvasRenderingContext2D | OffscreenCanvasRenderingContext2D | null;
  png(): Promise<Uint8Array>;
}
export type CanvasFactory = (width: number, height: number) => TextCanvas;

/** An off-screen canvas, or a page canvas where the platform has none. */
export const platformCanvas: CanvasFactory = (width, height) => {
  const w = Math.max(1, Math.round(width));
  const h = Math.max(1, Math.round(height));
  if (typeof OffscreenCanvas !== 'undefined') {
    const c = new OffscreenCanvas(w, h);
    return {
      ctx: c.getContext('2d'),
      png: async () => new Uint8Array(await (await c.convertToBlob({ type: 'image/png' })).arrayBuffer()),
    };
  }
  const c = document.createElement('canvas');
  c.width = w;
  c.height = h;
  return {
    ctx: c.getContext('2d'),
    png: () =>
      new Promise((resolve, reject) =>
        c.toBlob((b) => (b ? b.arrayBuffer().then((a) => resolve(new Uint8Array(a)), reject) : reject(new Error('canvas PNG failed'))), 'image/png'),
      ),
  };
};

type Measure = (text: string) => number;

/** Breaks a text into lines no wider than max: characters are added while they fit (at least one a line). */
export function wrapChars(text: string, max: number, measure: Measure): string[] {
  const lines: string[] = [];
  let line = '';
  for (const ch of Array.from(text)) {
    if (line !== '' && measure(line + ch) > max) {
      lines.push(line);
      line = ch;
    } else {
      line += ch;
    }
  }
  if (line !== '' || lines.length === 0) lines.push(line);
  return lines;
}

/** At most three caption lines; a cut third line ends in "…". */
export function captionLines(text: string, max: number, measure: Measure): string[] {
  const lines = wrapChars(text, max, measure);
  if (lines.length <= 3) return lines;
  const chars = Array.from(lines[2]!);
  while (chars.length > 0 && measure(chars.join('') + '…') > max) chars.pop();
  return [lines[0]!, lines[1]!, chars.join('') + '…'];
}

export interface EvidenceRow {
  texts: string[];
  lines: string[][];
  mono: boolean[];
  color: string;
  height: number;
  header: boolean;
}

export function evidenceRows(entries: EvidenceEntry[], tableW: number, measureIn: (font: string) => Measure): EvidenceRow[] {
  const widths = EVIDENCE_SHARES.map((s) => s * tableW - 4);
  const make = (texts: string[], mono: boolean[], color: string, header: boolean): EvidenceRow => {
    const lines = texts.map((t, i) => wrapChars(t, widths[i]!, measureIn(`400 7px ${mono[i] ? MONO : SANS}`)));
    const most = Math.max(...lines.map((l) => l.length));
    return { texts, lines, mono, color, height: 4 + LINE_H * most + 4, header };
  };
  const rows = [make(['文件名', '时长', '大小', 'SHA-256'], [false, false, false, false], '#1e293b', true)];
  rows[0]!.height = HEADER_ROW_H;
  for (const e of entries) {
    for (const f of e.files) {
      rows.push(make([f.fileName, f.duration, f.size, f.noHash ? '—' : f.hash], [false, false, false, true], '#0f172a', false));
    }
  }
  return rows;
}

/** Splits the rows into pages; each page starts with the header row. */
export function paginateEvidence(rows: EvidenceRow[], pageH: number, margin: number, hasSource: boolean): EvidenceRow[][] {
  const [header, ...body] = rows;
  if (!header || body.length === 0) return [];
  const avail = pageH - 2 * margin;
  const laterCap = avail - 10;
  let cap = avail - (hasSource ? 58 : 40);
  const pages: EvidenceRow[][] = [];
  let cur = [header];
  let used = header.height;
  const close = () => {
    if (cur.length > 1) pages.push(cur);
    cur = [header];
    used = header.height;
    cap = laterCap;
  };
  for (const row of body) {
    if (row.height > avail - 10 - header.height) {
      close();
      pages.push([header, row]);
      continue;
    }
    if (used + row.height > cap) close();
    cur.push(row);
    used += row.height;
  }
  if (cur.length > 1) pages.push(cur);
  return pages;
}

function measurer(ctx: TextCanvas['ctx']): (font: string) => Measure {
  return (font) => (text) => {
    if (!ctx) return text.length * 4;
    ctx.font = font;
    return ctx.measureText(text).width;
  };
}

async function drawEvidencePage(
  rows: EvidenceRow[],
  first: boolean,
  opts: GridExportOptions,
  PW: number,
  PH: number,
  canvas: CanvasFactory,
): Promise<Uint8Array> {
  const m = opts.marginPt;
  const c = canvas(PW * SCALE, PH * SCALE);
  const ctx = c.ctx;
  if (!ctx) return new Uint8Array(0);
  ctx.scale(SCALE, SCALE);
  ctx.fillStyle = '#ffffff';
  ctx.fillRect(0, 0, PW, PH);
  ctx.textBaseline = 'alphabetic';
  ctx.textAlign = 'left';
  let y = m;
  if (first) {
    ctx.font = `700 13px ${SANS}`;
    ctx.fillStyle = '#0f172a';
    ctx.fillText('证据来源清单', m, y + 13);
    y += 22;
    if (opts.evidenceSource) {
      ctx.font = `400 9px ${SANS}`;
      ctx.fillStyle = '#475569';
      ctx.fillText(opts.evidenceSource, m, y + 8);
      y += 18;
    }
    ctx.font = `400 8px ${SANS}`;
    ctx.fillStyle = '#64748b';
    const lead = '本证据册对应视频的 SHA-256 哈希与元数据（用于核验视频原始性）';
    ctx.fillText(opts.title ? `${lead} · ${opts.title}` : lead, m, y + 8);
    y += 18;
  } else {
    y = m + 10;
  }
  const tableW = PW - 2 * m;
  const edges = [m];
  let run = m;
  for (const s of EVIDENCE_SHARES.slice(0, -1)) {
    run += s * tableW;
    edges.push(run);
  }
  edges.push(m + tableW);
  const top = y;
  const total = rows.reduce((n, r) => n + r.height, 0);
  ctx.strokeStyle = '#cbd5e1';
  ctx.lineWidth = 0.6;
  let rowTop = top;
  for (const row of rows) {
    if (row.header) {
      ctx.fillStyle = '#f1f5f9';
      ctx.fillRect(m, rowTop, tableW, row.height);
    }
    row.lines.forEach((lines, i) => {
      ctx.font = `${row.header ? '700 8px' : '400 7px'} ${row.mono[i] ? MONO : SANS}`;
      ctx.fillStyle = row.color;
      const firstBase = rowTop + row.height / 2 - (lines.length * LINE_H) / 2 + 7.2;
      lines.forEach((line, k) => ctx.fillText(line, edges[i]! + 2, firstBase + k * LINE_H));
    });
    rowTop += row.height;
    ctx.beginPath();
    ctx.moveTo(m, rowTop);
    ctx.lineTo(m + tableW, rowTop);
    ctx.stroke();
  }
  for (const x of edges.slice(1, -1)) {
    ctx.beginPath();
    ctx.moveTo(x, top);
    ctx.lineTo(x, top + total);
    ctx.stroke();
  }
  ctx.strokeRect(m, top, tableW, total);
  return c.png();
}

export interface PdfGridLayout {
  PW: number;
  PH: number;
  strip: boolean;
  top: number;
  cellW: number;
  cellH: number;
  pages: number;
}

export function pdfGridLayout(opts: GridExportOptions, imageCount: number): PdfGridLayout {
  const PW = opts.landscape ? A4_PT.h : A4_PT.w;
  const PH = opts.landscape ? A4_PT.w : A4_PT.h;
  const m = opts.marginPt;
  const strip = !!opts.title && m >= 30;
  const top = strip ? 64 : m;
  return {
    PW,
    PH,
    strip,
    top,
    cellW: (PW - 2 * m) / opts.cols,
    cellH: ((PH - top - m) / opts.rows) * ((opts.fillPct ?? 95) / 100),
    pages: gridPageCount(imageCount, opts.cols, opts.rows),
  };
}

async function embedPng(doc: PDFDocument, bytes: Uint8Array): Promise<PDFImage> {
  return doc.embedPng(bytes);
}

export async function buildGridPdf(images: GridImage[], opts: GridExportOptions, canvas: CanvasFactory = platformCanvas): Promise<Uint8Array> {
  const doc = await PDFDocument.create();
  if (opts.title) doc.setTitle(opts.title);
  const font = await doc.embedFont(StandardFonts.Helvetica);
  const L = pdfGridLayout(opts, images.length);
  const m = opts.marginPt;
  const probe = canvas(1, 1);
  const measureIn = measurer(probe.ctx);

  if (hasEvidenceList(opts)) {
    const rows = evidenceRows(opts.evidenceList!, L.PW - 2 * m, measureIn);
    const pages = paginateEvidence(rows, L.PH, m, !!opts.evidenceSource);
    for (let i = 0; i < pages.length; i++) {
      const picture = await embedPng(doc, await drawEvidencePage(pages[i]!, i === 0, opts, L.PW, L.PH, canvas));
      doc.addPage([L.PW, L.PH]).drawImage(picture, { x: 0, y: 0, width: L.PW, height: L.PH });
    }
  }

  let stripImage: PDFImage | null = null;
  const stripW = L.PW - 2 * m;
  if (L.strip) {
    const c = canvas(Math.round(stripW * SCALE), 40);
    if (c.ctx) {
      c.ctx.scale(SCALE, SCALE);
      c.ctx.font = `500 11px ${SANS}`;
      c.ctx.textAlign = 'center';
      c.ctx.textBaseline = 'middle';
      c.ctx.fillStyle = '#334155';
      c.ctx.fillText(opts.title!, stripW / 2, 10);
      stripImage = await embedPng(doc, await c.png());
    } else {
      stripImage = await embedPng(doc, new Uint8Array(0));
    }
  }

  const embedded = new Map<number, PDFImage>();
  const embedImage = async (i: number) => {
    let e = embedded.get(i);
    if (!e) {
      const img = images[i]!;
      e = img.mime === 'image/jpeg' ? await doc.embedJpg(img.bytes) : await doc.embedPng(img.bytes);
      embedded.set(i, e);
    }
    return e;
  };

  for (let p = 0; p < L.pages; p++) {
    const page: PDFPage = doc.addPage([L.PW, L.PH]);
    if (stripImage) page.drawImage(stripImage, { x: (L.PW - stripW) / 2, y: L.PH - 48, width: stripW, height: 20 });
    for (let r = 0; r < opts.rows; r++) {
      for (let c = 0; c < opts.cols; c++) {
        const i = cellImageIndex(p, r, c, opts, images.length);
        if (i < 0) continue;
        const img = images[i]!;
        const left = m + c * L.cellW;
        const Y = L.PH - L.top - r * L.cellH;
        const picture = await embedImage(i);
        if (opts.showFileName && img.name !== '') {
          const capW = L.cellW - 8;
          const lines = captionLines(captionOf(img.name), capW, measureIn(`400 7.5px ${SANS}`));
          const capH = 10 * lines.length;
          const cap = canvas(capW * SCALE, capH * SCALE);
          if (cap.ctx) {
            cap.ctx.scale(SCALE, SCALE);
            cap.ctx.font = `400 7.5px ${SANS}`;
            cap.ctx.textAlign = 'center';
            cap.ctx.textBaseline = 'middle';
            cap.ctx.fillStyle = '#6b7280';
            lines.forEach((line, k) => cap.ctx!.fillText(line, capW / 2, 5 + 10 * k));
          }
          const capImage = await embedPng(doc, cap.ctx ? await cap.png() : new Uint8Array(0));
          const fit = fitInBox(img.width, img.height, L.cellW * 0.9, L.cellH - 12 - 3 - capH);
          const blockH = fit.height + 3 + capH;
          const blockTop = Y - 6 - (L.cellH - 12 - blockH) / 2;
          page.drawImage(picture, { x: left + (L.cellW - fit.width) / 2, y: blockTop - fit.height, width: fit.width, height: fit.height });
          page.drawImage(capImage, { x: left + (L.cellW - capW) / 2, y: blockTop - fit.height - 3 - capH, width: capW, height: capH });
        } else {
          const fit = fitInBox(img.width, img.height, L.cellW * 0.9, L.cellH * 0.9);
          page.drawImage(picture, {
            x: left + (L.cellW - fit.width) / 2,
            y: Y - fit.height - (L.cellH - fit.height) / 2,
            width: fit.width,
            height: fit.height,
          });
        }
      }
    }
    if (opts.showPageNo) {
      const text = `Page ${p + 1} / ${L.pages}`;
      const w = font.widthOfTextAtSize(text, 9);
      page.drawText(text, { x: (L.PW - w) / 2, y: 20, size: 9, font, color: rgb(0.35, 0.35, 0.35) });
    }
  }
  return doc.save();
}
