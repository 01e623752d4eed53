import { invokeApp } from './appApi';
import { appVersion } from './host';
import { loadServerBase } from './serverBase';

const DETAIL_LIMIT = 300;
const HEVC_TYPE = 'video/mp4; codecs="hev1.1.6.L93.B0"';

interface DiagEnv {
  os?: unknown;
  arch?: unknown;
  deviceModel?: unknown;
  cpu?: unknown;
  memoryMb?: unknown;
}

function hevcSupported(): boolean {
  try {
    return document.createElement('video').canPlayType(HEVC_TYPE) !== '';
  } catch {
    // No video element to ask: reported as not supported.
    return false;
  }
}

/**
 * Writes one diagnostics line through the backend and, only with the user's consent, uploads
 * the report with facts about the machine. Never rejects; callers do not wait for it.
 */
export async function reportDiagnostic(code: string, detail?: string | null): Promise<void> {
  const cut = detail ? Array.from(detail).slice(0, DETAIL_LIMIT).join('') : null;
  // A diagnostics line that cannot be written has nowhere else to go: the report is best effort.
  invokeApp('diag_report', { code, detail: cut }).catch(() => {});
  try {
    if ((await invokeApp('diag_consent_get')) !== true) return;
    const endpoint = await loadServerBase();
    if (!endpoint) return;
    // Facts that cannot be read go as null or empty; the report still tells the code.
    const [env, version] = await Promise.all([
      invokeApp<DiagEnv>('diag_env').catch(() => null),
      appVersion().catch(() => ''),
    ]);
    const report = {
      code,
      detail: cut,
      app_version: version ?? '',
      os: env?.os ?? null,
      arch: env?.arch ?? null,
      device_model: env?.deviceModel ?? null,
      cpu: env?.cpu ?? null,
      memory_mb: env?.memoryMb ?? null,
      webview_ua: globalThis.navigator?.userAgent ?? '',
      hevc_supported: hevcSupported(),
    };
    await fetch(`${endpoint}/diagnostics/report`, {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify(report),
    });
  } catch {
    /* diagnostics never reach the caller */
  }
}

/** The stored consent: true, false, or null when none is stored or it cannot be read. */
export async function getDiagConsent(): Promise<boolean | null> {
  try {
    const v = await invokeApp('diag_consent_get');
    return typeof v === 'boolean' ? v : null;
  } catch {
    // Unreadable reads as none stored, which asks the user again.
    return null;
  }
}

export async function setDiagConsent(consented: boolean): Promise<void> {
  await invokeApp('diag_consent_set', { consented });
}
