// The boot's input guards: the web view's own context menu only where text is edited, and the
// developer keys of the web view blocked before any page handler sees them.

const EDITABLE = "input, textarea, [contenteditable='true']";

export function contextMenuAllowed(target: EventTarget | null): boolean {
  const el = target instanceof Element ? target : target instanceof Node ? target.parentElement : null;
  if (!el) return false;
  return el.matches('input, textarea') || (el as HTMLElement).isContentEditable || el.closest(EDITABLE) !== null;
}

export function installContextMenuBlocker(doc: Document): void {
  doc.addEventListener(
    'contextmenu',
    (e) => {
      if (!e.target) return;
      if (!contextMenuAllowed(e.target)) e.preventDefault();
    },
    true,
  );
}

export function isDeveloperKey(e: Pick<KeyboardEvent, 'key' | 'ctrlKey' | 'metaKey' | 'altKey' | 'shiftKey'>): boolean {
  const key = (e.key ?? '').toLowerCase();
  const ctrl = e.ctrlKey || e.metaKey;
  if (key === 'f12') return true;
  if (ctrl && (e.altKey || e.shiftKey) && ['i', 'j', 'c'].includes(key)) return true;
  return ctrl && key === 'u' && !e.shiftKey && !e.altKey;
}

export function installKeyBlocker(win: Window): void {
  win.addEventListener(
    'keydown',
    (e) => {
      if (!isDeveloperKey(e)) return;
      e.preventDefault();
      e.stopImmediatePropagation();
    },
    true,
  );
}
