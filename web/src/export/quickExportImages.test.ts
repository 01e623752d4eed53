import { describe, expect, it } from 'vitest';
import {
  batchBudget, makeBatches, orderShots, passesThrough, poolSize, prepareQuickExportImages, reencodeImages,
  type LoadedImage, type PrepareDeps, type ShotMeta,
} from './quickExportImages';
import { createReencodeHandler, type ReencodeRequest } from './reencodeCore';
import { InPageWorker } from './workers';
import type { VideoView } from '../index/types';

const videos = [
  { id: 'v1', name: 'one', path: '/a.mp4', files: ['/a.mp4', '/a2.mp4'], fileIds: { '/a.mp4': 1, '/a2.mp4': 2 } },
  { id: 'v2', name: 'two', path: '/b.mp4', files: [], fileIds: { '/b.mp4': 3 } },
] as unknown as VideoView[];

const shot = (name: string, fileId: number, timeSecs: number | null, size: number | null = 10): ShotMeta => ({
  id: 0, fileId, name, timeSecs, createdMs: 0, fileExists: true, width: 100, height: 100, size,
});

describe('orderShots', () => {
  const shots = [shot('b1', 3, 1), shot('x', 99, 5), shot('a2late', 2, 0), shot('a1', 1, 50), shot('a1early', 1, 2), shot('y', 98, null)];
  it.each([
    ['pointAsc', ['a1early', 'a1', 'a2late', 'b1', 'x', 'y']],
    ['pointDesc', ['a2late', 'a1', 'a1early', 'b1', 'x', 'y']],
    ['nameAsc', ['a1', 'a1early', 'a2late', 'b1', 'x', 'y']],
    ['nameDesc', ['a2late', 'a1early', 'a1', 'b1', 'y', 'x']],
    ['unknown', ['a1early', 'a1', 'a2late', 'b1', 'x', 'y']],
  ])('%s', (mode, want) => {
    expect(orderShots(shots, videos, mode).map((s) => s.name)).toEqual(want);
  });
});

describe('batches and limits', () => {
  it.each([
    // [sizes, budget, batches]
    [[300, 10], 100, [[0], [1]]],
    [[10, 300, 10], 100, [[0, 1], [2]]],
    [[50, 50, 50], 100, [[0, 1], [2]]],
    [[null, null], 100, [[0, 1]]],
    [[], 100, []],
  ])('sizes %j with budget %i', (sizes, budget, want) => {
    expect(makeBatches(sizes, budget)).toEqual(want);
  });
  it.each([
    [0.5, 134_217_728],
    [undefined, 268_435_456],
    [64, 268_435_456],
  ])('device memory %s GiB gives %i bytes', (m, want) => expect(batchBudget(m)).toBe(want));
  it.each([[undefined, 2], [1, 1], [8, 4], [7, 3]])('%s processors give %i workers', (c, want) => expect(poolSize(c)).toBe(want));
});

