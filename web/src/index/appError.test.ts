import { afterEach, describe, expect, it } from 'vitest';
import keyList from '../i18n/keys.json';
import { loadAllTextTables, setUiLocale } from '../i18n';
import { AppError, appErrorText, asAppError, toAppError, translateOsPhrase } from './appError';

const textTables = await loadAllTextTables();

afterEach(() => setUiLocale('en-US'));

describe('appErrorText', () => {
  it.each([
    ['FILE.NOT_FOUND with a path', { code: 'FILE.NOT_FOUND', detail: 'd', params: { path: '/a b' } }, 'File not found: /a b'],
    ['FILE.NOT_FOUND without params', { code: 'FILE.NOT_FOUND', detail: 'd' }, 'File not found:'],
    ['FILE.WRITE_FAILED without params', { code: 'FILE.WRITE_FAILED', detail: 'disk full' }, 'Could not write: disk full'],
    ['a code without a text, no detail', { code: 'DB.WRITE_FAILED', detail: '' }, 'Operation failed: DB.WRITE_FAILED'],
    ['a code without a text keeps its Chinese detail', { code: 'X.Y', detail: '找不到文件' }, 'Operation failed: 找不到文件'],
    ['UNKNOWN with an empty detail', { code: 'UNKNOWN', detail: '' }, 'Operation failed: '],
    ['UNKNOWN with an OS phrase', { code: 'UNKNOWN', detail: '系统找不到文件。' }, 'Operation failed: File not found.'],
    ['a thrown platform error', new Error('boom'), 'Operation failed: boom'],
    ['a thrown text', 'plain text', 'Operation failed: plain text'],
    ['the demo refusal', new Error('DEMO_BLOCKED'), 'Operation failed: DEMO_BLOCKED'],
    ['a params detail is overridden by the record detail', { code: 'DB.TIMEOUT', detail: 'x', params: { detail: 'y' } },
      'Database operation timed out. Please retry or rebuild this case: x'],
  ])('%s', (_name, value, text) => {
    expect(appErrorText(value)).toBe(text);
  });

  it('a value whose JSON encoding fails shows its plain text', () => {
    const cyclic: Record<string, unknown> = {};
    cyclic.self = cyclic;
    expect(appErrorText(cyclic)).toBe('Operation failed: [object Object]');
    expect(appErrorText({ n: 1 })).toBe('Operation failed: {"n":1}');
  });

  it('translates OS phrases only outside Chinese', () => {
    expect(appErrorText({ code: 'FILE.READ_FAILED', detail: '打开失败：没有权限' })).toBe('Could not read the file: Permission denied.');
    setUiLocale('zh-Hant');
    expect(translateOsPhrase('打开失败：没有权限')).toBe('打开失败：没有权限');
    setUiLocale('zh-CN');
    expect(appErrorText({ code: 'FILE.READ_FAILED', detail: '没有权限' })).toBe('无法读取文件：没有权限');
  });

  it.each([
    ['无法完成请求', 'The request could not be completed.'],
    ['操作无法完成', 'The operation could not be completed.'],
    ['权限不足', 'Permission denied.'],
    ['找不到文件', 'File not found.'],
    ['Permission denied (os error 13)', 'Permission denied (os error 13)'],
  ])('translateOsPhrase(%s)', (detail, out) => {
    expect(translateOsPhrase(`x ${detail} y`)).toBe(detail === out ? `x ${detail} y` : out);
  });

  it('every error code has a text key that fills without leftovers', () => {
    for (const key of keyList.filter((k) => k.startsWith('error.'))) {
      const code = key.slice('error.'.length);
      const text = appErrorText({ code, detail: 'DETAIL', params: { path: '/P', name: 'N', url: 'U' } });
      expect(text, code).toBe(
        textTables.en[key]!.replace('{detail}', 'DETAIL').replace('{path}', '/P').replace('{name}', 'N').replace('{url}', 'U'),
      );
      expect(text).not.toMatch(/\{\w+\}/);
    }
  });
});

describe('normalising', () => {
  it('keeps AppError instances and error-like values', () => {
    const e = new AppError('A.B', 'd');
    expect(asAppError(e)).toBe(e);
    const like = { code: 'FILE.NOT_FOUND', detail: 'x', params: { path: '/p' } };
    expect(toAppError(like)).toBe(like);
    const made = asAppError(like);
    expect(made).toBeInstanceOf(AppError);
    expect([made.code, made.detail, made.params, made.name, made.message]).toEqual(['FILE.NOT_FOUND', 'x', { path: '/p' }, 'AppError', 'x']);
  });

  it('message is the code without a detail, text conversion is the user text', () => {
    const e = new AppError('FILE.NOT_FOUND', undefined, { path: '/p' });
    expect(e.message).toBe('FILE.NOT_FOUND');
    expect(`${e}`).toBe('File not found: /p');
  });
});
