import { afterEach, describe, expect, it, vi } from 'vitest';
import { translateIn } from '../../i18n';
import { NoServerConfigured, refreshSoftwareConfig, resetSoftwareConfig, type SoftwareConfig } from '../../index/softwareConfig';
import { filterHelp, versionLine } from './HelpView';

const en = (key: string) => translateIn('en-US', key);
const zh = (key: string) => translateIn('zh-CN', key);

describe('help search', () => {
  it('keeps every entry for an empty or blank query', () => {
    const all = filterHelp('', en);
    expect(all.features.length * all.questions.length).toBeGreaterThan(0);
    expect(filterHelp('  ', zh)).toEqual(all);
  });

  it.each([
    ['THUMBNAILS', 0, 1, en],
    ['sha-256', 1, 0, en],
    ['zzz-nothing', 0, 0, en],
    ['未分类', 1, 1, zh],
  ])('"%s" keeps %i features and %i questions', (query, features, questions, text) => {
    const r = filterHelp(query, text);
    expect([r.features.length, r.questions.length]).toEqual([features, questions]);
  });
});

describe('the version line of the foot', () => {
  afterEach(() => {
    resetSoftwareConfig();
    vi.unstubAllGlobals();
  });
  const answer = (latest: string) => async (): Promise<SoftwareConfig> => ({ version: { latest_version: latest } });

  it.each([
    ['no update server', async () => Promise.reject(new NoServerConfigured()), '2.1.3', 'Linux · updates are not checked (no update server is set)'],
    ['a newer version', answer('2.2.0'), '2.1.3', 'Linux · Version 2.2.0 is available'],
    ['the same version', answer('2.1.3'), '2.1.3', 'Linux · up to date'],
    ['no answer yet', null, '2.1.3', 'Linux'],
    ['an unknown own version', answer('2.2.0'), '', 'Linux'],
  ] as const)('%s', async (_case, client, version, line) => {
    vi.stubGlobal('navigator', { ...navigator, platform: 'Linux x86_64' });
    if (client) {
      resetSoftwareConfig(client);
      await refreshSoftwareConfig();
    }
    expect(versionLine(version, (key, params) => translateIn('en-US', key, params))).toBe(line);
  });
});
