// Page-wide window events share the "nubix:" prefix and carry their data in the detail.

export const PROJECT_EVENT = 'nubix:project';
export const DEMO_EVENT = 'nubix:demo';
export const DEMO_BLOCKED_EVENT = 'nubix:demo-blocked';
export const SETTINGS_EVENT = 'nubix:settings';
export const CASES_EVENT = 'nubix:cases';

export function raise(name: string, detail?: unknown): void {
  if (typeof window === 'undefined') return;
  window.dispatchEvent(detail === undefined ? new Event(name) : new CustomEvent(name, { detail }));
}

export function onWindowEvent(name: string, handler: (e: Event) => void): () => void {
  window.addEventListener(name, handler);
  return () => window.removeEventListener(name, handler);
}
