// A pointer drag for the tab's splitters and column grips.
import type { PointerEvent as ReactPointerEvent } from 'react';

/** Follows a pointer drag: deltas from the start, the body's class while it runs, `end` once. */
export function startDrag(e: ReactPointerEvent, bodyClass: string, move: (dx: number, dy: number) => void, end?: () => void) {
  e.preventDefault();
  const x0 = e.clientX;
  const y0 = e.clientY;
  document.body.classList.add(bodyClass);
  const onMove = (ev: PointerEvent) => move(ev.clientX - x0, ev.clientY - y0);
  const onUp = () => {
    window.removeEventListener('pointermove', onMove);
    window.removeEventListener('pointerup', onUp);
    document.body.classList.remove(bodyClass);
    end?.();
  };
  window.addEventListener('pointermove', onMove);
  window.addEventListener('pointerup', onUp);
}
