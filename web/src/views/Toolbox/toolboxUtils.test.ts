import { afterEach, describe, expect, it } from 'vitest';
import { installFakeBridge } from '../../testing/fakeBridge';
import {
  baseNameOf, compressOutput, errorTextForm, extractTarget, formatShortSize, imagesProposal, intOr, isDocxFile,
  localFileStamp, mergeProposal, mergeTempName, parentFolder, prependHistory, reorderProposal, sameFilePath,
} from './toolboxUtils';
import { AppError } from '../../index/appError';

afterEach(() => {
  delete (window as { __QUILLMARK__?: unknown }).__QUILLMARK__;
});

describe('proposed names', () => {
  const stamp = localFileStamp(new Date(2026, 0, 2, 3, 4, 5));
  it('stamps with the local time, zero-padded', () => {
    expect(stamp).toBe('_20260102_030405');
  });
  it.each([
    ['re-flow keeps the base name whatever the case of ".docx"', reorderProposal('/out', '/in/Report.DOCX', stamp), '/out/Report_重建_20260102_030405.docx'],
    ['a merge scratch file', mergeTempName(1700000000123), '合并文档_1700000000123.docx'],
    ['a saved merge', mergeProposal('/out', stamp), '/out/合并文档_20260102_030405.docx'],
    ['a compressed document', compressOutput('D:/out', 'C:\\in\\a.b.docx', stamp), 'D:/out/a.b_压缩_20260102_030405.docx'],
    ['images to a document', imagesProposal('/out', stamp), '/out/图片文档_20260102_030405.docx'],
    ['an extraction folder', extractTarget('/out', '/in/x.docx', stamp), '/out/x-图片提取_20260102_030405'],
  ])('%s', (_what, got, want) => {
    expect(got).toBe(want);
  });
  it('cuts an extraction folder\'s base name to 60 code units', () => {
    const long = 'n'.repeat(70);
    expect(extractTarget('/o', `/in/${long}.docx`, stamp)).toBe(`/o/${'n'.repeat(60)}-图片提取${stamp}`);
  });
});

describe('path pieces and sizes', () => {
  it.each([
    ['/a/b/c.docx', '/a/b'], ['C:\\x\\y.docx', 'C:/x'], ['y.docx', '.'], ['/y.docx', '.'],
  ])('parentFolder(%s) is %s', (p, want) => expect(parentFolder(p)).toBe(want));

  it.each([['/a/Report.DocX', 'Report'], ['c:\\d\\x.docx.docx', 'x.docx'], ['/a/notes.doc', 'notes.doc']])(
    'baseNameOf(%s) is %s', (p, want) => expect(baseNameOf(p)).toBe(want));

  it.each([[0, '0.0 KB'], [1536, '1.5 KB'], [1_048_575, '1024.0 KB'], [1_048_576, '1.0 MB'], [5_347_737, '5.1 MB']])(
    'formatShortSize(%d) is %s', (n, want) => expect(formatShortSize(n)).toBe(want));

  it.each([['', 1, 1], ['0', 1, 1], ['abc', 80, 80], ['-3', 1, -3], ['10', 3, 10]])(
    'intOr(%j, %d) is %d', (text, fallback, want) => expect(intOr(text, fallback)).toBe(want));

  it.each([
    ['/a/b.docx', '/a/b.docx', true], ['/a/./b.docx', '/a/b.docx', true], ['C:\\a\\b.docx', 'C:/a/b.docx', true],
    ['/a/b.docx', '/a/c.docx', false], ['/a/b.docx', '/a/B.docx', false],
  ])('sameFilePath(%s, %s) is %s', (a, b, want) => expect(sameFilePath(a, b)).toBe(want));
});

describe('histories', () => {
  it('put new runs first and keep ten', () => {
    const old = Array.from({ length: 11 }, (_, i) => ({ ts: i }));
    const added = [{ ts: 100 }, { ts: 101 }];
    expect(prependHistory(old, added).map((r) => r.ts)).toEqual([100, 101, 0, 1, 2, 3, 4, 5, 6, 7]);
    const twelve = Array.from({ length: 12 }, (_, i) => ({ ts: 200 + i }));
    expect(prependHistory(old, twelve).map((r) => r.ts)).toEqual(twelve.slice(0, 10).map((r) => r.ts));
    expect(prependHistory([], [])).toEqual([]);
  });
});

describe('isDocxFile', () => {
  it.each([
    ['/a/x.DOCX', true, true], ['/a/x.doc', true, false], ['/a/folder.docx', false, false],
  ])('%s (is_file %s) gives %s', async (p, isFile, want) => {
    installFakeBridge().on('is_file', isFile);
    expect(await isDocxFile(p)).toBe(want);
  });
  it('counts a failing check as no', async () => {
    installFakeBridge().on('is_file', () => { throw { code: 'FILE.BAD_PATH', detail: 'x' }; });
    expect(await isDocxFile('/a/x.docx')).toBe(false);
  });
});

describe('errorTextForm', () => {
  it('shows a backend error in the user\'s words and anything else as "Error: message"', () => {
    expect(errorTextForm(new AppError('UNKNOWN', 'boom'))).toContain('boom');
    expect(errorTextForm(new Error('[docxTempPath] x'))).toBe('Error: [docxTempPath] x');
  });
});
