import { useSyncExternalStore } from 'react';
import { DEMO_BLOCKED_EVENT, DEMO_EVENT, onWindowEvent, raise } from './events';
import { storageGet, storageSet } from '../lib/storage';

const KEY = 'nubix.demo';

/** Whether the read-only presentation mode is on ("nubix.demo" is "1"). */
export function isDemoMode(): boolean {
  return storageGet(KEY) === '1';
}

export function setDemoMode(on: boolean): void {
  storageSet(KEY, on ? '1' : '0');
  raise(DEMO_EVENT);
}

export function toggleDemoMode(): void {
  setDemoMode(!isDemoMode());
}

export function onDemoModeChange(callback: () => void): () => void {
  return onWindowEvent(DEMO_EVENT, callback);
}

export function useDemoMode(): boolean {
  return useSyncExternalStore(onDemoModeChange, isDemoMode, isDemoMode);
}

/** In presentation mode: signals the refusal to the shell and answers true. */
export function demoBlocked(): boolean {
  if (!isDemoMode()) return false;
  raise(DEMO_BLOCKED_EVENT);
  return true;
}

/** The plain error a refused write rejects with. */
export const DEMO_BLOCKED = 'DEMO_BLOCKED';

export function isDemoBlockedError(e: unknown): boolean {
  return e instanceof Error && e.message === DEMO_BLOCKED;
}
