import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setDemoMode } from '../../index/demoMode';
import { resetMediaServerBase } from '../../index/mediaClient';
import { resetTagStore } from '../../index/tagStore';
import type { VideoView } from '../../index/types';
import { installFakeBridge, type FakeBridge } from '../../testing/fakeBridge';
import {
  FileIds, missingFileIdDetails, pendingEntry, recordCapture, recordedEntry, takeFrame, upsertShot, withEntry, writeShotFiles,
  type WrittenShot,
} from './capture';
import type { Shot } from '../../shots/shots';

const view = (files: Record<string, number>): VideoView => ({
  id: 'v1', kind: 'video', path: Object.keys(files)[0] ?? '', files: Object.keys(files), name: 'v1', filesMeta: {}, fileIds: files,
  position: 0, addedMs: 0, done: false,
});

let fake: FakeBridge;
let posted: { url: string; size: number }[];

beforeEach(() => {
  resetMediaServerBase();
  fake = installFakeBridge()
    .on('media_server_base', 'http://127.0.0.1:9/k')
    .on('shot_write_target', (a) => `${a.dir}/${a.name}`);
  posted = [];
  vi.stubGlobal('fetch', async (url: string, init: RequestInit) => {
    posted.push({ url: decodeURIComponent(url), size: (init.body as Blob).size });
    return new Response(null, { status: url.includes('fail') ? 500 : 200 });
  });
});
afterEach(() => {
  vi.unstubAllGlobals();
  resetMediaServerBase();
});

describe('writing the files of a shot', () => {
  const png = new Blob([new Uint8Array(300)]);
  const thumb = new Blob([new Uint8Array(30)]);

  it('writes the image into the raw folder and the thumbnail of the same name into the thumbnail folder', async () => {
    const r = await writeShotFiles('/c/p/shots/raw', '/c/p/shots/.thumbs', 'clip@12.50.png', png, thumb);
    expect(r).toEqual({ path: '/c/p/shots/raw/clip@12.50.png', thumbPath: '/c/p/shots/.thumbs/clip@12.50.png' });
    expect(posted.map((p) => [p.url.replace(/^.*path=/, ''), p.size]).sort()).toEqual([
      ['/c/p/shots/.thumbs/clip@12.50.png&append=0', 30],
      ['/c/p/shots/raw/clip@12.50.png&append=0', 300],
    ]);
  });

  it.each([
    ['no thumbnail', null, '/c/.thumbs'],
    ['no thumbnail folder', thumb, ''],
  ])('with %s only the image is written', async (_name, small, folder) => {
    const r = await writeShotFiles('/c/raw', folder, 'a.png', png, small);
    expect(r.thumbPath).toBeNull();
    expect(posted).toHaveLength(1);
  });

  it('a thumbnail that cannot be written leaves the shot without one; an image that cannot be written fails the capture', async () => {
    expect(await writeShotFiles('/c/raw', '/c/fail', 'a.png', png, thumb)).toEqual({ path: '/c/raw/a.png', thumbPath: null });
    fake.on('shot_write_target', (a) => (a.dir === '/c/raw' ? Promise.reject({ code: 'FILE.OUTSIDE_CASE', detail: 'outside' }) : `${a.dir}/${a.name}`));
    await expect(writeShotFiles('/c/raw', '/c/.thumbs', 'a.png', png, thumb)).rejects.toMatchObject({ code: 'FILE.OUTSIDE_CASE' });
  });
});

describe('taking the frame', () => {
  const element = (w: number, h: number, ready: number) => ({ videoWidth: w, videoHeight: h, readyState: ready }) as HTMLVideoElement;
  const from = { file: '/v/clip.mp4', time: 1.5, ffmpeg: '/usr/bin/ffmpeg' };
  const encoded = { png: new Blob(['png']), thumb: new Blob(['t']), width: 320, height: 240 };

  it('takes the element\'s own frame when it has one', async () => {
    const encode = vi.fn(async () => encoded);
    const frame = await takeFrame(element(320, 240, 4), { encode }, from);
    expect(frame).toEqual({ png: encoded.png, thumb: encoded.thumb, src: 'canvas' });
    expect(fake.callsOf('video_frame_path')).toEqual([]);
  });

  it.each([
    ['a frame the page may not read', element(320, 240, 4), vi.fn(async () => Promise.reject(new DOMException('tainted', 'SecurityError')))],
    ['an element without frame data yet', element(320, 240, 1), vi.fn(async () => encoded)],
    ['an element without a picture size', element(0, 0, 4), vi.fn(async () => encoded)],
  ])('takes ffmpeg\'s frame for %s', async (_name, el, encode) => {
    const bytes = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 13, 10, 26, 10, 1, 2, 3]);
    vi.stubGlobal('fetch', async () => new Response(bytes, { status: 200 }));
    fake.on('video_frame_path', '/tmp/frame-1.png').on('remove_file', null);
    const thumbnail = vi.fn(async () => new Blob(['small']));
    const steps: string[] = [];
    const frame = await takeFrame(el, { encode }, from, (s) => steps.push(s), thumbnail);
    expect(frame.src).toBe('ffmpeg');
    expect(new Uint8Array(await frame.png.arrayBuffer())).toEqual(bytes);
    expect(await frame.thumb?.text()).toBe('small');
    expect(fake.callsOf('video_frame_path')).toEqual([{ video_path: '/v/clip.mp4', time_secs: 1.5, ffmpeg_path: '/usr/bin/ffmpeg' }]);
    expect(steps).toEqual(['thumb']);
  });

  it('without a readable frame and without ffmpeg it fails with the text to show', async () => {
    await expect(takeFrame(element(0, 0, 0), { encode: vi.fn() }, { ...from, ffmpeg: null })).rejects.toThrow(
      'Capture failed: the browser blocked frame access and ffmpeg is unavailable',
    );
  });
});

