import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { WorkerLike } from '../../export/workers';
import { waitUntil, waitUntilIdle } from '../../testing/waitUntil';
import { createFrameEncodeHandler, type EncodeReply } from './frameEncodeCore';
import { FrameEncoder } from './frameEncoder';

/** A worker whose replies the test gives; it records what it was sent. */
class FakeWorker implements WorkerLike {
  onmessage: ((e: MessageEvent) => void) | null = null;
  onerror: ((e: ErrorEvent) => void) | null = null;
  sent: Record<string, unknown>[] = [];
  handedOver: unknown[] = [];
  ended = false;
  constructor(private readonly reply: (msg: Record<string, unknown>) => EncodeReply | null) {}
  postMessage(msg: unknown, transfer: Transferable[] = []): void {
    const m = msg as Record<string, unknown>;
    this.sent.push(m);
    this.handedOver.push(...transfer);
    const r = this.reply(m);
    if (r) queueMicrotask(() => this.onmessage?.(new MessageEvent('message', { data: r })));
  }
  terminate(): void {
    this.ended = true;
  }
}

const bitmap = () => ({ width: 1920, height: 1080, close: vi.fn() }) as unknown as ImageBitmap;
let video: HTMLVideoElement;
const encodes = (m: Record<string, unknown>): EncodeReply =>
  'warm' in m ? { id: m.id as number, warm: true } : { id: m.id as number, png: new Blob(['worker png']), thumb: new Blob(['worker thumb']) };

