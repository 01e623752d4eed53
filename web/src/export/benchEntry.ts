// The quick export's workers on a page of their own for the benchmark: images read from the
// media server, re-encoded by the worker pool, then the image-grid PDF and DOCX built by their
// workers, as the quick export builds them. Answers times (ms) and sizes (bytes).
import { sniffImageMime } from '../index/bytes';
import { reencodeImage } from '../index/mediaClient';
import type { GridExportOptions, GridImage } from './gridTypes';
import { poolSize, reencodeImages, type LoadedImage } from './quickExportImages';
import { canDecodeBitmaps, startDocxWorker, startPdfWorker, startReencodeWorker } from './workers';

async function run(urls: string[], opts: GridExportOptions, maxWidth: number) {
  const t0 = performance.now();
  const loaded: LoadedImage[] = await Promise.all(
    urls.map(async (url, i) => {
      const bytes = new Uint8Array(await (await fetch(url)).arrayBuffer());
      const bmp = await createImageBitmap(new Blob([bytes]));
      const img = { id: String(i), name: `shot-${i + 1}.jpg`, bytes, width: bmp.width, height: bmp.height, mtime: 0, size: bytes.length };
      bmp.close();
      return img;
    }),
  );
  const t1 = performance.now();
  const images = await reencodeImages(loaded, { format: 'jpeg', quality: 80, maxWidth }, undefined, undefined, {
    canDecodeBitmaps, startWorker: startReencodeWorker, onMainThread: reencodeImage, sniff: sniffImageMime,
    poolSize: poolSize(navigator.hardwareConcurrency), workerFailedText: 'worker failed',
  });
  const t2 = performance.now();
  const pdf = await new Promise<Uint8Array>((resolve, reject) => {
    const w = startPdfWorker();
    w.onmessage = (e) => {
      w.terminate();
      if ('error' in e.data) reject(new Error(e.data.error));
      else resolve(e.data.bytes);
    };
    w.postMessage({ id: 1, images: images.map((i) => ({ ...i, bytes: i.bytes.slice() })), opts });
  });
  const t3 = performance.now();
  let docxBytes = 0;
  await new Promise<void>((resolve, reject) => {
    const w = startDocxWorker();
    w.onmessage = (e) => {
      if (e.data.type === 'chunk') docxBytes += e.data.data.length;
      else if (e.data.type === 'done') {
        w.terminate();
        resolve();
      } else {
        w.terminate();
        reject(new Error(e.data.error ?? e.data.type));
      }
    };
    w.postMessage({ images: images.map((i: GridImage) => ({ ...i, bytes: i.bytes.slice() })), opts });
  });
  const t4 = performance.now();
  return { read: t1 - t0, reencode: t2 - t1, pdf: t3 - t2, docx: t4 - t3, pdfBytes: pdf.length, docxBytes, pages: Math.ceil(images.length / (opts.cols * opts.rows)) };
}

Object.assign(window, { __exportBench: { run, canDecodeBitmaps } });
