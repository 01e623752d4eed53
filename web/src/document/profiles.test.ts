import { describe, expect, it } from 'vitest';
import {
  documentProfiles,
  formatDatePattern,
  formatNumber,
  formatSize,
  profileDateFormat,
  profileTerm,
  requestFolderAccess,
  resolveProfileId,
} from './profiles';

describe('document profiles', () => {
  it('offers each profile once, in order, custom last', () => {
    const ids = documentProfiles.map((p) => p.id);
    expect(new Set(ids).size).toBe(ids.length);
    expect(ids.slice(0, 3)).toEqual(['us', 'gb', 'ca']);
    expect(documentProfiles.at(-1)!.region).toBe('Other (custom)');
  });

  it.each([
    [{ docProfile: 'ja-JP' }, 'en-US', 'ja-JP'],
    [{ docProfile: 'xx' }, 'en-IN', 'in'],
    [{ docLocale: 'zh-CN' as const }, 'en-US', 'cn-mainland'],
    [{ docLocale: 'en-US' as const }, 'zh-CN', 'us'],
    [{}, 'zh-Hant', 'tw'],
    [{}, 'zh-HK', 'hk-zh'],
    [{}, 'en-GB', 'gb'],
    [{}, 'de-DE', 'us'],
  ])('resolves %j with %s to %s', (settings, ui, id) => {
    expect(resolveProfileId(settings, ui)).toBe(id);
  });

  it('lays the overrides over the terms: own profile first, legacy only for its profile, blanks ignored', () => {
    const s = { termOverrides: { counselLabel: 'Lawyer' }, termOverridesProfile: 'us', termOverridesByProfile: { gb: { bookTitle: '  ' } } };
    expect(profileTerm('us', s, 'counselLabel')).toBe('Lawyer');
    expect(profileTerm('gb', s, 'counselLabel')).toBe('Solicitor');
    expect(profileTerm('gb', s, 'bookTitle')).toBe('Evidence book');
  });

  it('takes the date override, then the custom pattern for "custom", then the profile', () => {
    expect(profileDateFormat('us', { dateFormatOverride: ' YYYY.MM.DD ' })).toBe('YYYY.MM.DD');
    expect(profileDateFormat('custom', { customDateFormat: 'DD-MM-YYYY' })).toBe('DD-MM-YYYY');
    expect(profileDateFormat('us', { customDateFormat: 'DD-MM-YYYY' })).toBe('MM/DD/YYYY');
  });
});

describe('number, size and date formatting', () => {
  it.each([
    ['western', '1,234,567.89'],
    ['european', '1.234.567,89'],
    ['space', '1 234 567,89'],
    ['indian', '12,34,567.89'],
  ] as const)('writes 1234567.891 with 2 decimals in the %s style as %s', (style, want) => {
    expect(formatNumber(1234567.891, style, 2)).toBe(want);
  });

  it.each([
    [-1234.5, 'western', undefined, '-1,234.5'],
    [NaN, 'western', 2, '—'],
    [123, 'indian', undefined, '123'],
    [1e21, 'western', undefined, '1,000,000,000,000,000,000,000'],
  ] as const)('writes %s (%s, %s decimals) as %s', (v, style, decimals, want) => {
    expect(formatNumber(v, style, decimals)).toBe(want);
  });

  it.each([
    [1536000, 'metric', 'western', '1.5 MB'],
    [999, 'metric', 'western', '999 B'],
    [123456789, 'metric', 'european', '123 MB'],
    [1024, 'binary', 'western', '1 KiB'],
    [0, 'metric', 'western', '0 B'],
    [-5, 'metric', 'western', '0 B'],
    [5.5e12, 'metric', 'space', '5 500 GB'],
  ] as const)('writes %s bytes (%s, %s) as %s', (bytes, unit, style, want) => {
    expect(formatSize(bytes, unit, style)).toBe(want);
  });

  it('writes dates by pattern', () => {
    const d = new Date(2024, 2, 5);
    expect(formatDatePattern('DD.MM.YYYY', d)).toBe('05.03.2024');
    expect(formatDatePattern('', d)).toBe('2024-03-05');
    expect(formatDatePattern('MM/DD/YYYY (YYYY)', d)).toBe('03/05/2024 (2024)');
  });

  it('offers a folder-access step that does nothing', async () => {
    await expect(requestFolderAccess('/tmp', true)).resolves.toBeUndefined();
  });
});
