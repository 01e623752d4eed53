// The page-wide navigation guard. Long jobs hold a busy guard while they run; a navigation
// asked for meanwhile waits as the one pending action until the user confirms or stays.
import { useSyncExternalStore } from 'react';

let busy = 0;
let pending: (() => void) | null = null;
const listeners = new Set<() => void>();

function notify(): void {
  for (const l of Array.from(listeners)) l();
}

/** Takes a busy guard; the returned release gives it back (once; the count never goes below 0). */
export function acquireBusyGuard(): () => void {
  busy += 1;
  let released = false;
  return () => {
    if (released) return;
    released = true;
    busy = Math.max(0, busy - 1);
  };
}

export function busyGuardCount(): number {
  return busy;
}

/** Runs the action now, or keeps it as the pending one (replacing an earlier one) while a guard is held. */
export function guardedNavigate(action: () => void): void {
  if (busy === 0) {
    action();
    return;
  }
  pending = action;
  notify();
}

export function confirmPendingNavigation(): void {
  const action = pending;
  pending = null;
  notify();
  action?.();
}

export function cancelPendingNavigation(): void {
  pending = null;
  notify();
}

export function hasPendingNavigation(): boolean {
  return pending !== null;
}

export function onPendingNavigationChange(callback: () => void): () => void {
  listeners.add(callback);
  return () => {
    listeners.delete(callback);
  };
}

export function usePendingNavigation(): boolean {
  return useSyncExternalStore(onPendingNavigationChange, hasPendingNavigation, hasPendingNavigation);
}

/** Forgets every guard and the pending action (tests). */
export function resetNavGuard(): void {
  busy = 0;
  pending = null;
}
