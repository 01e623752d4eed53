// The work of the images-to-document tool that has no screen: loading a folder's images,
// re-encoding them in bounded batches, and streaming the image-grid DOCX worker's pieces into
// a temporary export file.
import { appendExportFile } from '../../index/exportFile';
import { fetchImageBytes, loadImage, reencodeImage } from '../../index/mediaClient';
import type { WorkerLike } from '../../export/workers';
import type { GridExportOptions, GridImage } from '../../export/gridTypes';
import { appErrorText } from '../../index/appError';

/** Raw bytes held at once while re-encoding, before a batch is re-encoded and let go. */
export const BATCH_LIMIT_BYTES = 209_715_200;

export interface FolderImage {
  name: string;
  path: string;
  width: number;
  height: number;
  mime: string;
  size: number;
}

export interface LayoutSettings {
  cols: number;
  rows: number;
  marginPt: number;
  headerText: string;
  showPageNo: boolean;
  showFileName: boolean;
  showTotalPages: boolean;
  landscape: boolean;
  verticalFirst: boolean;
  quality: number;
  resolution: number;
}

export const initialLayout: LayoutSettings = {
  cols: 3,
  rows: 2,
  marginPt: 30,
  headerText: '',
  showPageNo: true,
  showFileName: true,
  showTotalPages: true,
  landscape: false,
  verticalFirst: false,
  quality: 80,
  resolution: 100,
};

/** "image/jpeg" for a name ending in .jpg or .jpeg in any letter case, else "image/png". */
export function mimeOfName(name: string): string {
  return /\.jpe?g$/i.test(name) ? 'image/jpeg' : 'image/png';
}

export function cellsPerPage(cols: number, rows: number): number {
  return Math.max(1, cols * rows);
}

export function pagesFor(count: number, cols: number, rows: number): number {
  return Math.max(1, Math.ceil(count / cellsPerPage(cols, rows)));
}

/** The image shown in sketch cell k (row by row from 0) of the first page. */
export function sketchImageIndex(k: number, cols: number, rows: number, verticalFirst: boolean): number {
  return verticalFirst ? (k % cols) * rows + Math.floor(k / cols) : k;
}

/** The longest edge an image is re-encoded to, or 0 to keep its size. */
export function maxEdgeFor(width: number, height: number, resolution: number): number {
  if (resolution >= 100) return 0;
  return Math.max(1, Math.round((Math.max(width, height) * resolution) / 100));
}

/** The worker's options for the settings. */
export function gridOptions(s: LayoutSettings): GridExportOptions {
  return {
    cols: s.cols,
    rows: s.rows,
    marginPt: s.marginPt,
    headerText: s.headerText,
    showPageNo: s.showPageNo,
    showFileName: s.showFileName,
    showTotalPages: s.showTotalPages,
    pageStart: 1,
    verticalFirst: s.verticalFirst,
    landscape: s.landscape,
  };
}

/** A thumbnail of at most 220 pixels wide as a PNG data URL; empty when it cannot be drawn. */
export function makeThumbnail(img: HTMLImageElement): string {
  try {
    const w = img.naturalWidth || img.width;
    const h = img.naturalHeight || img.height;
    const tw = Math.min(220, w);
    const th = Math.max(1, Math.round((tw * h) / Math.max(1, w)));
    const canvas = document.createElement('canvas');
    canvas.width = tw;
    canvas.height = th;
    const ctx = canvas.getContext('2d');
    if (!ctx) return '';
    ctx.drawImage(img, 0, 0, tw, th);
    return canvas.toDataURL('image/png');
  } catch {
    // A thumbnail is only a preview; the image itself is still used.
    return '';
  }
}

