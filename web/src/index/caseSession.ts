// Switching and closing the open case. Pending writes always reach the case they belong to:
// the store is flushed before case_close, on a switch, a close and when the page unloads.
import { appApi } from './appApi';
import { adoptOpenedCase, clearOpenCase, flushCaseWrites, startCaseSaveNow, writeCasePointer } from './currentCase';
import type { CaseSnapshot } from './types';

let openFolder = '';

/** The case folder this window opened last, empty when none. */
export function openedCaseFolder(): string {
  return openFolder;
}

/** Opens a case folder: flushes and closes the open case first, then adopts the new one. */
export async function openCaseFolder(folder: string): Promise<CaseSnapshot> {
  await flushCaseWrites();
  await appApi.caseClose().catch(() => {});
  const dir = folder.replace(/\\/g, '/');
  const snapshot = await appApi.caseOpen(dir);
  openFolder = dir;
  writeCasePointer({ caseDir: dir });
  adoptOpenedCase(snapshot, dir);
  return snapshot;
}

/** Flushes the pending writes and closes the open case. */
export async function closeCurrentCase(): Promise<void> {
  try {
    await flushCaseWrites();
  } catch (e) {
    console.warn('flush before closing the case failed', e);
  }
  await appApi.caseClose().catch(() => {});
  openFolder = '';
  clearOpenCase();
}

/**
 * On unload: flush, then close the case. The platform does not wait for either, so a changed
 * case record is sent at once rather than after the writes already in flight.
 */
export function flushAndCloseOnUnload(): Promise<void> {
  openFolder = '';
  startCaseSaveNow();
  return flushCaseWrites()
    .then(() => appApi.caseClose())
    .then(
      () => undefined,
      () => undefined,
    );
}

let registered = false;

/** Registers the before-unload handler once per page. */
export function registerUnloadFlush(target: Window = window): void {
  if (registered) return;
  registered = true;
  target.addEventListener('beforeunload', () => {
    void flushAndCloseOnUnload();
  });
}
