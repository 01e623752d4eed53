import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../testing/fakeBridge';
import { brand } from './brand';
import {
  contactInfo,
  fetchSoftwareConfig,
  latestRelease,
  refreshSoftwareConfig,
  refreshSoftwareConfigIfStale,
  resetSoftwareConfig,
  softwareServerConfigured,
  type SoftwareConfig,
} from './softwareConfig';
import { resetServerBase } from './serverBase';

let fake: FakeBridge;
beforeEach(() => {
  resetServerBase();
  fake = installFakeBridge();
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  resetSoftwareConfig();
});

describe('refreshSoftwareConfig', () => {
  it('shares one fetch between callers and keeps the last good answer on failure', async () => {
    const client = vi.fn<() => Promise<SoftwareConfig>>().mockResolvedValue({ version: { latest_version: '2.2.0' } });
    resetSoftwareConfig(client);
    await Promise.all([refreshSoftwareConfig(), refreshSoftwareConfig()]);
    expect(client).toHaveBeenCalledTimes(1);
    client.mockRejectedValue(new Error('offline'));
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    await expect(refreshSoftwareConfig()).resolves.toBeUndefined();
    expect(latestRelease()?.latest).toBe('2.2.0');
  });

  it('refreshes when stale only after five minutes', async () => {
    vi.useFakeTimers({ now: 1_000_000 });
    const client = vi.fn<() => Promise<SoftwareConfig>>().mockResolvedValue({});
    resetSoftwareConfig(client);
    await refreshSoftwareConfigIfStale();
    vi.setSystemTime(1_000_000 + 4 * 60_000);
    await refreshSoftwareConfigIfStale();
    expect(client).toHaveBeenCalledTimes(1);
    vi.setSystemTime(1_000_000 + 6 * 60_000);
    await refreshSoftwareConfigIfStale();
    expect(client).toHaveBeenCalledTimes(2);
  });

  it('fetches nothing while no server is configured', async () => {
    fake.on('diag_server_base', null);
    const fetchMock = vi.fn();
    vi.stubGlobal('fetch', fetchMock);
    resetSoftwareConfig();
    await refreshSoftwareConfig();
    expect(fetchMock).not.toHaveBeenCalled();
    expect(softwareServerConfigured()).toBe(false);
    expect(latestRelease()).toBeNull();
    expect(contactInfo().email).toBe(brand.supportEmail);
  });

  it('reads the configuration from the configured server', async () => {
    fake.on('diag_server_base', 'https://maker.example/api');
    const fetchMock = vi.fn().mockResolvedValue(new Response(JSON.stringify({ contact: { email: ' help@maker.example ' } })));
    vi.stubGlobal('fetch', fetchMock);
    resetSoftwareConfig();
    await refreshSoftwareConfig();
    expect(fetchMock.mock.calls[0]![0]).toBe('https://maker.example/api/software/config');
    expect(softwareServerConfigured()).toBe(true);
    expect(contactInfo()).toEqual({ email: 'help@maker.example', website: brand.website, wechatQr: brand.supportQr });
  });

  it('rejects a configuration that is not an object', async () => {
    fake.on('diag_server_base', 'https://maker.example');
    vi.stubGlobal('fetch', vi.fn().mockResolvedValue(new Response('[1]')));
    await expect(fetchSoftwareConfig()).rejects.toThrow('not a configuration');
  });
});

describe('latestRelease and contactInfo', () => {
  const load = async (config: SoftwareConfig) => {
    resetSoftwareConfig(() => Promise.resolve(config));
    await refreshSoftwareConfig();
  };

  it.each([
    ['Windows NT 10.0', { latest: '2.2.0', downloadUrl: 'https://x/win' }],
    ['Macintosh; Intel Mac OS X 14_0', { latest: '', downloadUrl: '' }],
  ])('takes the platform pair when there is one (%s)', async (ua, expected) => {
    vi.stubGlobal('navigator', { userAgent: ua });
    await load({ version: { latest_version: '9.9.9', latest_version_win: ' 2.2.0 ', download_url_win: 'https://x/win' } });
    expect(latestRelease()).toEqual({ ...expected, notes: '' });
  });

  it('uses the plain pair without platform fields, and fallbacks for blank contact fields', async () => {
    await load({ version: { latest_version: '2.1.4', download_url: 'https://x/dl', release_notes: 'Fixes' }, contact: { email: '  ', website: 'https://maker.example' } });
    expect(latestRelease()).toEqual({ latest: '2.1.4', downloadUrl: 'https://x/dl', notes: 'Fixes' });
    expect(contactInfo()).toEqual({ email: brand.supportEmail, website: 'https://maker.example', wechatQr: brand.supportQr });
  });
});
