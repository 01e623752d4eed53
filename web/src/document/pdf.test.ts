import { PDFDocument } from 'pdf-lib';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { LaidOutPage } from './layoutTypes';
import type { PagePaintReply, PagePaintRequest } from './pdf';

// A 2 x 2 JPEG: every painted page, wherever it is painted.
const JPEG = Uint8Array.from(atob('/9j/4AAQSkZJRgABAgAAAQABAAD//gAQTGF2YzU5LjM3LjEwMAD/2wBDAAgEBAQEBAUFBQUFBQYGBgYGBgYGBgYGBgYHBwcICAgHBwcGBgcHCAgICAkJCQgICAgJCQoKCgwMCwsODg4RERT/xABMAAEBAAAAAAAAAAAAAAAAAAAABgEBAQAAAAAAAAAAAAAAAAAABgcQAQAAAAAAAAAAAAAAAAAAAAARAQAAAAAAAAAAAAAAAAAAAAD/wAARCAACAAIDASIAAhEAAxEA/9oADAMBAAIRAxEAPwCLAFF/f//Z'), (c) => c.charCodeAt(0));

// Painting on the page's thread, counted by page width.
const paintedHere: number[] = [];
vi.mock('./pagePaint', () => ({
  PDF_SCALE: 3,
  prefetch: () => undefined,
  renderPageJpeg: async (page: LaidOutPage) => {
    paintedHere.push(page.w);
    return { jpeg: JPEG.slice(), missing: [page.w], quality: 0.92 };
  },
}));

const { buildDocumentPdf } = await import('./pdf');

/** A painting worker: answers each page after a delay that makes later pages finish first, and fails the pages `failOn` names. */
function fakeWorkers(failOn: (w: number) => 'error' | 'crash' | null) {
  const started: FakeWorker[] = [];
  class FakeWorker {
    onmessage: ((e: MessageEvent<PagePaintReply>) => void) | null = null;
    onerror: ((e: ErrorEvent) => void) | null = null;
    ended = false;
    constructor() {
      started.push(this);
    }
    postMessage({ seq, page }: PagePaintRequest) {
      setTimeout(() => {
        if (this.ended) return;
        const how = failOn(page.w);
        if (how === 'crash') this.onerror?.(new ErrorEvent('error', { message: 'gone' }));
        else if (how === 'error') this.onmessage?.(new MessageEvent('message', { data: { seq, error: 'no canvas' } }));
        else this.onmessage?.(new MessageEvent('message', { data: { seq, jpeg: JPEG.slice(), missing: [page.w] } }));
      }, 40 - page.w);
    }
    terminate() {
      this.ended = true;
    }
  }
  vi.stubGlobal('Worker', FakeWorker);
  vi.stubGlobal('OffscreenCanvas', class {});
  return started;
}

const pages = (n: number): LaidOutPage[] => Array.from({ length: n }, (_, i) => ({ index: i, w: 10 + i, h: 50, items: [] }) as unknown as LaidOutPage);

describe('the PDF painted in workers', () => {
  afterEach(() => {
    vi.unstubAllGlobals();
    paintedHere.length = 0;
  });

  it.each([
    ['every page in a worker', () => null, []],
    ['a page whose painting fails, on the page\'s thread', (w: number) => (w === 13 ? 'error' : null), [13]],
    ['the pages of a worker that crashed, on the page\'s thread once no worker is left', (w: number) => (w >= 12 ? 'crash' : null), [12, 13, 14, 15, 16, 17]],
  ] as const)('adds the pages in order: %s', async (_name, failOn, here) => {
    const started = fakeWorkers(failOn);
    const pdf = await buildDocumentPdf(pages(8), undefined, { painters: 2 });
    const doc = await PDFDocument.load(pdf.bytes);
    expect(doc.getPages().map((p) => p.getWidth())).toEqual([10, 11, 12, 13, 14, 15, 16, 17]);
    expect(pdf.missingShots).toEqual([10, 11, 12, 13, 14, 15, 16, 17]);
    expect([...paintedHere].sort((a, b) => a - b)).toEqual(here);
    expect(started.length).toBe(2);
    expect(started.every((w) => w.ended)).toBe(true);
  });
});
