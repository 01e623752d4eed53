// The maker's server for the diagnostics upload and the remote software configuration. Empty
// means both features are off; the page learns the base from the software configuration wiring.
let base = '';

export function serverBase(): string {
  return base;
}

export function setServerBase(value: string): void {
  base = /^https:\/\//.test(value) ? value.replace(/\/+$/, '') : '';
}
