// The page's copy of the remote software configuration: the latest release per platform with
// its download link and notes, and the contact details. Fetched from the maker's server; with
// no server configured nothing is fetched and the built-in contact details hold.
import { brand } from './brand';
import { loadServerBase } from './serverBase';

export interface SoftwareConfig {
  version?: {
    latest_version?: string;
    download_url?: string;
    latest_version_win?: string;
    download_url_win?: string;
    latest_version_mac?: string;
    download_url_mac?: string;
    release_notes?: string;
  };
  contact?: { email?: string; website?: string; wechat_qr?: string };
}

export interface LatestRelease {
  latest: string;
  downloadUrl: string;
  notes: string;
}

export interface ContactInfo {
  email: string;
  website: string;
  wechatQr: string;
}

const STALE_MS = 300_000;
const CONFIG_PATH = '/software/config';

/** Raised by the client when no server is configured: a quiet "nothing to fetch". */
export class NoServerConfigured extends Error {
  constructor() {
    super('no server configured');
  }
}

/** Fetches the configuration from the maker's server as JSON. */
export async function fetchSoftwareConfig(): Promise<SoftwareConfig> {
  const base = await loadServerBase();
  if (!base) throw new NoServerConfigured();
  const res = await fetch(`${base}${CONFIG_PATH}`, { headers: { accept: 'application/json' } });
  if (!res.ok) throw new Error(`HTTP ${res.status}`);
  const body: unknown = await res.json();
  if (typeof body !== 'object' || body === null || Array.isArray(body)) throw new Error('not a configuration');
  return body as SoftwareConfig;
}

let client: () => Promise<SoftwareConfig> = fetchSoftwareConfig;
let config: SoftwareConfig | null = null;
let lastSuccessMs = 0;
let inFlight: Promise<void> | null = null;
let serverConfigured: boolean | null = null;

/** Replaces the configuration client and forgets the cache (tests). */
export function resetSoftwareConfig(next: () => Promise<SoftwareConfig> = fetchSoftwareConfig): void {
  client = next;
  config = null;
  lastSuccessMs = 0;
  inFlight = null;
  serverConfigured = null;
}

/** Fetches the configuration; callers during a fetch share it. Never rejects. */
export function refreshSoftwareConfig(): Promise<void> {
  if (inFlight) return inFlight;
  const run = (async () => {
    try {
      config = await client();
      lastSuccessMs = Date.now();
      serverConfigured = true;
    } catch (e) {
      if (e instanceof NoServerConfigured) {
        serverConfigured = false;
        return;
      }
      console.warn('[config] 拉取软件配置失败（离线或后端不可达），使用本地配置', e);
    }
  })();
  inFlight = run.finally(() => {
    inFlight = null;
  });
  return inFlight;
}

/** Fetches only when the last success is five minutes old or more. */
export function refreshSoftwareConfigIfStale(): Promise<void> {
  if (Date.now() - lastSuccessMs < STALE_MS) return Promise.resolve();
  return refreshSoftwareConfig();
}

/** False once a refresh found no server configured; null until then. */
export function softwareServerConfigured(): boolean | null {
  return serverConfigured;
}

function isMacUserAgent(): boolean {
  const ua = globalThis.navigator?.userAgent ?? '';
  return /macintosh|mac os x/i.test(ua);
}

const text = (v: unknown) => (typeof v === 'string' ? v.trim() : '');

/** The latest release for this platform, or null before any configuration arrived. */
export function latestRelease(): LatestRelease | null {
  if (!config) return null;
  const v = config.version ?? {};
  let latest: unknown = v.latest_version;
  let url: unknown = v.download_url;
  if (typeof v.latest_version_win === 'string' || typeof v.latest_version_mac === 'string') {
    const mac = isMacUserAgent();
    latest = mac ? v.latest_version_mac : v.latest_version_win;
    url = mac ? v.download_url_mac : v.download_url_win;
  }
  return { latest: text(latest), downloadUrl: text(url), notes: typeof v.release_notes === 'string' ? v.release_notes : '' };
}

/** The contact details, each falling back to the built-in value when missing or blank. */
export function contactInfo(): ContactInfo {
  const c = config?.contact ?? {};
  return {
    email: text(c.email) || brand.supportEmail,
    website: text(c.website) || brand.website,
    wechatQr: text(c.wechat_qr) || brand.supportQr,
  };
}
