import { afterEach, describe, expect, it } from 'vitest';
import { tableKeys, textKeys } from './keys';
import { tableIds } from './locales';
import {
  currentUiLocale, hasTextKey, mapSystemLanguage, resolveUiLocale, setUiLocale, t, textTables, translateIn,
} from './index';

afterEach(() => setUiLocale('en-US'));

describe('system language', () => {
  it.each([
    ['zh-TW', 'zh-Hant'], ['zh-HK', 'zh-Hant'], ['zh-Hant-MO', 'zh-Hant'], ['zh-SG', 'zh-CN'], ['zh', 'zh-CN'],
    ['en-AU', 'en-GB'], ['en-gb', 'en-GB'], ['en-IN', 'en-IN'], ['en-ZA', 'en-US'], ['en-GB-oxendict', 'en-US'],
    ['pt-PT', 'pt-BR'], ['es-ES', 'es-419'], ['de-AT', 'de-DE'], ['ja', 'ja-JP'], ['nl-BE', 'nl-NL'],
    ['sv-SE', 'en-US'], ['', 'en-US'],
  ])('%s maps to %s', (tag, locale) => {
    expect(mapSystemLanguage(tag)).toBe(locale);
  });

  it('follows the system only for "system" or an unknown setting', () => {
    expect(resolveUiLocale('system', 'zh-TW')).toBe('zh-Hant');
    expect(resolveUiLocale('de', 'ko-KR')).toBe('ko-KR');
    expect(resolveUiLocale('zh-Hant', 'en-US')).toBe('zh-Hant');
  });
});

describe('lookup and fallback', () => {
  it('falls back from zh-Hant to zh-CN to en-US to the key', () => {
    const key = 'error.DB.TIMEOUT';
    expect(textTables['zh-Hant'][key]).toBeUndefined();
    expect(translateIn('zh-Hant', key)).toBe(textTables['zh-CN'][key]);
    // A key only the English table has.
    const enOnly = Object.keys(textTables.en).find((k) => !(k in textTables['zh-CN']))!;
    expect(translateIn('zh-Hant', enOnly)).toBe(textTables.en[enOnly]);
    expect(translateIn('de-DE', key)).toBe(textTables.en[key]);
    expect(translateIn('zh-Hant', 'projmsg.default.name')).toBe('影片{count}');
    expect(translateIn('de-DE', 'no.such.key', { count: 3 })).toBe('no.such.key');
  });

  it('the three English locales share one table', () => {
    for (const l of ['en-US', 'en-GB', 'en-IN'] as const) expect(translateIn(l, 'app.crash.title')).toBe('Something went wrong');
  });

  it('fills placeholders; numbers in the locale format, missing values stay', () => {
    expect(translateIn('en-US', 'app.help.newTitle', { version: '2.2.0' })).toBe('Version 2.2.0 is available');
    expect(translateIn('en-US', 'app.help.newTitle', { version: 1234 })).toBe('Version 1,234 is available');
    expect(translateIn('de-DE', 'app.help.newTitle', { version: 1234 })).toBe('Version 1.234 is available');
    expect(translateIn('en-US', 'app.help.newTitle', { version: null })).toBe('Version {version} is available');
    expect(translateIn('en-US', 'app.help.newTitle')).toBe('Version {version} is available');
  });

  it('switches the UI language at once and marks the document', () => {
    setUiLocale('zh-CN');
    expect(currentUiLocale()).toBe('zh-CN');
    expect(t('app.module.cases')).toBe('案件管理');
    expect(document.documentElement.lang).toBe('zh-CN');
    expect(document.title).toBe('Stillmaker');
  });

  it('hasTextKey asks the English table', () => {
    expect(hasTextKey('error.FILE.NOT_FOUND')).toBe(true);
    expect(hasTextKey('error.DB.WRITE_FAILED')).toBe(false);
  });
});

describe('text tables', () => {
  const keys = new Set<string>(textKeys);
  const placeholders = (s: string) => [...s.matchAll(/\{([A-Za-z0-9_]+)\}/g)].map((m) => m[1]).sort();

  it.each(tableIds.map((id) => [id]))('%s holds only its own keys, with the English placeholders', (id) => {
    const table = textTables[id];
    const own = new Set(tableKeys(id));
    for (const [k, text] of Object.entries(table)) {
      expect(own.has(k), k).toBe(true);
      const en = textTables.en[k];
      if (en !== undefined) expect(placeholders(text), k).toEqual(placeholders(en));
    }
  });

  it('has an English and a Chinese text for every error key', () => {
    const codes = [...keys].filter((k) => k.startsWith('error.'));
    expect(codes).not.toContain('error.DB.WRITE_FAILED');
    for (const k of codes) {
      expect(textTables.en[k], k).toBeTruthy();
      expect(textTables['zh-CN'][k], k).toBeTruthy();
    }
  });
});