describe('the id of the source file', () => {
  it.each([
    ['its own entry', view({ '/v/a.mp4': 7 }), '/v/a.mp4', 7, 0],
    ['an entry of a file with the same stem', view({ '/old/a.mp4': 9 }), '/v/a.mp4', 9, 0],
    ['an entry with a 0 id does not count', view({ '/old/a.mp4': 0 }), '/v/a.mp4', 11, 1],
    ['the backend\'s answer without a video', undefined, '/v/a.mp4', 11, 1],
  ])('%s', async (_name, v, file, id, lookups) => {
    const lookup = vi.fn(async () => 11);
    expect(await new FileIds(lookup).of(v, file)).toBe(id);
    expect(lookup).toHaveBeenCalledTimes(lookups);
  });

  it('keeps the ids it found for the tab\'s life, but not a missing one', async () => {
    const lookup = vi.fn(async (p: string) => (p.includes('gone') ? null : 11));
    const ids = new FileIds(lookup);
    await ids.of(undefined, '/v/a.mp4');
    expect(await ids.of(undefined, '/v/a.mp4')).toBe(11);
    expect(await ids.of(undefined, '/v/gone.mp4')).toBeNull();
    expect(await ids.of(undefined, '/v/gone.mp4')).toBeNull();
    expect(lookup.mock.calls.map((c) => c[0])).toEqual(['/v/a.mp4', '/v/gone.mp4', '/v/gone.mp4']);
  });

  it('a failed lookup counts as none', async () => {
    expect(await new FileIds(() => Promise.reject(new Error('down'))).of(undefined, '/v/a.mp4')).toBeNull();
  });

  it('names the file, the video and its first three files when there is no id', () => {
    const v = view({ '/v/1.mp4': 0, '/v/2.mp4': 0, '/v/3.mp4': 0, '/v/4.mp4': 0 });
    expect(missingFileIdDetails(v, '/v/x.mp4')).toEqual({ path: '/v/x.mp4', cur: 'v1', keys: '/v/1.mp4 | /v/2.mp4 | /v/3.mp4' });
    expect(missingFileIdDetails(undefined, '/v/x.mp4')).toEqual({ path: '/v/x.mp4', cur: '-', keys: null });
  });
});

describe('the strip entries of a new shot', () => {
  const saved = (over: Partial<Shot> = {}): Shot => ({
    id: 41, fileId: 7, relPath: 'p/shots/raw/clip@1.50.png', thumbRelPath: 'p/shots/.thumbs/clip@1.50.png', name: 'clip@1.50.png',
    featured: 0, focusPurpose: '', focusNote: '', videoName: '', logicalTime: 0, videoId: '', timeSecs: 1.5, voiceRelPath: null,
    voiceMs: null, layout: null, wmFixed: null, wmApplied: null, createdMs: 1, updatedMs: 1, ...over,
  });
  const pending = pendingEntry({
    name: 'clip@1.50.png', time: 1.5, file: '/v/clip.mp4', path: '/c/p/shots/raw/clip@1.50.png', base: 'http://h/k',
    thumbRelPath: 'p/shots/.thumbs/clip@1.50.png', thumbUrl: 'blob:t', now: 1000,
  });
  const others = [
    { ...pending, id: 5, name: 'clip@0.50.png', time: 0.5 },
    { ...pending, id: 6, name: 'clip@3.00.png', time: 3 },
  ];

  it('the written file stands in the strip in time order until its record arrives, which takes its place', () => {
    expect(pending).toMatchObject({ id: -1000, videoName: 'clip', url: 'http://h/k/stream?path=%2Fc%2Fp%2Fshots%2Fraw%2Fclip%401.50.png&v=1000' });
    const withPending = withEntry(others, pending);
    expect(withPending.map((e) => e.id)).toEqual([5, -1000, 6]);
    const entry = recordedEntry(saved(), {
      name: 'clip@1.50.png', file: '/v/clip.mp4', path: pending.path, imageUrl: 'blob:i', thumbUrl: 'blob:t', base: 'http://h/k',
      resolve: (r) => `/c/${r}`, now: 2000,
    });
    expect(withEntry(withPending, entry).map((e) => [e.id, e.url, e.thumbUrl])).toEqual([
      [5, pending.url, 'blob:t'], [41, 'blob:i', 'blob:t'], [6, pending.url, 'blob:t'],
    ]);
  });

  it.each([
    ['the stored thumbnail without one in the page', 'p/shots/.thumbs/a.png', 'http://h/k/stream?path=%2Fc%2Fp%2Fshots%2F.thumbs%2Fa.png&v=2000'],
    ['no thumbnail when the stored one is no relative path', 'C:/shots/a.png', null],
  ])('%s', (_name, thumbRelPath, thumbUrl) => {
    const entry = recordedEntry(saved({ thumbRelPath }), {
      name: 'a.png', file: '/v/clip.mp4', path: '/c/a.png', imageUrl: 'blob:i', thumbUrl: null, base: 'http://h/k', resolve: (r) => `/c/${r}`, now: 2000,
    });
    expect(entry.thumbUrl).toBe(thumbUrl);
  });
});

