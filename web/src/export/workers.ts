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

function moduleWorker(url: URL): Worker | null {
  if (typeof Worker === 'undefined') return null;
  try {
    return new Worker(url, { type: 'module' });
  } catch {
    return null;
  }
}

export function startDocxWorker(): WorkerLike {
  const w = moduleWorker(new URL('./docxStreamWorker.ts', import.meta.url));
  if (w) return w as unknown as WorkerLike;
  return new InPageWorker(async () => (await import('./docxStreamWorkerCore')).createDocxWorkerHandler as HandlerFactory);
}

export function startPdfWorker(): WorkerLike {
  const w = moduleWorker(new URL('./pdfWorker.ts', import.meta.url));
  if (w) return w as unknown as WorkerLike;
  return new InPageWorker(async () => (await import('./pdfWorkerCore')).createPdfWorkerHandler as HandlerFactory);
}
