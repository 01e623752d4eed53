// Turns the frame a video element shows into the shot's PNG and its thumbnail's PNG. The frame is
// taken as an ImageBitmap and encoded in a worker, so that a capture neither blocks the page nor
// waits for it to be idle (the page's own canvas encoder runs in the page's idle time, which a
// busy page may not have for seconds). Where the platform has no such worker, or the worker fails,
// the page encodes the frame itself.
import type { WorkerLike } from '../../export/workers';
import type { EncodeReply } from './frameEncodeCore';
import { previewSize } from '../../shots/shotHelpers';
import { canvasToPng } from '../../shots/shots';

export interface EncodedFrame {
  png: Blob;
  thumb: Blob | null;
  width: number;
  height: number;
}

/** The steps an encoding reports as it reaches them. */
export type EncodeStep = 'draw' | 'png' | 'thumb';

/** How long a worker may take for one frame before the page encodes it itself. */
export const ENCODE_DEADLINE_MS = 10_000;

/** A request without its id, which `ask` adds. */
type Request = { bitmap: ImageBitmap; thumb: { width: number; height: number } } | { warm: true };

function startWorker(): WorkerLike | null {
  if (typeof Worker === 'undefined' || typeof OffscreenCanvas === 'undefined' || typeof createImageBitmap !== 'function') return null;
  try {
    return new Worker(new URL('./frameEncodeWorker.ts', import.meta.url), { type: 'module' }) as unknown as WorkerLike;
  } catch {
    return null;
  }
}

/**
 * The page's own encoding of a frame drawn from `source`: the PNG at its natural size and the
 * thumbnail. Rejects when the frame cannot be read (a canvas the web view forbids reading).
 */
export async function encodeOnPage(source: CanvasImageSource, width: number, height: number, step: (s: EncodeStep) => void = () => {}): Promise<EncodedFrame> {
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  const ctx = canvas.getContext('2d');
  if (!ctx) throw new Error('no 2d context');
  ctx.drawImage(source, 0, 0);
  step('draw');
  const png = await canvasToPng(canvas);
  step('png');
  let thumb: Blob | null = null;
  const size = previewSize(width, height);
  const small = document.createElement('canvas');
  small.width = size.width;
  small.height = size.height;
  const smallCtx = small.getContext('2d');
  if (smallCtx) {
    smallCtx.drawImage(canvas, 0, 0, size.width, size.height);
    // Without a thumbnail the strip shows the image, and a backfill makes one later.
    thumb = await canvasToPng(small).catch(() => null);
  }
  step('thumb');
  return { png, thumb, width, height };
}

interface Waiting {
  resolve: (r: EncodeReply) => void;
  reject: (e: Error) => void;
  timer: ReturnType<typeof setTimeout>;
}

export class FrameEncoder {
  // Not started yet (undefined), started, or none to be had (null: missing, failed or closed).
  private worker: WorkerLike | null | undefined = undefined;
  private nextId = 1;
  private primed = false;
  private readonly waiting = new Map<number, Waiting>();

  constructor(
    private readonly start: () => WorkerLike | null = startWorker,
    private readonly deadlineMs = ENCODE_DEADLINE_MS,
  ) {}

  private ensure(): WorkerLike | null {
    if (this.worker !== undefined) return this.worker;
    this.worker = this.start();
    if (this.worker) {
      this.worker.onmessage = (e) => this.answer(e.data as EncodeReply);
      this.worker.onerror = () => this.drop('the frame encoder failed');
    }
    return this.worker;
  }

  /** Ends the worker; what waits for it is refused, and later frames are encoded by the page. */
  private drop(reason: string): void {
    const w = this.worker;
    this.worker = null;
    w?.terminate();
    for (const p of this.waiting.values()) {
      clearTimeout(p.timer);
      p.reject(new Error(reason));
    }
    this.waiting.clear();
  }

  private answer(reply: EncodeReply): void {
    const p = this.waiting.get(reply.id);
    if (!p) return;
    this.waiting.delete(reply.id);
    clearTimeout(p.timer);
    if ('error' in reply) p.reject(new Error(reply.error));
    else p.resolve(reply);
  }

  private ask(request: Request): Promise<EncodeReply> {
    const w = this.ensure();
    if (!w) return Promise.reject(new Error('no frame encoder'));
    const id = this.nextId++;
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => this.drop('the frame encoder did not answer'), this.deadlineMs);
      this.waiting.set(id, { resolve, reject, timer });
      // A frame is handed over, not copied: the worker lets it go when it is done.
      w.postMessage({ ...request, id }, 'bitmap' in request ? [request.bitmap] : []);
    });
  }

  /**
   * Starts the worker and has it encode a tiny picture, so that the first capture finds it ready.
   * A worker that cannot encode is dropped; the page then encodes.
   */
  warm(): void {
    if (!this.ensure()) return;
    this.ask({ warm: true }).catch(() => this.drop('the frame encoder cannot encode'));
  }

  /**
   * Encodes the frame `video` shows once and drops the result: the first frame read from a video
   * and the worker's first frame of its size take several times as long as later ones, and the
   * first capture should not wait for that. Failures are left to the captures to meet.
   */
  prime(video: HTMLVideoElement): void {
    if (this.primed || !this.ensure()) return;
    this.primed = true;
    void this.encode(video).catch(() => {});
  }

  /**
   * The PNG and the thumbnail of the frame `video` shows. Rejects when the page may not read the
   * frame. When the worker fails or does not answer, the page encodes the frame itself if the
   * element still shows it; otherwise the encoding fails too (the frame is gone, and a capture
   * must not take a later one for it).
   */
  async encode(video: HTMLVideoElement, step: (s: EncodeStep) => void = () => {}): Promise<EncodedFrame> {
    const width = video.videoWidth;
    const height = video.videoHeight;
    if (!this.ensure()) return encodeOnPage(video, width, height, step);
    const time = video.currentTime;
    const bitmap = await createImageBitmap(video);
    step('draw');
    try {
      const reply = (await this.ask({ bitmap, thumb: previewSize(width, height) })) as { png: Blob; thumb: Blob | null };
      step('png');
      step('thumb');
      return { png: reply.png, thumb: reply.thumb, width, height };
    } catch (e) {
      if (video.currentTime !== time || video.videoWidth !== width || video.videoHeight !== height) throw e;
      return await encodeOnPage(video, width, height, step);
    }
  }

  /** Ends the worker (the tab closes); a later use starts a new one. */
  close(): void {
    this.drop('the frame encoder was closed');
    this.worker = undefined;
  }
}
