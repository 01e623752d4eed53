import { describe, expect, it } from 'vitest';
import { documentProfiles, profileDateFormat, profileTerm, resolveProfileId } from './profiles';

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
    expect(profileTerm('gb', s, 'bookTitle')).toBe('Quillmark');
  });

  it('takes the date override, then the custom pattern for "custom", then the profile', () => {
    expect(profileDateFormat('us', { dateFormatOverride: ' YYYY.MM.DD ' })).toBe('YYYY.MM.DD');
    expect(profileDateFormat('custom', { customDateFormat: 'DD-MM-YYYY' })).toBe('DD-MM-YYYY');
    expect(profileDateFormat('us', { customDateFormat: 'DD-MM-YYYY' })).toBe('MM/DD/YYYY');
  });
});
