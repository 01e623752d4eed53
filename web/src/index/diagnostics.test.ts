import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../testing/fakeBridge';
import { getDiagConsent, reportDiagnostic } from './diagnostics';
import { resetServerBase } from './serverBase';

let fake: FakeBridge;
let fetchMock: ReturnType<typeof vi.fn>;
beforeEach(() => {
  resetServerBase();
  fake = installFakeBridge().on('diag_report', null).on('plugin:app|version', '2.1.3').on('diag_server_base', 'https://maker.example');
  fetchMock = vi.fn().mockResolvedValue(new Response('{}'));
  vi.stubGlobal('fetch', fetchMock);
});
afterEach(() => resetServerBase());

describe('reportDiagnostic', () => {
  it('logs the first 300 characters and uploads only with consent', async () => {
    fake.on('diag_consent_get', true).on('diag_env', { os: 'Debian 12', arch: 'x86_64', deviceModel: 'M', cpu: 'C', memoryMb: 4096 });
    await reportDiagnostic('BOOT_JS_ERROR', 'x'.repeat(1000));
    expect(fake.callsOf('diag_report')).toEqual([{ code: 'BOOT_JS_ERROR', detail: 'x'.repeat(300) }]);
    const [url, init] = fetchMock.mock.calls[0]!;
    expect(url).toBe('https://maker.example/diagnostics/report');
    const body = JSON.parse(init.body);
    expect(Object.keys(body)).toEqual(['code', 'detail', 'app_version', 'os', 'arch', 'device_model', 'cpu', 'memory_mb', 'webview_ua', 'hevc_supported']);
    expect(body).toMatchObject({ detail: 'x'.repeat(300), app_version: '2.1.3', device_model: 'M', memory_mb: 4096 });
  });

  it.each([[false], [null]])('with consent %s sends the log line and no upload', async (consent) => {
    fake.on('diag_consent_get', consent);
    await reportDiagnostic('UI_RENDER_ERROR', '');
    expect(fake.callsOf('diag_report')).toEqual([{ code: 'UI_RENDER_ERROR', detail: null }]);
    expect(fetchMock).not.toHaveBeenCalled();
  });

  it('uploads nulls for the machine facts when they cannot be read, and never rejects', async () => {
    fake.on('diag_consent_get', true).on('diag_env', () => Promise.reject('no'));
    fake.handlers.delete('diag_report');
    fetchMock.mockRejectedValue(new TypeError('offline'));
    await expect(reportDiagnostic('X', 'd')).resolves.toBeUndefined();
    const body = JSON.parse(fetchMock.mock.calls[0]![1].body);
    expect([body.os, body.arch, body.device_model, body.cpu, body.memory_mb]).toEqual([null, null, null, null, null]);
  });

  it('uploads nothing while no server is configured', async () => {
    fake.on('diag_server_base', null).on('diag_consent_get', true);
    await reportDiagnostic('X', 'd');
    expect(fetchMock).not.toHaveBeenCalled();
  });

  it('reads a failed consent as null', async () => {
    expect(await getDiagConsent()).toBeNull();
  });
});
