// Shot images made ready for an exported document: scaled to the width they print at, with
// their annotations burnt in, encoded as JPEG or PNG.
import type { AnnotationItem } from './annotationItem';
import { paperSize, type DocumentModel } from './model';
import { drawAnnotations, type Canvas2D } from './rasterise';
import { WorkerPool, type PoolReply, type PoolRequest } from './workerPool';

/** The pixel width (at 200 dpi) of the widest grid column that holds the shot; 1200 when no grid does. */
export function exportImageWidth(model: DocumentModel, shotId: number): number {
  const { w } = paperSize(model.page);
  const content = w - model.page.margin.left - model.page.margin.right;
  let widest = -Infinity;
  for (const s of model.sections) {
    for (const b of s.blocks) {
      if (b.kind !== 'grid' || !b.shotRefs.some((r) => r.shotId === shotId)) continue;
      const cols = Math.max(1, b.cols);
      widest = Math.max(widest, (content - b.gap * (cols - 1)) / cols);
    }
  }
  if (widest === -Infinity) return 1200;
  return Math.max(320, Math.round((widest / 72) * 200));
}

export interface PreparedImage {
  bytes: Uint8Array;
  mime: 'image/jpeg' | 'image/png';
  w: number;
  h: number;
}

async function encode(canvas: OffscreenCanvas | HTMLCanvasElement, type: string, quality: number): Promise<Blob | null> {
  if ('convertToBlob' in canvas) return canvas.convertToBlob({ type, quality });
  return new Promise((resolve) => (canvas as HTMLCanvasElement).toBlob(resolve, type, quality));
}

/**
 * Decodes image bytes (or a blob of them), scales them down to at most `maxWidth` pixels wide, draws the annotation
 * items over them and encodes the result; null on any failure.
 */
export async function prepareExportImage(
  bytes: Uint8Array | Blob,
  maxWidth: number,
  items: readonly AnnotationItem[] | null | undefined,
  type: 'image/jpeg' | 'image/png',
  quality = 0.86,
  lang?: string,
): Promise<PreparedImage | null> {
  let bitmap: ImageBitmap | null = null;
  try {
    bitmap = await createImageBitmap(bytes instanceof Blob ? bytes : new Blob([bytes as BlobPart]));
    const scale = Math.min(1, maxWidth / bitmap.width);
    const w = Math.max(1, Math.round(bitmap.width * scale));
    const h = Math.max(1, Math.round(bitmap.height * scale));
    const canvas: OffscreenCanvas | HTMLCanvasElement =
      typeof OffscreenCanvas !== 'undefined' ? new OffscreenCanvas(w, h) : Object.assign(document.createElement('canvas'), { width: w, height: h });
    const ctx = canvas.getContext('2d') as Canvas2D | null;
    if (!ctx) return null;
    if (type === 'image/jpeg') {
      // A transparent picture would otherwise turn black in a JPEG.
      ctx.fillStyle = '#fff';
      ctx.fillRect(0, 0, w, h);
    }
    ctx.imageSmoothingEnabled = true;
    ctx.imageSmoothingQuality = 'high';
    ctx.drawImage(bitmap, 0, 0, w, h);
    // Text marks pick their fallback fonts by the language the canvas takes from the page; a
    // worker's canvas has no page and is given it.
    if (items && items.length > 0) drawAnnotations(ctx, items, { boxW: w, boxH: h, imgW: bitmap.width, imgH: bitmap.height, lang });
    const blob = await encode(canvas, type, quality);
    if (!blob) return null;
    return { bytes: new Uint8Array(await blob.arrayBuffer()), mime: type, w, h };
  } catch {
    // The caller leaves the shot without a picture and reports it among the missing.
    return null;
  } finally {
    bitmap?.close();
  }
}

export interface ExportImageJob {
  /** Reads the picture's bytes; a job whose read fails is answered with null. */
  read: () => Promise<Uint8Array>;
  /**
   * Where `read` reads from, for a worker to fetch itself (so the bytes reach it without a
   * copy through the page's thread); a failed fetch there is a failed read.
   */
  url?: string;
  maxWidth: number;
  items?: readonly AnnotationItem[] | null;
  type: 'image/jpeg' | 'image/png';
  quality?: number;
}

