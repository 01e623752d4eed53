// The PDF of a document: every laid-out page painted at 3 pixels per point and stored as one
// full-page JPEG (pagePaint.ts). It looks exactly like the preview, text included, and holds no
// text layer and no font.
import { PDFDocument } from 'pdf-lib';
import type { LaidOutPage } from './layoutTypes';
import { prefetch, renderPageJpeg, type ImageCache } from './pagePaint';
import { documentFontLanguage } from './text';
import { WorkerPool, type PoolReply, type PoolRequest } from './workerPool';

export { PDF_SCALE, renderPageJpeg, type ImageCache } from './pagePaint';

export interface DocumentPdf {
  bytes: Uint8Array;
  /** Shots whose picture could not be loaded or was not given (a placeholder), in page order. */
  missingShots: number[];
}

interface PageToPaint {
  page: LaidOutPage;
  /** The document language the page's text takes its fonts from. */
  lang: string;
}

interface PaintedPage {
  jpeg: Uint8Array;
  missing: number[];
}

/** A page for a painting worker. */
export type PagePaintRequest = PoolRequest<PageToPaint>;

export type PagePaintReply = PoolReply<PaintedPage>;

/** How long a worker may take over one page before the page is painted on the page's thread. */
const PAGE_DEADLINE_MS = 120_000;

/**
 * Workers painting at once: as many as the cores, at most eight, as the pictures' pool has (each
 * holds one page's pictures and its canvas, about 50 MB at the most).
 */
const defaultPainters = () => Math.max(1, Math.min(8, globalThis.navigator?.hardwareConcurrency ?? 4));

function startPainter(): Worker | null {
  if (typeof Worker === 'undefined' || typeof OffscreenCanvas === 'undefined') return null;
  try {
    return new Worker(new URL('./pagePaintWorker.ts', import.meta.url), { type: 'module' });
  } catch {
    // Where no worker starts, the pages are painted on the page's thread.
    return null;
  }
}

/** Paints one page on the page's thread, its pictures let go once it is done. */
async function paintHere(page: LaidOutPage): Promise<PaintedPage> {
  const cache: ImageCache = new Map();
  try {
    const { jpeg, missing } = await renderPageJpeg(page, cache);
    return { jpeg, missing };
  } finally {
    for (const img of cache.values()) if (img && 'close' in img) img.close();
  }
}

export interface PdfOptions {
  /** Workers painting pages at once; 0 paints every page on the page's thread. */
  painters?: number;
}

/**
 * The PDF of laid-out pages, one page picture each, and the shots whose picture is missing. The
 * pages are painted in workers, a few pages ahead of the one being added, so that memory holds
 * the pages in flight and the finished JPEGs, never the whole document's pictures.
 */
export async function buildDocumentPdf(pages: readonly LaidOutPage[], given?: ImageCache, opts: PdfOptions = {}): Promise<DocumentPdf> {
  const count = given ? 0 : Math.min(pages.length, opts.painters ?? defaultPainters());
  const pool = count > 0 ? new WorkerPool<PageToPaint, PaintedPage>(count, startPainter, 'page painting', PAGE_DEADLINE_MS) : null;
  if (!pool || pool.size === 0) return buildOnThisThread(pages, given);
  const lang = documentFontLanguage();
  const pdf = await PDFDocument.create();
  const missing: number[] = [];
  const ahead = pool.size * 2;
  const painting = new Map<number, Promise<PaintedPage>>();
  const start = (i: number) => {
    if (i >= pages.length || painting.has(i)) return;
    const p = pool.run({ page: pages[i], lang }, () => paintHere(pages[i]));
    // Awaited in page order below; a failure is kept for that await.
    p.catch(() => undefined);
    painting.set(i, p);
  };
  try {
    for (let i = 0; i < pages.length; i++) {
      for (let k = i; k < Math.min(pages.length, i + ahead); k++) start(k);
      const { jpeg, missing: gone } = await (painting.get(i) as Promise<PaintedPage>);
      painting.delete(i);
      for (const id of gone) if (!missing.includes(id)) missing.push(id);
      const image = await pdf.embedJpg(jpeg);
      const p = pdf.addPage([pages[i].w, pages[i].h]);
      p.drawImage(image, { x: 0, y: 0, width: pages[i].w, height: pages[i].h });
    }
  } finally {
    pool.close();
  }
  return { bytes: await pdf.save(), missingShots: missing };
}

/** The same PDF with every page painted on the page's thread, one after the other. */
async function buildOnThisThread(pages: readonly LaidOutPage[], given?: ImageCache): Promise<DocumentPdf> {
  const cache: ImageCache = given ?? new Map();
  // A cache of its own is emptied of each picture after the last page that shows it, so that
  // only the pictures of about two pages are held decoded at once.
  const lastUse = new Map<string, number>();
  if (!given) pages.forEach((p, i) => p.items.forEach((it) => it.t === 'image' && lastUse.set(it.src, i)));
  const pdf = await PDFDocument.create();
  const missing: number[] = [];
  for (const [i, page] of pages.entries()) {
    // The next page's pictures load while this one is painted and encoded.
    if (i + 1 < pages.length) prefetch(pages[i + 1], cache);
    const { jpeg, missing: gone } = await renderPageJpeg(page, cache);
    for (const [src, last] of lastUse) {
      if (last !== i) continue;
      const img = cache.get(src);
      if (img && 'close' in img) img.close();
      cache.delete(src);
      lastUse.delete(src);
    }
    for (const id of gone) if (!missing.includes(id)) missing.push(id);
    const image = await pdf.embedJpg(jpeg);
    const p = pdf.addPage([page.w, page.h]);
    p.drawImage(image, { x: 0, y: 0, width: page.w, height: page.h });
  }
  return { bytes: await pdf.save(), missingShots: missing };
}
