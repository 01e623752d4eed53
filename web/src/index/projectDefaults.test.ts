import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { setUiLocale } from '../i18n';
import { project, snapshot } from '../testing/caseFixtures';
import { installFakeBridge, type FakeBridge } from '../testing/fakeBridge';
import { caseNamingDefaults, clearCaseNamingCache, resetCaseNamingDefaults } from './caseNaming';
import { adoptOpenedCase, resetCurrentCase } from './currentCase';
import {
  defaultNamingFor, emptyProjectView, layoutDefaults, namingLanguage, newLocalId, normalizeProjectSetting,
  projectDirsFor, rawShotDir, resolveVideoFilePath, shownBookTitle, thumbDir, transcodeDir,
} from './projectDefaults';

let fake: FakeBridge;
beforeEach(() => {
  localStorage.clear();
  resetCurrentCase();
  clearCaseNamingCache();
  fake = installFakeBridge();
});
afterEach(() => setUiLocale('en-US'));

describe('naming language and defaults', () => {
  it.each([
    ['zh-TW', 'zh-Hant'], ['zh-HK', 'zh-Hant'], ['zh-Hant', 'zh-Hant'], ['zh-SG', 'zh-CN'], ['zh-CN', 'zh-CN'],
    ['ja-JP', 'en-US'], ['de-DE', 'en-US'],
  ])('%s names cases in %s', (locale, lang) => {
    expect(namingLanguage(locale)).toBe(lang);
  });

  it.each([
    ['en-GB', { videoNameTemplate: 'Video {count}', bookTitle: 'Evidence book', coverTitle: 'Evidence', trustTitle: 'Trust credential' }],
    ['zh-CN', { videoNameTemplate: '视频{count}', bookTitle: '证据册', coverTitle: '证据材料', trustTitle: '可信电子签名' }],
    ['zh-TW', { videoNameTemplate: '影片{count}', bookTitle: '證據冊', coverTitle: '證據材料', trustTitle: '可信電子簽名' }],
  ])('defaults of %s', (locale, values) => {
    expect(defaultNamingFor(locale)).toEqual(values);
  });
});

describe('case naming defaults', () => {
  const openCase = () => adoptOpenedCase(snapshot([project('p1')]), '/cases/A');

  it('without an open case gives the UI defaults and writes nothing', async () => {
    setUiLocale('zh-CN');
    expect((await caseNamingDefaults()).videoNameTemplate).toBe('视频{count}');
    expect(fake.calls).toEqual([]);
  });

  it('keeps stored names, completes the missing ones in the UI language, then reads from the cache', async () => {
    openCase();
    setUiLocale('zh-CN');
    fake.on('case_meta_get', (a) => (a.key === 'default_book_title' ? 'Old book' : a.key === 'default_cover_title' ? '' : null));
    fake.on('case_meta_set', null);
    const first = await caseNamingDefaults();
    expect(first).toEqual({ videoNameTemplate: '视频{count}', bookTitle: 'Old book', coverTitle: '证据材料', trustTitle: '可信电子签名' });
    expect(fake.callsOf('case_meta_set')).toEqual([
      { key: 'default_video_name', value: '视频{count}' },
      { key: 'default_cover_title', value: '证据材料' },
      { key: 'default_trust_title', value: '可信电子签名' },
      { key: 'default_naming_language', value: 'zh-CN' },
    ]);
    const calls = fake.calls.length;
    expect(await caseNamingDefaults()).toEqual(first);
    expect(fake.calls.length).toBe(calls);
  });

  it('a failed read gives the UI defaults without caching them', async () => {
    openCase();
    fake.on('case_meta_get', () => Promise.reject({ code: 'DB.READ_FAILED', detail: 'x' }));
    expect((await caseNamingDefaults()).bookTitle).toBe('Evidence book');
    fake.on('case_meta_get', 'Stored');
    expect((await caseNamingDefaults()).bookTitle).toBe('Stored');
  });

  it('reads the English book title that older versions stored (the program\'s name) as the book\'s name', async () => {
    openCase();
    fake.on('case_meta_get', (a) => (a.key === 'default_book_title' ? 'Quillmark' : 'Stored'));
    expect(await caseNamingDefaults()).toMatchObject({ bookTitle: 'Evidence book', coverTitle: 'Stored' });
    expect(shownBookTitle(' Quillmark ')).toBe('Evidence book');
    expect(shownBookTitle('Quillmark book of March')).toBe('Quillmark book of March');
  });

  it('reset writes all five keys in the chosen language and replaces the cache', async () => {
    openCase();
    setUiLocale('zh-Hant');
    fake.on('case_meta_set', null);
    await resetCaseNamingDefaults();
    expect(fake.callsOf('case_meta_set')).toContainEqual({ key: 'default_video_name', value: '影片{count}' });
    expect(fake.callsOf('case_meta_set')).toContainEqual({ key: 'default_naming_language', value: 'zh-Hant' });
    expect((await caseNamingDefaults()).videoNameTemplate).toBe('影片{count}');
    expect(fake.callsOf('case_meta_get')).toEqual([]);
  });
});