interface ImageToPrepare {
  /** The picture's bytes, or where the worker fetches them. */
  source: Uint8Array | string;
  maxWidth: number;
  items: readonly AnnotationItem[] | null | undefined;
  type: 'image/jpeg' | 'image/png';
  quality: number | undefined;
  /** The page's language, which a canvas on the page's thread takes for its text. */
  lang: string;
}

/** A picture for a preparing worker. */
export type ExportImageRequest = PoolRequest<ImageToPrepare>;

/** A worker's prepared picture, null where its bytes could not be decoded. */
export type ExportImageReply = PoolReply<{ image: PreparedImage | null }>;

/** How long a worker may take over one picture before it is prepared on the page's thread. */
const PICTURE_DEADLINE_MS = 60_000;

function startPreparer(): Worker | null {
  if (typeof Worker === 'undefined' || typeof OffscreenCanvas === 'undefined') return null;
  try {
    return new Worker(new URL('./exportImageWorker.ts', import.meta.url), { type: 'module' });
  } catch {
    // Where no worker starts, the pictures are prepared on the page's thread.
    return null;
  }
}

/**
 * Whether a picture may be prepared in a worker: one with a text mark only where a worker's
 * canvas can be given the page's language, by which its letters pick their fallback fonts.
 */
const inWorker = (job: ExportImageJob) =>
  !job.items?.some((it) => it.kind === 'text') ||
  (typeof OffscreenCanvasRenderingContext2D !== 'undefined' && 'lang' in OffscreenCanvasRenderingContext2D.prototype);

/**
 * Prepares many pictures, as many at once as the machine has cores, each in a worker of its own
 * (on the page's thread where none runs); the next pictures are read while those are prepared.
 * The results are in the jobs' order, null where a picture failed.
 */
export async function prepareExportImages(
  jobs: readonly ExportImageJob[],
  onDone?: (done: number, total: number) => void,
  parallel: number = Math.max(1, Math.min(8, globalThis.navigator?.hardwareConcurrency ?? 4)),
): Promise<(PreparedImage | null)[]> {
  const out: (PreparedImage | null)[] = new Array(jobs.length).fill(null);
  const pool = new WorkerPool<ImageToPrepare, { image: PreparedImage | null }>(Math.min(parallel, jobs.filter(inWorker).length), startPreparer, 'picture preparation', PICTURE_DEADLINE_MS);
  let next = 0;
  let done = 0;
  const worker = async () => {
    for (;;) {
      const i = next++;
      if (i >= jobs.length) return;
      const job = jobs[i];
      const read = async () => {
        try {
          return await job.read();
        } catch {
          return null;
        }
      };
      const here = async (given?: Uint8Array | null) => {
        const bytes = given === undefined ? await read() : given;
        return { image: bytes ? await prepareExportImage(bytes, job.maxWidth, job.items, job.type, job.quality) : null };
      };
      const { maxWidth, items, type, quality } = job;
      const lang = globalThis.document?.documentElement?.lang ?? '';
      if (!inWorker(job)) {
        out[i] = (await here()).image;
      } else if (job.url !== undefined) {
        out[i] = (await pool.run({ source: job.url, maxWidth, items, type, quality, lang }, () => here())).image;
      } else {
        const bytes = await read();
        // The bytes are copied to the worker, not handed over: a worker that fails leaves them to `here`.
        if (bytes) out[i] = (await pool.run({ source: bytes, maxWidth, items, type, quality, lang }, () => here(bytes))).image;
      }
      done += 1;
      onDone?.(done, jobs.length);
    }
  };
  try {
    // Pictures read or prepared here are so while others are prepared: twice as many as there are workers.
    const readers = pool.size > 0 ? pool.size * (jobs.every((j) => j.url !== undefined && inWorker(j)) ? 1 : 2) : parallel;
    await Promise.all(Array.from({ length: Math.min(readers, jobs.length) }, worker));
  } finally {
    pool.close();
  }
  return out;
}
