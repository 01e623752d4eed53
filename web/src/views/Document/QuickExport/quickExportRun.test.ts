import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../../../testing/fakeBridge';
import { resetMediaServerBase } from '../../../index/mediaClient';
import { base64ToBytes } from '../../../index/bytes';
import { layoutDefaults, compressDefaults } from '../../../index/projectDefaults';
import type { ProjectView } from '../../../index/types';
import type { LoadedImage, PrepareDeps, ShotMeta } from '../../../export/quickExportImages';
import { runQuickExport, type ExportHandles, type ExportKind } from './quickExportRun';

let fake: FakeBridge;
let posts: { url: string; size: number }[];
let failWrites: boolean;

beforeEach(() => {
  resetMediaServerBase();
  posts = [];
  failWrites = false;
  fake = installFakeBridge()
    .on('media_server_base', 'http://m')
    .on('docx_temp_path', '/tmp/still-maker-docx/docx-100.tmp')
    .on('docx_finish', '/out/Item (2).docx')
    .on('docx_abort', null);
  vi.stubGlobal('fetch', async (url: string, init: RequestInit) => {
    posts.push({ url, size: (init.body as Uint8Array).length });
    return { ok: !failWrites, status: failWrites ? 500 : 200 } as Response;
  });
});
afterEach(() => vi.unstubAllGlobals());

const shot = (name: string): ShotMeta => ({ id: 1, fileId: 1, name, timeSecs: 1, createdMs: 0, fileExists: true, width: 2, height: 2, size: 10 });
const PIXEL = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';
const image = (name: string): LoadedImage => ({ id: name, name, bytes: base64ToBytes(PIXEL), width: 1, height: 1, mtime: 0, size: 64 });

function input(kind: ExportKind, handles: ExportHandles, over: Partial<PrepareDeps> = {}) {
  const deps: PrepareDeps = {
    load: async (s) => (s.name === 'gone.png' ? null : image(s.name)),
    budget: 1000,
    poolSize: 1,
    canDecodeBitmaps: async () => false,
    startWorker: () => { throw new Error('no pool here'); },
    onMainThread: async () => { throw new Error('nothing to re-encode'); },
    sniff: () => 'image/png',
    workerFailedText: 'failed',
    ...over,
  };
  return {
    kind,
    item: { id: 'p1', name: 'Item', outDir: '/out/', videos: [] } as unknown as ProjectView,
    shots: [shot('a.png'), shot('gone.png'), shot('bb.png')],
    extras: [],
    // Captions and the title strip are drawn on canvases, which this page has none of.
    layout: { ...layoutDefaults, showFileName: false },
    compress: { ...compressDefaults, format: 'png' },
    override: undefined,
    deps,
    cache: new Map(),
    handles,
    setProgress: () => {},
    askHashes: async () => true,
  };
}

const handles = (): ExportHandles => ({ controller: null, docxWorker: null, pdfWorker: null, temp: null, settleDocx: null });

describe('a quick export run', () => {
  it.each(['docx', 'pdf'] as const)('%s: appends every piece at its offset, names the file written and the unreadable shot', async (kind) => {
    const notice = await runQuickExport(input(kind, handles()));
    expect(notice).toBe('Generated Item (2).docx 1 screenshot could not be read and was left out: gone.png');
    expect(posts.length).toBeGreaterThan(0);
    let offset = 0;
    for (const p of posts) {
      expect(p.url).toContain(`&append=1&offset=${offset}`);
      offset += p.size;
    }
    const [finish] = fake.callsOf('docx_finish');
    expect(finish).toMatchObject({ docx_path: '/tmp/still-maker-docx/docx-100.tmp' });
    expect(String(finish!.out_path)).toMatch(new RegExp(`^/out/Item_\\d{8}_\\d{6}\\.${kind}$`));
    expect(fake.callsOf('docx_abort')).toEqual([]);
  });

  it.each(['docx', 'pdf'] as const)('%s: a failed write is the notice and the temporary file is abandoned', async (kind) => {
    failWrites = true;
    const notice = await runQuickExport(input(kind, handles()));
    expect(notice).toContain('[writeBytesHttp]');
    expect(fake.callsOf('docx_finish')).toEqual([]);
    expect(fake.callsOf('docx_abort')).toEqual([{ docx_path: '/tmp/still-maker-docx/docx-100.tmp' }]);
  });

  it('stopped while preparing, it writes nothing and says so', async () => {
    const h = handles();
    const run = runQuickExport(input('docx', h, {
      load: async (s) => {
        h.controller?.abort();
        return image(s.name);
      },
    }));
    expect(await run).toBe('DOCX export stopped.');
    expect(posts).toEqual([]);
    expect(fake.callsOf('docx_temp_path')).toEqual([]);
  });
});
