import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import * as media from '../../index/mediaClient';
import { resetMediaServerBase } from '../../index/mediaClient';
import { installFakeBridge } from '../../testing/fakeBridge';
import { waitUntilIdle } from '../../testing/waitUntil';
import type { WorkerLike } from '../../export/workers';
import {
  gridOptions, initialLayout, maxEdgeFor, mimeOfName, packInto, pagesFor, prepareImages, sketchImageIndex,
} from './imagesJob';

describe('images-to-document rules', () => {
  it('counts pages and names types', () => {
    expect(pagesFor(7, 3, 2)).toBe(2);
    expect(pagesFor(0, 3, 2)).toBe(1);
    expect(pagesFor(6, 0, 2)).toBe(6);
    expect(['a.JPG', 'b.jpeg', 'c.png', 'd.webp'].map(mimeOfName)).toEqual(['image/jpeg', 'image/jpeg', 'image/png', 'image/png']);
  });

  it('sketches vertical-first grids column by column', () => {
    const rowsOf = (vf: boolean) => [0, 1].map((y) => [0, 1, 2].map((x) => sketchImageIndex(y * 3 + x, 3, 2, vf)));
    expect(rowsOf(true)).toEqual([[0, 2, 4], [1, 3, 5]]);
    expect(rowsOf(false)).toEqual([[0, 1, 2], [3, 4, 5]]);
  });

  it.each([[4000, 3000, 50, 2000], [4000, 3000, 100, 0], [3000, 4000, 10, 400], [1, 1, 10, 1]])(
    '%d x %d at %d%% is re-encoded to a longest edge of %d', (w, h, r, want) => expect(maxEdgeFor(w, h, r)).toBe(want));

  it('sends the layout without the quick export\'s options', () => {
    const o = gridOptions({ ...initialLayout, cols: 10 });
    expect(o).toEqual({
      cols: 10, rows: 2, marginPt: 30, headerText: '', showPageNo: true, showFileName: true, showTotalPages: true,
      pageStart: 1, verticalFirst: false, landscape: false,
    });
  });
});

class FakeWorker implements WorkerLike {
  onmessage: ((e: MessageEvent) => void) | null = null;
  onerror: ((e: ErrorEvent) => void) | null = null;
  posted: unknown[] = [];
  postMessage(msg: unknown): void {
    this.posted.push(msg);
  }
  terminate(): void {}
  reply(data: unknown) {
    this.onmessage?.(new MessageEvent('message', { data }));
  }
}

describe('packInto', () => {
  const BASE = 'http://127.0.0.1:5000/tok/s';
  let fetchMock: ReturnType<typeof vi.fn>;
  beforeEach(() => {
    resetMediaServerBase();
    installFakeBridge().on('media_server_base', BASE);
    fetchMock = vi.fn(async () => new Response('OK', { status: 200 }));
    vi.stubGlobal('fetch', fetchMock);
  });
  afterEach(() => vi.unstubAllGlobals());

  const image = () => ({ name: 'a.jpg', bytes: new Uint8Array([1, 2, 3]), width: 1, height: 1, mime: 'image/jpeg' });

  it('appends every piece at the bytes already written and settles done after the last write', async () => {
    const w = new FakeWorker();
    const job = packInto(w, '/tmp/x.tmp', [image()], gridOptions(initialLayout));
    expect((w.posted[0] as { images: unknown[] }).images).toHaveLength(1);
    w.reply({ type: 'chunk', data: new Uint8Array(5) });
    w.reply({ type: 'chunk', data: new Uint8Array(7) });
    w.reply({ type: 'done' });
    expect(await job.outcome).toEqual({ kind: 'done', written: 12 });
    const urls = fetchMock.mock.calls.map((c) => String(c[0]).replace(/^.*&append/, '&append'));
    expect(urls).toEqual(['&append=1&offset=0', '&append=1&offset=5']);
  });

  it('fails on the first failed write and writes nothing after it', async () => {
    fetchMock.mockResolvedValueOnce(new Response('offset mismatch', { status: 409 }));
    const w = new FakeWorker();
    const job = packInto(w, '/tmp/x.tmp', [], gridOptions(initialLayout));
    w.reply({ type: 'chunk', data: new Uint8Array(5) });
    w.reply({ type: 'chunk', data: new Uint8Array(5) });
    w.reply({ type: 'done' });
    const out = await job.outcome;
    expect(out.kind).toBe('failed');
    expect((out as { text: string }).text).toMatch(/^Error: \[writeBytesHttp\]/);
    await waitUntilIdle();
    expect(fetchMock).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['an error reply', (w: FakeWorker) => w.reply({ type: 'error', error: 'bad image' }), { kind: 'failed', text: 'bad image' }],
    ['a worker failure', (w: FakeWorker) => w.onerror?.(new ErrorEvent('error', { message: '' })), { kind: 'failed', text: '' }],
    ['a cancelled reply', (w: FakeWorker) => w.reply({ type: 'cancelled' }), { kind: 'cancelled' }],
  ])('settles once on %s', async (_what, act, want) => {
    const w = new FakeWorker();
    const job = packInto(w, '/tmp/x.tmp', [], gridOptions(initialLayout));
    act(w);
    w.reply({ type: 'done' });
    expect(await job.outcome).toEqual(want);
  });
});

describe('prepareImages', () => {
  afterEach(() => vi.restoreAllMocks());

  it('re-encodes after every second image of 120 MiB, one progress step per image, all as JPEG', async () => {
    const mib = 1_048_576;
    const steps: string[] = [];
    vi.spyOn(media, 'fetchImageBytes').mockImplementation(async (path) => {
      steps.push(`read ${path}`);
      return { bytes: { length: 120 * mib } as Uint8Array, mime: 'image/png' };
    });
    const reencode = vi.spyOn(media, 'reencodeImage').mockImplementation(async (_b, o, w, h) => {
      steps.push(`encode ${o.maxWidth}`);
      return { bytes: new Uint8Array(1), width: w!, height: h!, mime: 'image/jpeg' };
    });
    const images = ['a', 'b', 'c'].map((n) => ({ name: `${n}.png`, path: `/f/${n}.png`, width: 4000, height: 3000, mime: 'image/png', size: 1 }));
    const progress: number[] = [];
    const out = await prepareImages(images, 70, 50, (d) => progress.push(d));
    expect(steps).toEqual(['read /f/a.png', 'read /f/b.png', 'encode 2000', 'encode 2000', 'read /f/c.png', 'encode 2000']);
    expect(progress).toEqual([1, 2, 3]);
    expect(reencode.mock.calls[0]![1]).toEqual({ format: 'jpeg', quality: 70, maxWidth: 2000 });
    expect(out.map((i) => [i.name, i.mime])).toEqual([['a.png', 'image/jpeg'], ['b.png', 'image/jpeg'], ['c.png', 'image/jpeg']]);
  });
});
