import { beforeEach, describe, expect, it } from 'vitest';
import { readSettings, SETTINGS_KEY, updateSettings, writeSettings } from './settings';

beforeEach(() => localStorage.clear());
const store = (v: unknown) => localStorage.setItem(SETTINGS_KEY, JSON.stringify(v));

describe('readSettings', () => {
  it('gives the defaults for a missing or malformed record', () => {
    const defaults = { lawFirm: '', lawyer: '', caseRoot: '', transcodePreset: 'auto', locale: 'system', docLocale: 'ui', docLocaleTouched: false };
    expect(readSettings()).toEqual(defaults);
    localStorage.setItem(SETTINGS_KEY, '{not json');
    expect(readSettings()).toEqual(defaults);
    localStorage.setItem(SETTINGS_KEY, '[1,2]');
    expect(readSettings()).toEqual(defaults);
  });

  it.each([
    [{ locale: 'fr-FR' }, { locale: 'fr-FR' }],
    [{ locale: 'de' }, { locale: 'system' }],
    [{ docLocale: 'en-US' }, { docLocale: 'ui', docLocaleTouched: false }],
    [{ docLocale: 'en-US', docLocaleTouched: true }, { docLocale: 'en-US', docLocaleTouched: true }],
    [{ docLocale: 'fr-FR', docLocaleTouched: true }, { docLocale: 'ui' }],
    [{ docLocaleTouched: 'yes' }, { docLocaleTouched: false }],
    [{ transcodePreset: 'ultra' }, { transcodePreset: 'auto' }],
    [{ lawFirm: 12, uiZoom: '1.2' }, { lawFirm: '' }],
    [{ uiZoom: 0.9, fontSizeOverride: 10.5 }, { uiZoom: 0.9, fontSizeOverride: 10.5 }],
    [{ docProfile: null, customPaper: 'A5', termOverrides: 'x' }, { customPaper: 'A5' }],
  ])('reads %j as %j', (stored, expected) => {
    store(stored);
    const s = readSettings() as unknown as Record<string, unknown>;
    expect(s).toMatchObject(expected);
    if (!('uiZoom' in expected)) expect(s).not.toHaveProperty('uiZoom');
    expect(s).not.toHaveProperty('docProfile');
    expect(s).not.toHaveProperty('termOverrides');
  });
});

describe('updateSettings', () => {
  it('stale whole-record write: a per-change write keeps what another writer changed since', () => {
    // Two writers that each hold a record read earlier: one per-change update must not undo the other.
    store({ lawFirm: 'Firm A', uiZoom: 1 });
    const heldByView = readSettings();
    updateSettings({ uiZoom: 0.8 });
    updateSettings({ lawFirm: heldByView.lawFirm + ' LLP' });
    expect(readSettings()).toMatchObject({ lawFirm: 'Firm A LLP', uiZoom: 0.8 });
  });

  it('removes a field given as undefined and keeps the rest', () => {
    store({ lawyer: 'Zhang', numberStyleOverride: 'indian' });
    updateSettings({ numberStyleOverride: undefined });
    expect(JSON.parse(localStorage.getItem(SETTINGS_KEY)!)).not.toHaveProperty('numberStyleOverride');
    expect(readSettings().lawyer).toBe('Zhang');
  });

  it('takes a function of the current record', () => {
    writeSettings({ ...readSettings(), caseRoot: '/cases' });
    updateSettings((s) => ({ ...s, caseRoot: s.caseRoot + '/sub' }));
    expect(readSettings().caseRoot).toBe('/cases/sub');
  });
});
