// The Escape key closes what a click beside it or on it closes: dialogs, menus and notices.
// Layers stack in the order they appear; one press closes the topmost one. A field that uses
// Escape itself (an inline edit) marks the key as handled and nothing else closes.
import { useEffect, useRef } from 'react';

const layers: (() => void)[] = [];
let listening = false;

function onKey(e: KeyboardEvent): void {
  if (e.key !== 'Escape' || e.defaultPrevented || e.isComposing) return;
  const top = layers.at(-1);
  if (!top) return;
  e.preventDefault();
  top();
}

/** While `close` is given, Escape calls it, unless a layer that appeared later is still there. */
export function useEscape(close: (() => void) | null | undefined): void {
  const latest = useRef(close);
  latest.current = close;
  const active = typeof close === 'function';
  useEffect(() => {
    if (!active) return;
    const layer = () => latest.current?.();
    layers.push(layer);
    if (!listening) {
      document.addEventListener('keydown', onKey);
      listening = true;
    }
    return () => {
      const at = layers.lastIndexOf(layer);
      if (at >= 0) layers.splice(at, 1);
    };
  }, [active]);
}
