import { afterEach, describe, expect, it, vi } from 'vitest';
import type { AnnotationItem } from './annotationItem';
import { exportImageWidth, prepareExportImages, type ExportImageJob, type ExportImageReply, type ExportImageRequest } from './exportImage';
import { normalizeDocumentModel } from './model';

describe('exportImageWidth', () => {
  const model = normalizeDocumentModel({
    v: 2,
    page: { margin: { left: 56, right: 56 } },
    sections: [
      { blocks: [{ kind: 'grid', cols: 2, gap: 4, shotRefs: [{ shotId: 1 }, { shotId: 2 }] }] },
      { blocks: [{ kind: 'grid', cols: 6, gap: 4, shotRefs: [{ shotId: 2 }, { shotId: 3 }] }, { kind: 'feature', refs: [{ shotId: 4 }] }] },
    ],
  })!;

  it.each([
    [1, 666], // a 239.64-point column at 200 dpi
    [2, 666], // the widest grid that holds the shot
    [3, 320], // a 77.2-point column, raised to the floor of 320
    [4, 1200], // no grid holds it
  ])('gives shot %s a width of %s pixels', (shotId, want) => {
    expect(exportImageWidth(model, shotId)).toBe(want);
  });
});

describe('prepareExportImages', () => {
  afterEach(() => vi.unstubAllGlobals());

  /** Preparing workers that answer a picture whose one byte is its file's number, and crash on the files `crashOn` names. */
  function fakeWorkers(crashOn: (source: string) => boolean) {
    const posted: string[] = [];
    const langs: string[] = [];
    const started: { ended: boolean }[] = [];
    class FakeWorker {
      onmessage: ((e: MessageEvent<ExportImageReply>) => void) | null = null;
      onerror: ((e: ErrorEvent) => void) | null = null;
      ended = false;
      constructor() {
        started.push(this);
      }
      postMessage({ seq, source, lang }: ExportImageRequest) {
        const name = typeof source === 'string' ? source : `bytes ${source[0]}`;
        posted.push(name);
        langs.push(lang);
        setTimeout(() => {
          if (this.ended) return;
          if (crashOn(name)) this.onerror?.(new ErrorEvent('error', { message: 'gone' }));
          else this.onmessage?.(new MessageEvent('message', { data: { seq, image: { bytes: new Uint8Array([Number(name.split(' ')[1])]), mime: 'image/jpeg', w: 1, h: 1 } } }));
        }, 5);
      }
      terminate() {
        this.ended = true;
      }
    }
    vi.stubGlobal('Worker', FakeWorker);
    vi.stubGlobal('OffscreenCanvas', class {});
    // No picture decodes on the page's thread here: one prepared there comes back null.
    vi.stubGlobal('createImageBitmap', () => Promise.reject(new Error('no decoder')));
    return { posted, langs, started };
  }

  const text = [{ kind: 'text', x: 0.1, y: 0.1, text: 'A' }] as AnnotationItem[];
  const job = (n: number, o: { url?: boolean; items?: AnnotationItem[]; fails?: boolean } = {}): ExportImageJob => ({
    read: () => (o.fails ? Promise.reject(new Error('gone')) : Promise.resolve(new Uint8Array([n]))),
    url: o.url === false ? undefined : `file ${n}`,
    maxWidth: 100,
    items: o.items ?? null,
    type: 'image/jpeg',
  });

  it.each([
    ['every picture in a worker, each fetched there', [job(1), job(2), job(3)], () => false, [1, 2, 3], ['file 1', 'file 2', 'file 3']],
    ['a picture with a text mark on the page\'s thread', [job(1), job(2, { items: text }), job(3)], () => false, [1, null, 3], ['file 1', 'file 3']],
    ['a picture without a url read here and its bytes sent', [job(1, { url: false }), job(2, { url: false, fails: true })], () => false, [1, null], ['bytes 1']],
    ['the picture of a crashed worker on the page\'s thread', [job(1), job(2), job(3)], (s: string) => s === 'file 2', [1, null, 3], ['file 1', 'file 2', 'file 3']],
  ] as const)('answers in the jobs\' order: %s', async (_name, jobs, crashOn, want, sent) => {
    const { posted, started } = fakeWorkers(crashOn);
    const done: number[] = [];
    const out = await prepareExportImages(jobs, (d) => done.push(d), 2);
    expect(out.map((p) => (p ? p.bytes[0] : null))).toEqual(want);
    expect([...posted].sort()).toEqual(sent);
    expect(done).toEqual(jobs.map((_, i) => i + 1));
    expect(started.every((w) => w.ended)).toBe(true);
  });

  it('sends a picture with a text mark to a worker with the page\'s language where a worker\'s canvas takes one', async () => {
    const { posted, langs } = fakeWorkers(() => false);
    vi.stubGlobal(
      'OffscreenCanvasRenderingContext2D',
      class {
        get lang() {
          return 'inherit';
        }
      },
    );
    const before = document.documentElement.lang;
    document.documentElement.lang = 'zh-CN';
    const out = await prepareExportImages([job(1, { items: text }), job(2)], undefined, 2).finally(() => (document.documentElement.lang = before));
    expect(out.map((p) => p?.bytes[0])).toEqual([1, 2]);
    expect([...posted].sort()).toEqual(['file 1', 'file 2']);
    expect(langs).toEqual(['zh-CN', 'zh-CN']);
  });
});
