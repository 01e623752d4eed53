import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { caseInfo, project, snapshot, video } from '../../testing/caseFixtures';
import { installFakeBridge, type FakeBridge } from '../../testing/fakeBridge';
import { waitUntil } from '../../testing/waitUntil';
import { flushCaseWrites } from '../../index/caseWrites';
import { adoptOpenedCase, activeProjectView, resetCurrentCase } from '../../index/currentCase';
import { setUiLocale } from '../../i18n';
import { formatTimestamp, utcFileStamp } from '../../time';
import {
  caseHeaderLine, checkRelocatedHash, evidenceFileList, fileStartTime, fileTimeline, formatAspectRatio, formatBytes,
  formatShortDateTime, hashFiles, normalizeCustomTitle, readCustomTitle, resolutionGroupLabelWithRatio,
  tagLongNameProblem, tagShortNameProblem, titleOrDefault, verifyShotSourceHashes,
} from './workspaceUtils';
import { formatClock } from '../../time';

let fake: FakeBridge;
beforeEach(() => {
  localStorage.clear();
  resetCurrentCase();
  fake = installFakeBridge().on('diag_report', null).on('diag_consent_get', false);
});
afterEach(() => vi.useRealTimers());

describe('formatters', () => {
  it.each([[999, '999 B'], [1500, '1.5 KB'], [2_500_000, '3 MB'], [1_234_567_890, '1.23 GB'], [-1, '—'], [NaN, '—'], [null, '—']])(
    'formatBytes(%s) = %s', (n, s) => expect(formatBytes(n)).toBe(s),
  );
  it.each([[59.6, '1:00'], [3661, '1:01:01'], [0.4, '0:00'], [125.5, '2:06'], [undefined, '—']])(
    'formatClock(%s) = %s', (n, s) => expect(formatClock(n)).toBe(s),
  );
  it.each([[1920, 1080, '16:9'], [1366, 768, '1366:768'], [0, 720, ''], [1080, 1920, '9:16']])(
    'formatAspectRatio(%i, %i) = %j', (w, h, s) => expect(formatAspectRatio(w, h)).toBe(s),
  );

  it('formatShortDateTime drops the current year only', () => {
    const y = new Date().getFullYear();
    expect(formatShortDateTime(`${y}-03-05T09:07:00Z`)).toBe('03-05 09:07');
    expect(formatShortDateTime('2001-03-05 09:07:11')).toBe('2001-03-05 09:07');
    expect(formatShortDateTime('not a date at all, really')).toBe('not a date at al');
    expect(formatShortDateTime('')).toBe('');
  });

  it('formatTimestamp and utcFileStamp', () => {
    expect(formatTimestamp(0)).toBe('—');
    expect(utcFileStamp(1_700_000_000_000)).toBe('20231114_221320');
    expect(formatTimestamp(1_700_000_000_000, 'UTC', 'datetimeSec')).toBe('2023-11-14 22:13:20');
    expect(formatTimestamp(1_700_000_000_000, 'UTC', 'timeline')).toBe('2023-11-14 22:13:20');
    expect(formatTimestamp(1_700_000_000_000, 'Asia/Shanghai', 'date')).toBe('2023-11-15');
  });

  it.each([
    ['zh-CN', 'datetime', '2023-11-14 22:13'],
    ['de-DE', 'datetimeSec', '14.11.2023, 22:13:20'],
    ['de-DE', 'date', '14.11.2023'],
    ['en-GB', 'datetime', '14/11/2023, 22:13'],
    ['ja-JP', 'date', '2023/11/14'],
    ['ru-RU', 'timeline', '14.11.2023, 22:13:20'],
  ] as const)('a time in %s (%s) takes the form of that language', (locale, style, text) => {
    setUiLocale(locale);
    try {
      expect(formatTimestamp(1_700_000_000_000, 'UTC', style)).toBe(text);
      expect(formatTimestamp(-1, 'UTC', style)).toBe('—');
    } finally {
      setUiLocale('en-US');
    }
  });

  it('keeps the two special resolution labels without a ratio', () => {
    expect(resolutionGroupLabelWithRatio('1920×1080', { meta: { width: 1920, height: 1080 } })).toBe('1920×1080 · 16:9');
    expect(resolutionGroupLabelWithRatio('Could not read', { error: 'x' })).toBe('Could not read');
  });
});

describe('titles and category names', () => {
  it('a title equal to a built-in one counts as none', () => {
    expect(normalizeCustomTitle(' Trust credential ', 'Mine')).toBe('');
    expect(normalizeCustomTitle(' Own title ', 'Mine')).toBe('Own title');
    expect(titleOrDefault(normalizeCustomTitle('Trust credential', 'Default'), 'Default')).toBe('Default');
    localStorage.setItem('k', '  Vertrauensmerkmal ');
    expect(readCustomTitle(localStorage, 'k', 'Default')).toBe('');
    const broken = { getItem: () => { throw new Error('denied'); } };
    expect(readCustomTitle(broken, 'k', 'Default')).toBe('');
  });

  it.each([
    ['一二三四五六七', 'cjk'], ['一二三四五六', ''], ['abcdefghijklmnopq', 'len'], ['   ', 'empty'], ['Doors 1', ''],
  ])('tagShortNameProblem(%j) = %j', (name, problem) => expect(tagShortNameProblem(name)).toBe(problem));

  it('long names are limited to 48 characters', () => {
    expect(tagLongNameProblem('x'.repeat(48))).toBe('');
    expect(tagLongNameProblem('案'.repeat(49))).toBe('len');
  });
});

