// Page-wide notices: short messages that must reach the user whatever view is shown (a change
// that could not be saved, for one). The boot renders them above every view.

export interface Notice {
  id: number;
  text: string;
  kind: 'error' | 'info';
}

const NOTICE_MS = 6000;
let notices: Notice[] = [];
let nextId = 1;
const listeners = new Set<() => void>();

function changed(): void {
  for (const l of Array.from(listeners)) l();
}

export function listNotices(): Notice[] {
  return notices;
}

export function onNoticesChange(listener: () => void): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

export function dismissNotice(id: number): void {
  const next = notices.filter((n) => n.id !== id);
  if (next.length !== notices.length) {
    notices = next;
    changed();
  }
}

/** Shows a notice for a few seconds; the same text shown twice in a row is shown once. */
export function pushNotice(text: string, kind: Notice['kind'] = 'error'): void {
  if (notices.some((n) => n.text === text)) return;
  const notice = { id: nextId++, text, kind };
  notices = [...notices, notice];
  changed();
  setTimeout(() => dismissNotice(notice.id), NOTICE_MS);
}
