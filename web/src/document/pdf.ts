// The PDF of a document: every laid-out page painted at 3 pixels per point and stored as one
// full-page JPEG (pagePaint.ts). It looks exactly like the preview, text included, and holds no
// text layer and no font.
import { PDFDocument } from 'pdf-lib';
import type { LaidOutPage } from './layoutTypes';
import { prefetch, renderPageJpeg, type ImageCache } from './pagePaint';
import { documentFontLanguage } from './text';

export { PDF_SCALE, renderPageJpeg, type ImageCache } from './pagePaint';

export interface DocumentPdf {
  bytes: Uint8Array;
  /** Shots whose picture could not be loaded or was not given (a placeholder), in page order. */
  missingShots: number[];
}

/** A page for a painting worker, with the document language its text takes its fonts from. */
export interface PagePaintRequest {
  seq: number;
  page: LaidOutPage;
  lang: string;
}

export type PagePaintReply = { seq: number; jpeg: Uint8Array; missing: number[] } | { seq: number; error: string };

interface PaintedPage {
  jpeg: Uint8Array;
  missing: number[];
}

/** How long a worker may take over one page before the page is painted on the page's thread. */
const PAGE_DEADLINE_MS = 120_000;

/** Workers painting at once: as many as the cores, at most four (each holds a page's pictures). */
const defaultPainters = () => Math.max(1, Math.min(4, globalThis.navigator?.hardwareConcurrency ?? 4));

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

/**
 * A pool of page-painting workers. Pages are taken in order by the first idle worker; a worker
 * that fails or overruns its deadline is ended and its page painted on the page's thread, as are
 * all pages once no worker is left.
 */
class PainterPool {
  private idle: Worker[] = [];
  private waiting: ((w: Worker | null) => void)[] = [];
  /** The pages being painted, by worker: ending the pool ends their waits. */
  private busy = new Map<Worker, (e: Error) => void>();
  private alive = 0;
  private seq = 0;
  private closed = false;

  constructor(count: number) {
    for (let i = 0; i < count; i++) {
      const w = startPainter();
      if (!w) break;
      this.idle.push(w);
      this.alive += 1;
    }
  }

  get size(): number {
    return this.alive;
  }

  private acquire(): Promise<Worker | null> {
    const w = this.idle.shift();
    if (w) return Promise.resolve(w);
    if (this.alive === 0) return Promise.resolve(null);
    return new Promise((resolve) => this.waiting.push(resolve));
  }

  private release(w: Worker): void {
    const next = this.waiting.shift();
    if (next) next(w);
    else this.idle.push(w);
  }

  private drop(w: Worker): void {
    w.terminate();
    this.alive -= 1;
    // With no worker left, every waiting page is painted on the page's thread.
    if (this.alive === 0) for (const next of this.waiting.splice(0)) next(null);
  }

  private ask(w: Worker, page: LaidOutPage, lang: string): Promise<PaintedPage> {
    const seq = ++this.seq;
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => done(new Error('page painting timed out')), PAGE_DEADLINE_MS);
      const done = (r: PaintedPage | Error) => {
        clearTimeout(timer);
        this.busy.delete(w);
        w.onmessage = null;
        w.onerror = null;
        if (r instanceof Error) reject(r);
        else resolve(r);
      };
      w.onmessage = (e: MessageEvent<PagePaintReply>) => {
        if (e.data.seq !== seq) return;
        done('error' in e.data ? new Error(e.data.error) : { jpeg: e.data.jpeg, missing: e.data.missing });
      };
      w.onerror = (e) => {
        e.preventDefault();
        done(new Error(e.message || 'page painting worker failed'));
      };
      this.busy.set(w, done);
      w.postMessage({ seq, page, lang } satisfies PagePaintRequest);
    });
  }

  async paint(page: LaidOutPage, lang: string): Promise<PaintedPage> {
    const w = await this.acquire();
    if (this.closed) throw new Error('page painting stopped');
    if (!w) return paintHere(page);
    try {
      const r = await this.ask(w, page, lang);
      this.release(w);
      return r;
    } catch (e) {
      if (this.closed) throw e;
      // The page is painted here; a real fault shows again, and is reported, on this thread.
      this.drop(w);
      return paintHere(page);
    }
  }

  /** Ends every worker, busy ones included; pages still waiting for one fail. */
  close(): void {
    this.closed = true;
    for (const w of this.idle) w.terminate();
    for (const [w, fail] of this.busy) {
      w.terminate();
      fail(new Error('page painting stopped'));
    }
    this.idle = [];
    this.alive = 0;
    for (const next of this.waiting.splice(0)) next(null);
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
  const pool = count > 0 ? new PainterPool(count) : null;
  if (!pool || pool.size === 0) return buildOnThisThread(pages, given);
  const lang = documentFontLanguage();
  const pdf = await PDFDocument.create();
  const missing: number[] = [];
  const ahead = pool.size * 2;
  const painting = new Map<number, Promise<PaintedPage>>();
  const start = (i: number) => {
    if (i >= pages.length || painting.has(i)) return;
    const p = pool.paint(pages[i], lang);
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
