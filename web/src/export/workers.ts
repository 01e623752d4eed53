// Starting the export workers. Each is a module worker; where the platform cannot start one, the
// same message handler runs on the page's main thread behind the same interface, so callers
// never tell the two apart.

export interface WorkerLike {
  postMessage(msg: unknown, transfer?: Transferable[]): void;
  terminate(): void;
  onmessage: ((e: MessageEvent) => void) | null;
  onerror: ((e: ErrorEvent) => void) | null;
}

type HandlerFactory = (post: (msg: unknown, transfer?: Transferable[]) => void) => (msg: unknown) => void;

/** A worker that runs its handler on the main thread; terminate stops further replies. */
export class InPageWorker implements WorkerLike {
  onmessage: ((e: MessageEvent) => void) | null = null;
  onerror: ((e: ErrorEvent) => void) | null = null;
  private handler: Promise<(msg: unknown) => void>;
  private ended = false;

  constructor(load: () => Promise<HandlerFactory>) {
    this.handler = load().then((factory) =>
      factory((msg) => {
        if (this.ended) return;
        // Replies arrive asynchronously, as they would from a worker.
        queueMicrotask(() => {
          if (!this.ended) this.onmessage?.(new MessageEvent('message', { data: msg }));
        });
      }),
    );
    this.handler.catch((e) => this.fail(e));
  }

  private fail(e: unknown) {
    if (this.ended) return;
    const message = e instanceof Error ? e.message : String(e);
    this.onerror?.(new ErrorEvent('error', { message }));
  }

  postMessage(msg: unknown): void {
    if (this.ended) return;
    this.handler.then((h) => h(msg)).catch((e) => this.fail(e));
  }

  terminate(): void {
    this.ended = true;
  }
}

/** A module worker, or null where the platform cannot start one. The bundler finds the worker's
 * entry only in a literal `new Worker(new URL(...))`, so each caller writes that out itself. */
function moduleWorker(make: () => Worker): Worker | null {
  if (typeof Worker === 'undefined') return null;
  try {
    return make();
  } catch {
    return null;
  }
}

export function startDocxWorker(): WorkerLike {
  const w = moduleWorker(() => new Worker(new URL('./docxStreamWorker.ts', import.meta.url), { type: 'module' }));
  if (w) return w as unknown as WorkerLike;
  return new InPageWorker(async () => (await import('./docxStreamWorkerCore')).createDocxWorkerHandler as HandlerFactory);
}

export function startPdfWorker(): WorkerLike {
  const w = moduleWorker(() => new Worker(new URL('./pdfWorker.ts', import.meta.url), { type: 'module' }));
  if (w) return w as unknown as WorkerLike;
  return new InPageWorker(async () => (await import('./pdfWorkerCore')).createPdfWorkerHandler as HandlerFactory);
}

export function startReencodeWorker(): WorkerLike {
  const w = moduleWorker(() => new Worker(new URL('./imageReencodeWorker.ts', import.meta.url), { type: 'module' }));
  if (w) return w as unknown as WorkerLike;
  return new InPageWorker(async () => (await import('./reencodeCore')).createReencodeHandler as HandlerFactory);
}

let bitmapProbe: Promise<boolean> | null = null;

/**
 * Whether the platform decodes images into bitmaps off the main thread, resizing while it
 * decodes, and draws them on off-screen canvases: the re-encoding workers need all three.
 */
export function canDecodeBitmaps(): Promise<boolean> {
  if (bitmapProbe) return bitmapProbe;
  bitmapProbe = (async () => {
    if (typeof createImageBitmap !== 'function' || typeof OffscreenCanvas === 'undefined') return false;
    try {
      const c = new OffscreenCanvas(2, 2);
      const ctx = c.getContext('2d');
      if (!ctx) return false;
      ctx.fillStyle = '#f00';
      ctx.fillRect(0, 0, 2, 2);
      const blob = await c.convertToBlob({ type: 'image/png' });
      const bmp = await createImageBitmap(blob, { resizeWidth: 1, resizeHeight: 1, resizeQuality: 'high' });
      const ok = bmp.width === 1 && bmp.height === 1;
      bmp.close();
      return ok;
    } catch {
      return false;
    }
  })();
  return bitmapProbe;
}