let pageEncodes: number;
beforeEach(() => {
  video = { videoWidth: 1920, videoHeight: 1080, readyState: 4, currentTime: 1.5 } as HTMLVideoElement;
  vi.useFakeTimers();
  vi.stubGlobal('createImageBitmap', vi.fn(async () => bitmap()));
  // The page's own canvases, as far as the encoder uses them.
  pageEncodes = 0;
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockImplementation(() => ({ drawImage: () => {} }) as unknown as CanvasRenderingContext2D);
  vi.spyOn(HTMLCanvasElement.prototype, 'toBlob').mockImplementation(function (this: HTMLCanvasElement, cb: BlobCallback) {
    pageEncodes += 1;
    cb(new Blob([`page ${this.width}x${this.height}`]));
  });
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('the frame encoder', () => {
  it('sends the frame with its thumbnail size to the worker and answers its PNGs; the page encodes nothing', async () => {
    const worker = new FakeWorker(encodes);
    const enc = new FrameEncoder(() => worker);
    const steps: string[] = [];
    const frame = await enc.encode(video, (s) => steps.push(s));
    expect(await frame.png.text()).toBe('worker png');
    expect(await frame.thumb!.text()).toBe('worker thumb');
    expect(worker.sent[0]).toMatchObject({ thumb: { width: 480, height: 270 } });
    // Handed over, not copied.
    expect(worker.handedOver).toEqual([worker.sent[0]!.bitmap]);
    expect(steps).toEqual(['draw', 'png', 'thumb']);
    expect(pageEncodes).toBe(0);
  });

  it('warms the worker once when asked, so that the first frame does not start it', async () => {
    const start = vi.fn(() => new FakeWorker(encodes));
    const enc = new FrameEncoder(start);
    enc.warm();
    await waitUntilIdle();
    await enc.encode(video);
    expect(start).toHaveBeenCalledTimes(1);
  });

  it('a frame the worker fails on is encoded by the page while the element still shows it; the worker stays', async () => {
    const worker = new FakeWorker((m) => ({ id: m.id as number, error: 'no 2d context' }));
    const enc = new FrameEncoder(() => worker);
    const frame = await enc.encode(video);
    expect(await frame.png.text()).toBe('page 1920x1080');
    expect(await frame.thumb!.text()).toBe('page 480x270');
    expect(worker.ended).toBe(false);
  });

  it('a frame the worker fails on after the element moved on is not replaced by a later one', async () => {
    const worker = new FakeWorker((m) => {
      video.currentTime = 1.54;
      return { id: m.id as number, error: 'no 2d context' };
    });
    await expect(new FrameEncoder(() => worker).encode(video)).rejects.toThrow('no 2d context');
    expect(pageEncodes).toBe(0);
  });

  it('primes the worker with one frame of the video, once, and ignores what becomes of it', async () => {
    const worker = new FakeWorker((m) => ({ id: m.id as number, error: 'SecurityError' }));
    const enc = new FrameEncoder(() => worker);
    enc.prime(video);
    enc.prime(video);
    await waitUntilIdle();
    expect(worker.sent).toHaveLength(1);
    expect(worker.ended).toBe(false);
  });

  it('a worker that does not answer within its deadline is ended, and the page encodes this frame and the later ones', async () => {
    const worker = new FakeWorker(() => null);
    const enc = new FrameEncoder(() => worker, 500);
    const pending = enc.encode(video);
    await vi.advanceTimersByTimeAsync(500);
    expect(await (await pending).png.text()).toBe('page 1920x1080');
    expect(worker.ended).toBe(true);
    const sent = worker.sent.length;
    await enc.encode(video);
    expect(worker.sent.length).toBe(sent);
  });

  it('a worker that cannot encode its warm-up is dropped before the first capture', async () => {
    const worker = new FakeWorker((m) => ({ id: m.id as number, error: 'OffscreenCanvas has no 2d context' }));
    const enc = new FrameEncoder(() => worker);
    enc.warm();
    await waitUntil(() => worker.ended, 'the worker ended');
    expect(worker.ended).toBe(true);
    expect(await (await enc.encode(video)).png.text()).toBe('page 1920x1080');
    expect(createImageBitmap).not.toHaveBeenCalled();
  });

  it('without a worker the page encodes; a frame it may not read fails the encoding', async () => {
    const enc = new FrameEncoder(() => null);
    expect(await (await enc.encode(video)).png.text()).toBe('page 1920x1080');
    vi.spyOn(HTMLCanvasElement.prototype, 'toBlob').mockImplementation(() => {
      throw new DOMException('The canvas has been tainted', 'SecurityError');
    });
    await expect(enc.encode(video)).rejects.toThrow('tainted');
  });

  it('closing ends the worker and refuses what waits for it', async () => {
    const worker = new FakeWorker(() => null);
    const enc = new FrameEncoder(() => worker);
    const pending = enc.encode(video);
    await waitUntil(() => worker.sent.length > 0, 'the frame sent to the worker');
    enc.close();
    expect(worker.ended).toBe(true);
    // The page still encodes the frame that was under way.
    expect(await (await pending).png.text()).toBe('page 1920x1080');
  });
});

describe('the worker\'s handler', () => {
  // Canvases as the handler makes them: what was drawn on each, what each showed, and whether a
  // canvas showing a bitmap encodes (`shownEncodes`).
  const canvases: { width: number; height: number; drawn: unknown[]; shown: unknown[] }[] = [];
  let shownEncodes = true;
  const make = (width: number, height: number) => {
    const c = { width, height, drawn: [] as unknown[], shown: [] as unknown[] };
    canvases.push(c);
    return {
      width,
      height,
      getContext: (kind: string) =>
        kind === '2d' ? { drawImage: (...a: unknown[]) => c.drawn.push(a), fillRect: () => {} } : { transferFromImageBitmap: (b: unknown) => c.shown.push(b) },
      convertToBlob: async () => {
        if (c.shown.length > 0 && !shownEncodes) throw new DOMException('The encoding operation failed.', 'EncodingError');
        return new Blob([`${width}x${height}`]);
      },
    } as unknown as OffscreenCanvas;
  };
  const copies: ImageBitmap[] = [];
  const copyOf = async () => {
    const c = bitmap();
    copies.push(c);
    return c;
  };
  beforeEach(() => {
    canvases.length = 0;
    copies.length = 0;
    shownEncodes = true;
  });

  it.each([
    ['an engine that encodes a shown frame: shown, after the first frame without a copy', true],
    ['an engine that does not: the first frame drawn from its copy, the later ones drawn', false],
  ])('%s', async (_name, encodes) => {
    shownEncodes = encodes;
    const replies: EncodeReply[] = [];
    const handle = createFrameEncodeHandler((r) => replies.push(r), make, copyOf);
    const first = bitmap();
    await handle({ id: 1, bitmap: first, thumb: { width: 480, height: 270 } });
    const r = replies[0] as { id: number; png: Blob; thumb: Blob };
    expect([r.id, await r.png.text(), await r.thumb.text()]).toEqual([1, '1920x1080', '480x270']);
    expect(canvases[0]!.drawn).toEqual([[first, 0, 0, 480, 270]]);
    expect(copies).toHaveLength(1);
    expect(copies[0]!.close).toHaveBeenCalled();
    expect(first.close).toHaveBeenCalled();

    canvases.length = 0;
    const second = bitmap();
    await handle({ id: 2, bitmap: second, thumb: null });
    expect(await (replies[1] as { png: Blob }).png.text()).toBe('1920x1080');
    expect(copies).toHaveLength(1);
    expect(canvases.map((c) => [c.drawn, c.shown])).toEqual([encodes ? [[], [second]] : [[[second, 0, 0, 1920, 1080]], []]]);
  });

  it('answers a failure with its text and still lets the bitmap go', async () => {
    const replies: EncodeReply[] = [];
    const b = bitmap();
    const broken = () => ({ width: 2, height: 2, getContext: () => null }) as unknown as OffscreenCanvas;
    await createFrameEncodeHandler((r) => replies.push(r), broken, copyOf)({ id: 4, bitmap: b, thumb: { width: 480, height: 270 } });
    expect(replies).toEqual([{ id: 4, error: 'no 2d context' }]);
    expect(b.close).toHaveBeenCalled();
  });

  it('answers a warm-up once its encoder has run', async () => {
    const replies: EncodeReply[] = [];
    await createFrameEncodeHandler((r) => replies.push(r), make, copyOf)({ id: 1, warm: true });
    expect(replies).toEqual([{ id: 1, warm: true }]);
    expect(canvases.map((c) => [c.width, c.height])).toEqual([[2, 2]]);
  });
});
