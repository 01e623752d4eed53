// Switching and closing the open case. Pending writes always reach the case they belong to:
// the store is flushed before case_close, on a switch, a close and when the page unloads.
import { appApi } from './appApi';
import { openCaseDir } from './casePaths';
import { writeCasePointer } from './casePointer';
import { flushCaseWrites, startCaseSaveNow } from './caseWrites';
import { adoptOpenedCase, clearOpenCase } from './currentCase';
import type { CaseSnapshot } from './types';

let openFolder = '';

/** The case folder this window opened last, empty when none. */
export function openedCaseFolder(): string {
  return openFolder;
}

/**
 * Opens a case folder: flushes and closes the open case first, then adopts the new one. When
 * the new case cannot be opened, the page and the backend still agree on what is open: the case
 * open before is opened again, or, when that fails too, none.
 */
export async function openCaseFolder(folder: string): Promise<CaseSnapshot> {
  await flushCaseWrites();
  const previous = openCaseDir();
  await closeBackendCase();
  const dir = folder.replace(/\\/g, '/');
  let snapshot: CaseSnapshot;
  try {
    snapshot = await appApi.caseOpen(dir);
  } catch (e) {
    await settleAfterFailedOpen(previous);
    throw e;
  }
  openFolder = dir;
  writeCasePointer({ caseDir: dir });
  adoptOpenedCase(snapshot, dir);
  return snapshot;
}

/**
 * A failed close is not shown: it leaves either nothing open (the close went through and only
 * its answer was lost) or the old case, and the next open is then refused, which is shown.
 */
async function closeBackendCase(): Promise<void> {
  await appApi.caseClose().catch((e: unknown) => console.warn('case_close failed', e));
}

async function settleAfterFailedOpen(previous: string): Promise<void> {
  // An open that failed while reading the case may leave its connection behind.
  await closeBackendCase();
  if (previous) {
    try {
      const snapshot = await appApi.caseOpen(previous);
      openFolder = previous;
      adoptOpenedCase(snapshot, previous);
      return;
    } catch (e) {
      console.warn('reopening the previous case failed', e);
      await closeBackendCase();
    }
  }
  openFolder = '';
  if (openCaseDir()) clearOpenCase();
}

/** Flushes the pending writes and closes the open case. */
export async function closeCurrentCase(): Promise<void> {
  await flushCaseWrites();
  await closeBackendCase();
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
      // The page is going away: there is no one left to tell.
      () => undefined,
    );
}

const registered = new WeakSet<Window>();

/** Registers the before-unload handler once per page. */
export function registerUnloadFlush(target: Window = window): void {
  if (registered.has(target)) return;
  registered.add(target);
  target.addEventListener('beforeunload', () => {
    void flushAndCloseOnUnload();
  });
}