describe('evidence item defaults', () => {
  it('a new view carries the defaults and a fresh id', () => {
    const v = emptyProjectView('Video 1');
    expect(v).toMatchObject({ name: 'Video 1', videos: [], scaleCounter: 1, videoSort: { by: 'manual', dir: 1 },
      annotate: { tool: 'text', color: '#e53935', fontSize: 28 }, dedup: { realtime: false, global: true, precision: 92 } });
    expect(v.setting.layout.simple).toEqual(layoutDefaults);
    expect(v.setting.compress.advanced).toEqual({ format: 'webp', quality: 80, maxWidth: 0, resPct: 100 });
    expect(newLocalId()).toMatch(/^[0-9a-z]{9,}$/);
    expect(emptyProjectView('x').id).not.toBe(v.id);
  });

  it.each([
    ['Advanced', 'simple'], ['advanced', 'advanced'], [undefined, 'simple'],
  ])('a stored layout mode %s normalises to %s', (mode, out) => {
    expect(normalizeProjectSetting({ layout: { mode } }).layout.mode).toBe(out);
  });

  it('overlays stored levels on the defaults; a non-object counts as empty', () => {
    const s = normalizeProjectSetting({ layout: { default: { cols: 4 }, advanced: { rows: 5 }, simple: [1] }, compress: 7 });
    expect(s.layout.default.cols).toBe(4);
    expect(s.layout.advanced).toMatchObject({ cols: 4, rows: 5 });
    expect(s.layout.simple).toMatchObject({ cols: 4, rows: 2 });
    expect(s.compress).toEqual(normalizeProjectSetting(null).compress);
    expect(normalizeProjectSetting('junk')).toEqual(normalizeProjectSetting({}));
  });

  it.each([
    [true, 'a(1).mp4', '/cases/A/', '/cases/A/videos/a(1).mp4'],
    [true, '', '/cases/A', '/in/a.mp4'],
    [false, 'a(1).mp4', '/cases/A', '/in/a.mp4'],
    [true, 'a.mp4', '', '/in/a.mp4'],
  ])('copy %s, in-case name %j, case %j: %s', (copy, inCase, dir, out) => {
    expect(resolveVideoFilePath(dir, { inCaseFileName: inCase, originFilepath: '/in/a.mp4' }, copy)).toBe(out);
  });

  it('builds the folders below an item', () => {
    expect(projectDirsFor('/cases/A/p1/')).toEqual({ screenshotDir: '/cases/A/p1/shots', outDir: '/cases/A/p1/output' });
    expect(rawShotDir({ screenshotDir: '/s/' })).toBe('/s/raw');
    expect(thumbDir({ screenshotDir: 'C:\\s\\' })).toBe('C:\\s/.thumbs');
    expect(rawShotDir({ screenshotDir: '' })).toBe('');
    expect(transcodeDir({ workDir: '/w' })).toBe('/w/转码');
  });
});
