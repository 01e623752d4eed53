import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setDemoMode } from '../index/demoMode';
import { resetTagStore } from '../index/tagStore';
import type { VideoView } from '../index/types';
import { installFakeBridge, type FakeBridge } from '../testing/fakeBridge';
import { waitUntil } from '../testing/waitUntil';
import { applyPresetTags, fileUrl, gapMeter, reportFirstFree, isStoredRelPath, needsPathRepair, resolveShotVideo, stripFromShots, type Shot } from './shots';

const view = (id: string, files: string[], ids: number[]): VideoView => ({
  id, kind: 'video', path: files[0] ?? '', files, name: id, filesMeta: {}, fileIds: Object.fromEntries(files.map((f, k) => [f, ids[k]!])),
  position: 0, addedMs: 0, done: false,
});

const shot = (over: Partial<Shot>): Shot => ({
  id: 1, fileId: 10, relPath: 'p/shots/raw/a@1.00.png', thumbRelPath: null, name: 'a@1.00.png', featured: 0, focusPurpose: '',
  focusNote: '', videoName: '', logicalTime: null, videoId: '', timeSecs: 1, voiceRelPath: null, voiceMs: null, layout: null,
  wmFixed: null, wmApplied: null, createdMs: 0, updatedMs: 7, ...over,
});

describe('stored paths', () => {
  it.each([
    ['p/shots/.thumbs/a.png', true],
    ['', false],
    [null, false],
    ['p/shots/.thumbs/a.THUMB', false],
    ['C:/x/a.png', false],
    ['\\\\server\\share\\a.png', false],
    ['/abs/a.png', false],
  ])('%j is a usable stored thumbnail path: %s', (p, yes) => expect(isStoredRelPath(p)).toBe(yes));

  it.each([
    ['D:\\\\case\\\\a.png', true],
    ['\\\\\\\\nas\\\\a.png', true],
    ['x\\\\\\\\?\\\\y', true],
    ['p/shots/raw/a.png', false],
    ['/abs/a.png', false],
  ])('%s asks for a path repair: %s', (p, yes) => expect(needsPathRepair(p)).toBe(yes));

  it('adds the cache buster as its own parameter', () => {
    expect(fileUrl('http://h/k', '/a b/c#.png', 5)).toBe('http://h/k/stream?path=%2Fa%20b%2Fc%23.png&v=5');
    expect(fileUrl('http://h/k', '/a.png')).toBe('http://h/k/stream?path=%2Fa.png');
  });
});

describe('strip entries', () => {
  const videos = [view('v1', ['/in/clip.mp4', '/in/clip2.mp4'], [10, 11])];

  it('finds the source of a shot by file id, else by the stem before "@"', () => {
    expect(resolveShotVideo(videos, { fileId: 11, name: 'zzz' })).toBe('/in/clip2.mp4');
    expect(resolveShotVideo(videos, { fileId: 99, name: 'clip@3.00.png' })).toBe('/in/clip.mp4');
    expect(resolveShotVideo(videos, { fileId: 99, name: 'other@3.00.png' })).toBeNull();
    expect(resolveShotVideo(videos, { fileId: 99, name: 'noat.png' })).toBeNull();
  });

  it('sorts by time, resolves paths and keeps only usable thumbnails', () => {
    const { entries, marks } = stripFromShots(
      [
        shot({ id: 2, timeSecs: 5, name: 'clip2@5.00.png', fileId: 11, thumbRelPath: 'C:/old.png' }),
        shot({ id: 1, timeSecs: null, name: 'clip@2.50.png', thumbRelPath: 'p/shots/.thumbs/clip@2.50.png', featured: 1 }),
      ],
      videos,
      'http://h/k',
      (p) => `/case/${p}`,
    );
    expect(entries.map((e) => [e.id, e.time, e.videoName, e.featured])).toEqual([[1, 2.5, 'clip', 1], [2, 5, 'clip2', 0]]);
    expect(entries[0]!.thumbUrl).toBe('http://h/k/stream?path=%2Fcase%2Fp%2Fshots%2F.thumbs%2Fclip%402.50.png&v=7');
    expect(entries[1]!.thumbRelPath).toBeNull();
    expect(entries[1]!.thumbUrl).toBeNull();
    expect(marks.map((m) => m.id)).toEqual([1, 2]);
  });
});

describe('preset tags of a new capture', () => {
  let fake: FakeBridge;
  beforeEach(() => {
    setDemoMode(false);
    resetTagStore();
    fake = installFakeBridge().on('shot_tags_map', { links: [] }).on('diag_report', null).on('diag_consent_get', false);
  });

  it('applies nothing without preset tags', async () => {
    expect((await applyPresetTags(5, [])).err).toBe('');
    expect(fake.calls).toEqual([]);
  });

  it('answers the error text when the tags cannot be applied, and reports it', async () => {
    fake.on('shot_tags_apply', () => Promise.reject({ code: 'TAG.NOT_FOUND', detail: '标签不存在：3' }));
    const { err } = await applyPresetTags(5, [3]);
    expect(err).toBe('Tag not found (it may have been deleted)');
    await waitUntil(() => fake.callsOf('diag_report').length > 0, 'the report');
    const diag = fake.callsOf('diag_report')[0]!;
    expect(diag.code).toBe('SHOT_TAGS');
    expect(Object.keys(JSON.parse(String(diag.detail)))).toEqual(['ms', 'gap', 'err']);
    expect(JSON.parse(String(diag.detail))).toMatchObject({ err });
  });
});

describe('blocking figures of a capture', () => {
  afterEach(() => vi.useRealTimers());

  it('measures the longest pause between ticks and counts them', () => {
    vi.useFakeTimers();
    const meter = gapMeter(100);
    vi.advanceTimersByTime(300);
    // The page is blocked for 400 ms: the next tick comes 500 ms after the one before.
    vi.setSystemTime(Date.now() + 400);
    vi.advanceTimersByTime(100);
    vi.advanceTimersByTime(30);
    expect(meter.stop()).toEqual({ gap: 500, beats: 4 });
    vi.advanceTimersByTime(1000);
    expect(meter.stop().beats).toBe(4);
  });

  it('a step shorter than one tick gives its own length', () => {
    vi.useFakeTimers();
    const meter = gapMeter(100);
    vi.advanceTimersByTime(40);
    expect(meter.stop()).toEqual({ gap: 40, beats: 0 });
  });

  it('reports the wait until the page is first free', async () => {
    const fake = installFakeBridge().on('diag_report', null).on('diag_consent_get', false);
    vi.useFakeTimers();
    reportFirstFree('UPSERT_BLOCK', 'delay');
    expect(fake.callsOf('diag_report')).toEqual([]);
    vi.setSystemTime(Date.now() + 70);
    vi.advanceTimersByTime(0);
    vi.useRealTimers();
    await waitUntil(() => fake.callsOf('diag_report').length > 0, 'the report');
    const diag = fake.callsOf('diag_report')[0]!;
    expect(diag.code).toBe('UPSERT_BLOCK');
    expect(JSON.parse(String(diag.detail))).toEqual({ delay: 70 });
  });
});
