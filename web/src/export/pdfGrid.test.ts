import { describe, expect, it } from 'vitest';
import { PDFDocument } from 'pdf-lib';
import { buildGridPdf, captionLines, evidenceRows, paginateEvidence, pdfGridLayout, wrapChars, type CanvasFactory } from './pdfGrid';
import type { EvidenceEntry, GridExportOptions, GridImage } from './gridTypes';
import { base64ToBytes } from '../index/bytes';

const PIXEL = base64ToBytes('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==');
// Every character is 4 points wide at any font.
const measure = (s: string) => Array.from(s).length * 4;
const fakeCanvas: CanvasFactory = () => {
  const noop = () => {};
  const ctx = {
    scale: noop, fillRect: noop, fillText: noop, beginPath: noop, moveTo: noop, lineTo: noop, stroke: noop, strokeRect: noop,
    measureText: (s: string) => ({ width: measure(s) }),
  } as unknown as CanvasRenderingContext2D;
  return { ctx, png: async () => PIXEL };
};

const opts: GridExportOptions = { cols: 3, rows: 2, marginPt: 30, showPageNo: true, showFileName: true };
const file = (n: number) => ({ path: `/v${n}`, fileName: `v${n}.mp4`, duration: '1:00', size: '1 MB', hash: 'ab'.repeat(32), noHash: false });

describe('PDF grid', () => {
  it('makes a list page and three numbered grid pages of 13 images', async () => {
    const images: GridImage[] = Array.from({ length: 13 }, (_, i) => ({ name: `s${i}.png`, bytes: PIXEL, width: 1, height: 1, mime: 'image/png' }));
    const list: EvidenceEntry[] = [{ name: 'v', files: [file(1)] }];
    const bytes = await buildGridPdf(images, { ...opts, evidenceList: list, title: 'T' }, fakeCanvas);
    const doc = await PDFDocument.load(bytes);
    expect(doc.getPageCount()).toBe(4);
    expect(doc.getTitle()).toBe('T');
  });

  it('makes one page without images', async () => {
    const doc = await PDFDocument.load(await buildGridPdf([], opts, fakeCanvas));
    expect(doc.getPageCount()).toBe(1);
  });

  it.each([
    // [title, margin, strip, top]
    ['T', 20, false, 20],
    ['T', 30, true, 64],
    [undefined, 30, false, 30],
  ])('title %s with margin %i: strip %s, grid top %i', (title, m, strip, top) => {
    const L = pdfGridLayout({ ...opts, marginPt: m, title }, 6);
    expect(L.strip).toBe(strip);
    expect(L.top).toBe(top);
  });

  it('wraps by measured width and cuts a long caption to three lines with an ellipsis', () => {
    expect(wrapChars('abcdef', 8, measure)).toEqual(['ab', 'cd', 'ef']);
    expect(wrapChars('abc', 1, measure)).toEqual(['a', 'b', 'c']);
    expect(wrapChars('', 8, measure)).toEqual(['']);
    expect(captionLines('abcdefghij', 12, measure)).toEqual(['abc', 'def', 'gh…']);
  });

  it('paginates the evidence list with the header on every page', () => {
    const many: EvidenceEntry[] = [{ name: 'v', files: Array.from({ length: 200 }, (_, i) => file(i)) }];
    const rows = evidenceRows(many, 535, () => measure);
    const pages = paginateEvidence(rows, 841.89, 30, true);
    expect(pages.length).toBeGreaterThan(1);
    pages.forEach((p) => expect(p[0]!.header).toBe(true));
    expect(pages.reduce((n, p) => n + p.length - 1, 0)).toBe(200);
    const usable = 841.89 - 60;
    expect(pages[0]!.reduce((n, r) => n + r.height, 0)).toBeLessThanOrEqual(usable - 58);
    pages.slice(1).forEach((p) => expect(p.reduce((n, r) => n + r.height, 0)).toBeLessThanOrEqual(usable - 10));
    expect(paginateEvidence(evidenceRows([{ name: 'x', files: [] }], 535, () => measure), 841.89, 30, false)).toEqual([]);
  });
});
