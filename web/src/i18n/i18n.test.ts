import { afterEach, describe, expect, it } from 'vitest';
import { textKeys } from './keys';
import {
  currentUiLocale, fillText, hasTextKey, mapSystemLanguage, resolveUiLocale, loadAllTextTables, setUiLocale, t, textVariables,
  translateIn, uiLocales,
} from './index';

const textTables = await loadAllTextTables();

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
    const tables = textTables as Record<string, Record<string, string>>;
    const saved = (['zh-Hant', 'zh-CN', 'de-DE'] as const).map((id) => [id, tables[id][key]] as const);
    try {
      delete tables['zh-Hant'][key];
      expect(translateIn('zh-Hant', key)).toBe(tables['zh-CN'][key]);
      delete tables['zh-CN'][key];
      expect(translateIn('zh-Hant', key)).toBe(tables.en[key]);
      delete tables['de-DE'][key];
      expect(translateIn('de-DE', key)).toBe(tables.en[key]);
    } finally {
      for (const [id, text] of saved) tables[id][key] = text;
    }
    expect(translateIn('zh-Hant', 'projmsg.default.name', { count: 3 })).toBe(textTables['zh-Hant']['projmsg.default.name'].replace('{count}', '3'));
    expect(translateIn('de-DE', 'no.such.key', { count: 3 })).toBe('no.such.key');
  });

  it('the three English locales share one table', () => {
    for (const l of ['en-US', 'en-GB', 'en-IN'] as const) expect(translateIn(l, 'app.crash.title')).toBe('Something went wrong');
  });

  it('fills placeholders; numbers in the locale format, missing values stay', () => {
    expect(translateIn('en-US', 'app.help.newTitle', { version: '2.2.0' })).toBe('Version 2.2.0 is available');
    expect(translateIn('en-US', 'app.help.newTitle', { version: 1234 })).toBe('Version 1,234 is available');
    expect(translateIn('de-DE', 'app.help.newTitle', { version: 1234 })).toBe(textTables['de-DE']['app.help.newTitle'].replace('{version}', '1.234'));
    expect(translateIn('en-US', 'app.help.newTitle', { version: null })).toBe('Version {version} is available');
    expect(translateIn('en-US', 'app.help.newTitle')).toBe('Version {version} is available');
  });

  it('small whole numbers read as the locale\'s own number format writes them', () => {
    for (const locale of uiLocales) {
      const format = new Intl.NumberFormat(locale, { maximumFractionDigits: 3 });
      for (const n of [-999, -1, 0, 7, 42, 999, 1000, 12345, 0.5, -0]) {
        expect(fillText(locale, '{n}', { n }), `${locale} ${n}`).toBe(format.format(n));
      }
    }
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

describe('plural forms', () => {
  const ruFiles = '{count, plural, one {# файл} few {# файла} many {# файлов} other {# файла}}';
  const enShots = '{count, plural, =0 {No shots} one {# shot} other {# shots}}';
  it.each([
    ['en-US', enShots, { count: 0 }, 'No shots'],
    ['en-US', enShots, { count: 1 }, '1 shot'],
    ['en-US', enShots, { count: 1234 }, '1,234 shots'],
    ['en-US', enShots, { count: '2' }, '2 shots'],
    ['ru-RU', ruFiles, { count: 1 }, '1 файл'],
    ['ru-RU', ruFiles, { count: 3 }, '3 файла'],
    ['ru-RU', ruFiles, { count: 11 }, '11 файлов'],
    ['ru-RU', ruFiles, { count: 21 }, '21 файл'],
    ['ru-RU', ruFiles, { count: 1.5 }, '1,5 файла'],
    ['ru-RU', ruFiles, { count: 12345 }, '12\u00a0345 файлов'],
    ['ja-JP', '{count, plural, other {#枚}}', { count: 1 }, '1枚'],
    ['ja-JP', '{count, plural, =1 {1枚だけ} other {#枚}}', { count: 1 }, '1枚だけ'],
    // Plain placeholders inside an arm and around the expression; # outside an arm is a character.
    ['en-US', '“{name}”: {count, plural, one {# file to {dest}} other {# files to {dest}}}', { name: 'A', count: 2, dest: '/x' },
      '“A”: 2 files to /x'],
    ['en-US', 'Captured #{n}', { n: 3 }, 'Captured #3'],
    ['en-US', '{a, plural, one {# of {b, plural, one {# b} other {# bs}}} other {#}}', { a: 1, b: 4 }, '1 of 4 bs'],
    // Without its value the expression stays as it is, like a plain placeholder.
    ['en-US', 'Total: {count, plural, one {# x} other {# xs}} in {name}', { name: 'A' }, 'Total: {count, plural, one {# x} other {# xs}} in A'],
    // A figure the caller formatted itself takes the "other" arm as it is.
    ['en-US', '{count, plural, one {# x} other {# xs}}', { count: '1 234' }, '1 234 xs'],
    // Malformed: the text shows as it stands, nothing is thrown.
    ['en-US', '{count, plural, one {# x}} left', { count: 1 }, '{count, plural, one {# x}} left'],
    ['en-US', '{count, plural, one {# x} other {# xs}', { count: 1 }, '{count, plural, one {# x} other {# xs}'],
    ['en-US', '{count, plural, lots {# x} other {# xs}}', { count: 1 }, '{count, plural, lots {# x} other {# xs}}'],
    ['en-US', '{count, plural, one {# x} one {# y} other {# xs}}', { count: 1 }, '{count, plural, one {# x} one {# y} other {# xs}}'],
    ['en-US', '{count, select, a {x} other {y}} {n}', { count: 'a', n: 1 }, '{count, select, a {x} other {y}} 1'],
  ] as const)('%s: %s with %o', (locale, text, params, expected) => {
    expect(fillText(locale, text, params)).toBe(expected);
  });

  it.each([
    ['{a} and {b, plural, one {# {c}} other {#}}', ['a', 'b', 'c']],
    ['{n, plural, other {#}} {n}', ['n']],
    ['no placeholders {here too}', []],
    ['{n, plural, one {#}}', null],
    ['{n, plural, one {#} other {#}', null],
    ['{n, plural, other {{m, plural, one {x}}}}', null],
  ] as const)('the variables of %s', (text, names) => {
    expect(textVariables(text)).toEqual(names);
  });
});

describe('error texts', () => {
  it('has an English and a Chinese text for every error key', () => {
    const codes = textKeys.filter((k) => k.startsWith('error.'));
    expect(codes).not.toContain('error.DB.WRITE_FAILED');
    for (const k of codes) {
      expect(textTables.en[k], k).toBeTruthy();
      expect(textTables['zh-CN'][k], k).toBeTruthy();
    }
  });
});