describe('storing the record', () => {
  it('answers the row as stored with the figures of the call, or fails with its error', async () => {
    const row = { id: 41 } as Shot;
    fake.on('shot_upsert', row);
    const r = await upsertShot({ id: 0 } as Shot);
    expect(r.saved).toEqual(row);
    expect(r.figures.tRes).toBeGreaterThanOrEqual(r.figures.tSend);
    expect(r.figures.ipc).toBe(r.figures.tRes - r.figures.tSend);
    fake.on('shot_upsert', () => Promise.reject({ code: 'DB.SAVE_FAILED', detail: 'full' }));
    await expect(upsertShot({ id: 0 } as Shot)).rejects.toMatchObject({ code: 'DB.SAVE_FAILED' });
  });
});

describe('recording a written shot', () => {
  const written = (over: Partial<WrittenShot> = {}): WrittenShot => ({
    file: '/v/clip.mp4', video: view({ '/v/clip.mp4': 7 }), itemId: 'p1', name: 'clip@1.50.png', path: '/c/p1/shots/raw/clip@1.50.png',
    relPath: 'p1/shots/raw/clip@1.50.png', time: 1.5, thumbRelPath: 'p1/shots/.thumbs/clip@1.50.png', imageUrl: 'blob:i', thumbUrl: 'blob:t',
    presetTags: [3, 2, 3], lockedTags: [2], base: 'http://h/k', resolve: (r) => `/c/${r}`, ...over,
  });
  beforeEach(() => {
    setDemoMode(false);
    resetTagStore();
    fake.on('shot_tags_map', { links: [] }).on('diag_report', null).on('diag_consent_get', false)
      .on('shot_tags_apply', { added: 2, removed: 0, skipped: 0, repinned: 0 });
  });

  it('stores the record of the source file, then applies the preset tags once each; the entry shows the page\'s image', async () => {
    fake.on('shot_upsert', (a) => ({ ...(a.shot as Shot), id: 41 }));
    const steps: string[] = [];
    const r = await recordCapture(written(), new FileIds(), (s) => steps.push(s));
    expect(r.kind).toBe('saved');
    if (r.kind !== 'saved') return;
    expect(fake.callsOf('shot_upsert')[0]!.shot).toMatchObject({
      id: 0, fileId: 7, relPath: 'p1/shots/raw/clip@1.50.png', thumbRelPath: 'p1/shots/.thumbs/clip@1.50.png', name: 'clip@1.50.png', timeSecs: 1.5,
    });
    expect(steps).toEqual(['fileid', 'db', 'tags']);
    expect(r.entry).toMatchObject({ id: 41, url: 'blob:i', thumbUrl: 'blob:t', videoName: 'clip', time: 1.5 });
    expect((await r.tags).err).toBe('');
    expect(fake.callsOf('shot_tags_apply')).toEqual([{ shot_ids: [41], add_tag_ids: [3, 2], remove_tag_ids: [] }]);
  });

  it('without the source file\'s id it stores nothing and says which file', async () => {
    const r = await recordCapture(written({ video: undefined }), new FileIds(async () => null));
    expect(r).toEqual({ kind: 'no-file', details: { path: '/v/clip.mp4', cur: '-', keys: null } });
    expect(fake.callsOf('shot_upsert')).toEqual([]);
  });

  it('a record that cannot be stored is a failure with its error, and no tag is applied', async () => {
    fake.on('shot_upsert', () => Promise.reject({ code: 'DB.SAVE_FAILED', detail: 'disk full' }));
    const r = await recordCapture(written(), new FileIds());
    expect(r).toMatchObject({ kind: 'failed', error: { code: 'DB.SAVE_FAILED' } });
    expect(fake.callsOf('shot_tags_apply')).toEqual([]);
  });
});