/** Reads and decodes one image of the folder: its record and its thumbnail. */
export async function loadFolderImage(name: string, path: string): Promise<{ image: FolderImage; thumb: string }> {
  const { bytes } = await fetchImageBytes(path);
  const mime = mimeOfName(name);
  const url = URL.createObjectURL(new Blob([bytes as BlobPart], { type: mime }));
  try {
    const img = await loadImage(url);
    return {
      image: { name, path, width: img.naturalWidth, height: img.naturalHeight, mime, size: bytes.length },
      thumb: makeThumbnail(img),
    };
  } finally {
    URL.revokeObjectURL(url);
  }
}

/**
 * Reads every image again and re-encodes it as JPEG on white, batch by batch, so that no more
 * than about 200 MiB of raw bytes is held at once. `onProgress` gets the images done so far.
 */
export async function prepareImages(
  images: readonly FolderImage[],
  quality: number,
  resolution: number,
  onProgress: (done: number) => void,
): Promise<GridImage[]> {
  const prepared: GridImage[] = [];
  let batch: Uint8Array[] = [];
  let total = 0;
  let index = 0;
  const flush = async () => {
    for (const bytes of batch) {
      const img = images[index]!;
      index += 1;
      const maxWidth = maxEdgeFor(img.width, img.height, resolution);
      const r = await reencodeImage(bytes, { format: 'jpeg', quality, maxWidth }, img.width, img.height);
      prepared.push({ name: img.name, bytes: r.bytes, width: r.width, height: r.height, mime: 'image/jpeg' });
      onProgress(index);
    }
    batch = [];
    total = 0;
  };
  for (const img of images) {
    const { bytes } = await fetchImageBytes(img.path);
    batch.push(bytes);
    total += bytes.length;
    if (total >= BATCH_LIMIT_BYTES) await flush();
  }
  await flush();
  return prepared;
}

export type PackOutcome = { kind: 'done'; written: number } | { kind: 'cancelled' } | { kind: 'failed'; text: string };

/**
 * Streams the worker's pieces into the temporary file, one write after the other, each naming
 * the bytes already written, and finishes once: on "done" after the last write, on "cancelled",
 * on an error reply, on a failed write, or when `cancel` of the returned handle is called.
 */
export function packInto(
  worker: WorkerLike,
  temp: string,
  images: GridImage[],
  opts: GridExportOptions,
): { outcome: Promise<PackOutcome>; cancel: () => void } {
  let finish!: (o: PackOutcome) => void;
  let finished = false;
  const outcome = new Promise<PackOutcome>((resolve) => {
    finish = (o) => {
      if (finished) return;
      finished = true;
      resolve(o);
    };
  });
  let chain: Promise<void> = Promise.resolve();
  let written = 0;
  let writeFailed = false;
  worker.onmessage = (e: MessageEvent) => {
    const msg = e.data as { type?: string; data?: Uint8Array; error?: string };
    switch (msg?.type) {
      case 'chunk': {
        const data = msg.data!;
        chain = chain.then(async () => {
          if (writeFailed || finished) return;
          try {
            await appendExportFile(temp, data, written);
            written += data.length;
          } catch (err) {
            writeFailed = true;
            finish({ kind: 'failed', text: err instanceof Error ? `Error: ${err.message}` : String(err) });
          }
        });
        return;
      }
      case 'done':
        void chain.then(() => {
          if (!writeFailed) finish({ kind: 'done', written });
        });
        return;
      case 'cancelled':
        finish({ kind: 'cancelled' });
        return;
      case 'error':
        finish({ kind: 'failed', text: String(msg.error ?? '') });
        return;
      default:
        return;
    }
  };
  worker.onerror = (e: ErrorEvent) => {
    finish({ kind: 'failed', text: e?.message ? e.message : '' });
  };
  worker.postMessage({ images, opts }, images.map((i) => i.bytes.buffer as ArrayBuffer));
  return { outcome, cancel: () => finish({ kind: 'cancelled' }) };
}

/** Deletes a temporary export file; a failure leaves it to the hourly purge of the export folder. */
/** The message of a failed `docx_temp_path`. */
export function tempPathError(e: unknown): Error {
  return new Error(`[docxTempPath] ${appErrorText(e)}`);
}