describe('re-encoding', () => {
  it.each([
    // [format, edge, w, h, passes]
    ['png', 1920, 1920, 1080, true],
    ['png', 1920, 1000, 3000, false],
    ['png', 0, 5000, 5000, true],
    ['jpeg', 0, 10, 10, false],
  ])('%s at edge %i: %ix%i passes %s', (f, e, w, h, want) => expect(passesThrough(f, e, w, h)).toBe(want));

  const loaded = (name: string, w: number, h: number): LoadedImage => ({ id: name, name, bytes: new Uint8Array([1, 2, 3]), width: w, height: h, mtime: 0, size: 3 });
  const fakeReencode = async (req: ReencodeRequest) => {
    if (req.bytes[0] === 9) throw new Error('corrupt');
    const longer = Math.max(req.width, req.height);
    const s = req.maxWidth > 0 && longer > req.maxWidth ? req.maxWidth / longer : 1;
    return { bytes: new Uint8Array([7]), width: Math.round(req.width * s), height: Math.round(req.height * s), mime: req.format === 'jpeg' ? 'image/jpeg' : 'image/png' };
  };
  const deps = (started: InPageWorker[] = []): PrepareDeps => ({
    canDecodeBitmaps: async () => true,
    startWorker: () => {
      const w = new InPageWorker(async () => (post) => createReencodeHandler(post as never, fakeReencode));
      started.push(w);
      return w;
    },
    onMainThread: async () => { throw new Error('not here'); },
    sniff: () => 'image/png',
    poolSize: 2,
    workerFailedText: 'worker failed',
    budget: 100,
    load: async (s) => (s.name.startsWith('bad') ? null : loaded(s.name, s.width ?? 0, s.height ?? 0)),
  });

  it('keeps input order, scales to the edge and passes small PNGs byte for byte', async () => {
    const imgs = [loaded('a', 4000, 3000), loaded('b', 1920, 1080), loaded('c', 1000, 4000)];
    const out = await reencodeImages(imgs, { format: 'png', quality: 80, maxWidth: 1920 }, undefined, undefined, deps());
    expect(out.map((o) => [o.name, o.width, o.height])).toEqual([['a', 1920, 1440], ['b', 1920, 1080], ['c', 480, 1920]]);
    const over = await reencodeImages(imgs, { format: 'png', quality: 80, maxWidth: 1920 }, 1600, undefined, deps());
    expect(over.map((o) => [o.width, o.height])).toEqual([[1600, 1200], [1600, 900], [400, 1600]]);
    expect(out[1]!.bytes).toBe(imgs[1]!.bytes);
    const jpeg = await reencodeImages(imgs, { format: 'webp', quality: 80, maxWidth: 0 }, undefined, undefined, deps());
    expect(jpeg.map((o) => o.mime)).toEqual(['image/jpeg', 'image/jpeg', 'image/jpeg']);
  });

  it('fails with the worker error text and stops every worker on abort', async () => {
    const bad = { ...loaded('x', 10, 10), bytes: new Uint8Array([9]) };
    await expect(reencodeImages([bad], { format: 'jpeg', quality: 80, maxWidth: 0 }, undefined, undefined, deps())).rejects.toThrow('corrupt');
    const started: InPageWorker[] = [];
    const ctl = new AbortController();
    const d = deps(started);
    const slow = { ...d, startWorker: () => {
      const w = new InPageWorker(async () => () => () => ctl.abort());
      started.push(w);
      return w;
    } };
    await expect(reencodeImages([loaded('a', 9, 9), loaded('b', 9, 9)], { format: 'jpeg', quality: 80, maxWidth: 0 }, undefined, ctl.signal, slow))
      .rejects.toMatchObject({ name: 'AbortError' });
    expect(started.every((w) => (w as unknown as { ended: boolean }).ended)).toBe(true);
  });

  it('prepares in batches, names unreadable shots and puts handed-over images last', async () => {
    const steps: [number, number][] = [];
    const shots = [shot('s1', 1, 1, 60), shot('bad2', 1, 2, 60), shot('s3', 1, 3, 60)];
    const extra = loaded('handed', 10, 10);
    const cache = new Map<string, LoadedImage>();
    const r = await prepareQuickExportImages(shots, [extra], (d, t) => steps.push([d, t]),
      { format: 'png', quality: 80, maxWidth: 0 }, undefined, undefined, deps(), cache);
    expect(r.images.map((i) => i.name)).toEqual(['s1', 's3', 'handed']);
    expect(r.unreadable).toEqual(['bad2']);
    expect(steps.at(-1)).toEqual([4, 4]);
    expect(cache.size).toBe(0);
    const ctl = new AbortController();
    ctl.abort();
    await expect(prepareQuickExportImages(shots, [], () => {}, { format: 'png', quality: 80, maxWidth: 0 }, undefined, ctl.signal, deps()))
      .rejects.toMatchObject({ name: 'AbortError' });
  });
});