describe('file time line', () => {
  const t0 = Date.parse('2024-01-01T10:00:00Z');
  const meta: Record<string, { creationTime?: string; modifiedMs?: number; duration?: number }> = {
    '/a': { creationTime: '2024-01-01T10:00:00Z', duration: 60 },
    '/b': { creationTime: new Date(t0 + 63_000).toISOString(), duration: 60 },
    '/c': { creationTime: new Date(t0 + 126_001).toISOString(), duration: 60 },
    '/d': { modifiedMs: t0 + 236_000, duration: 60 },
    '/e': {},
  };

  it('reports holes and overlaps of more than 3 seconds, untimed files last', () => {
    const line = fileTimeline(['/e', '/c', '/a', '/b', '/d'], (p) => meta[p]);
    expect(line.map((e) => (e.kind === 'file' ? e.path : `${e.kind}:${'gapMs' in e ? e.gapMs : e.overlapMs}`))).toEqual([
      '/a', '/b', 'gap:3001', '/c', 'overlap:10001', '/d', '/e',
    ]);
  });

  it('estimates a start from the modification time', () => {
    expect(fileStartTime({ modifiedMs: 100_000, duration: 10 })).toEqual({ ms: 90_000, estimated: true });
    expect(fileStartTime({ creationTime: 'junk', duration: 10 })).toEqual({ ms: null, estimated: false });
  });
});

describe('case lines and hashes', () => {
  function openCase() {
    const v = video('v1', ['/in/clip.mp4', '/in/other.mp4']);
    v.files[0]!.hash = 'old';
    v.files[0]!.sizeBytes = 1500;
    adoptOpenedCase(
      snapshot([project('p1', { videos: [v] })], { case: caseInfo({ caseNumber: ' (2024) 1 ', lawyer: 'Zhang', lawFirm: ' ' }) }),
      '/cases/A',
    );
  }

  it('caseHeaderLine joins the filled fields with an ideographic space', () => {
    expect(caseHeaderLine()).toBe('');
    openCase();
    expect(caseHeaderLine()).toBe('案号：(2024) 1\u3000律师：Zhang');
  });

  it('evidenceFileList lists each file with its facts', () => {
    openCase();
    expect(evidenceFileList()).toEqual([{ name: 'v1', files: [
      { path: '/in/clip.mp4', fileName: 'clip.mp4', size: '1.5 KB', duration: '—', hash: 'old', noHash: false },
      { path: '/in/other.mp4', fileName: 'other.mp4', size: '—', duration: '—', hash: '', noHash: true },
    ] }]);
  });

  it('hashFiles runs at most three at a time and leaves out missing and failing files', async () => {
    let running = 0;
    let peak = 0;
    fake.on('file_exists', (a) => a.path !== '/missing');
    fake.on('hash_video', async (a) => {
      peak = Math.max(peak, ++running);
      // The other workers take their paths meanwhile.
      await waitUntil(() => running === 3 || fake.callsOf('file_exists').length === 6, 'every worker busy or every path taken');
      running--;
      if (a.path === '/bad') throw { code: 'VIDEO.HASH_FAILED', detail: 'x' };
      return { hash: `h${a.path}`, sizeBytes: 1, ms: 1 };
    });
    const progress: number[] = [];
    const out = await hashFiles(['/1', '/2', '/missing', '/bad', '/3', '/4'], (done) => progress.push(done));
    expect(Object.keys(out).sort()).toEqual(['/1', '/2', '/3', '/4']);
    expect(peak).toBe(3);
    expect(progress).toEqual([1, 2, 3, 4, 5, 6]);
  });

  it('hashFiles stops taking paths once aborted', async () => {
    const ac = new AbortController();
    fake.on('file_exists', true).on('hash_video', () => {
      ac.abort();
      return { hash: 'h', sizeBytes: 1, ms: 1 };
    });
    await hashFiles(['/1', '/2', '/3', '/4', '/5'], undefined, ac.signal);
    expect(fake.callsOf('hash_video').length).toBeLessThanOrEqual(3);
  });

  it('verifyShotSourceHashes reports changed files and stores first hashes', async () => {
    openCase();
    fake.on('file_exists', true).on('hash_video', (a) => ({ hash: a.path === '/in/clip.mp4' ? 'new' : 'first', sizeBytes: 1, ms: 1 }));
    fake.on('video_file_set', {});
    const found = await verifyShotSourceHashes(['clip.mp4@00-00-01.png', ' other.mov@x.png', 'nothing@1.png']);
    expect(found).toEqual([{ path: '/in/clip.mp4', fileName: 'clip.mp4', oldHash: 'old', newHash: 'new' }]);
    await flushCaseWrites();
    expect(activeProjectView().videos[0]!.filesMeta['/in/other.mp4']!.hash).toBe('first');
    expect(fake.callsOf('video_file_set')).toEqual([{ video_id: 'v1', seq_index: 1, patch: { hash: 'first', hashMs: expect.any(Number) } }]);
  });

  it('checkRelocatedHash compares with the stored hash', async () => {
    openCase();
    fake.on('hash_video', { hash: 'other', sizeBytes: 9, ms: 1 });
    expect(await checkRelocatedHash('/in/clip.mp4', '/x.mp4')).toEqual({ ok: false, reason: 'hash-mismatch', oldHash: 'old', newHash: 'other', newSizeBytes: 9 });
    expect(await checkRelocatedHash('/in/other.mp4', '/x.mp4')).toEqual({ ok: true, reason: 'missing-old-hash', oldHash: '', newHash: 'other', newSizeBytes: 9 });
    fake.on('hash_video', () => Promise.reject({ code: 'VIDEO.HASH_FAILED', detail: 'x' }));
    await expect(checkRelocatedHash('/in/clip.mp4', '/x.mp4')).rejects.toMatchObject({ code: 'VIDEO.HASH_FAILED' });
  });
});
