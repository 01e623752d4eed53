// The maker's server for the diagnostics upload and the remote software configuration. The
// backend answers it from its setting (https only); empty means both features are off.
import { invokeApp } from './appApi';

let base = '';
let loading: Promise<string> | null = null;

export function serverBase(): string {
  return base;
}

/** Keeps an https base without trailing slashes; anything else turns the features off. */
export function setServerBase(value: string): void {
  base = isHttpsUrl(value) ? value.replace(/\/+$/, '') : '';
}

/** Asks the backend for the base once per page load; a failed question is asked again next time. */
export function loadServerBase(): Promise<string> {
  if (!loading) {
    loading = invokeApp<unknown>('diag_server_base').then(
      (v) => {
        setServerBase(typeof v === 'string' ? v : '');
        return base;
      },
      () => {
        loading = null;
        return base;
      },
    );
  }
  return loading;
}

/** Forgets the loaded base (tests). */
export function resetServerBase(): void {
  base = '';
  loading = null;
}

/** Whether a text is an absolute https URL with a host. */
export function isHttpsUrl(value: unknown): value is string {
  if (typeof value !== 'string' || !/^https:\/\//i.test(value)) return false;
  try {
    const u = new URL(value);
    return u.protocol === 'https:' && u.hostname !== '';
  } catch {
    // Not a URL at all: no server.
    return false;
  }
}
