// The open case's writes: the case record saved by a write-behind queue with one flush loop, the
// fine-grained writes tracked until they settle, and every failure reported, never passed off as
// saved. flushCaseWrites waits for all of it.
import { t } from '../i18n';
import { appApi } from './appApi';
import { appErrorText } from './appError';
import { caseState } from './caseState';
import { isDemoBlockedError } from './demoMode';
import { reportDiagnostic } from './diagnostics';
import { PROJECT_EVENT, raise } from './events';
import { pushNotice } from './notices';
import type { CaseInfo } from './types';

const queue = {
  dirty: false,
  loop: null as Promise<void> | null,
  /** The failure of the case record's last save, null after a save that went through. */
  infoError: null as unknown,
  /** The case record as the backend holds it: as opened, then as last saved. */
  stored: null as CaseInfo | null,
};
const tracked = new Set<Promise<unknown>>();

/**
 * A write that did not reach the backend must not pass for saved: log it, report it, show it.
 * Views report the writes they send themselves through here too, then show what is stored.
 */
export function reportWriteFailure(command: string, error: unknown, consoleText = `${command} failed`): void {
  console.error(consoleText, error);
  if (isDemoBlockedError(error)) return;
  const text = appErrorText(error);
  void reportDiagnostic('CASE_WRITE_FAILED', `${command} | ${text}`);
  pushNotice(t('casemsg.write.failed', { detail: text }));
}

/**
 * Makes flushCaseWrites wait for a write that reports its own failure. Note saves go through
 * here: a note edit held back for its real id must reach the case it belongs to before the
 * case library closes that case.
 */
export function holdForFlush<T>(promise: Promise<T>): Promise<T> {
  tracked.add(promise);
  // Only the bookkeeping: the write reports its own failure.
  void promise.finally(() => tracked.delete(promise)).catch(() => {});
  return promise;
}

/** Tracks a fine-grained write until it settles; a failure is reported, never passed off as saved. */
export function trackWrite<T>(promise: Promise<T>, command = 'write'): Promise<T> {
  const watched: Promise<unknown> = promise.then(
    () => undefined,
    (e: unknown) => reportWriteFailure(command, e, `${command} 写库失败`),
  );
  tracked.add(watched);
  void watched.finally(() => tracked.delete(watched));
  return promise;
}

export function markCaseDirty(): void {
  queue.dirty = true;
  scheduleFlush();
}

function scheduleFlush(): void {
  if (queue.loop) return;
  const loop = runFlushLoop().finally(() => {
    if (queue.loop === loop) queue.loop = null;
    if (queue.dirty) scheduleFlush();
  });
  queue.loop = loop;
}

async function runFlushLoop(): Promise<void> {
  do {
    const wasDirty = queue.dirty;
    queue.dirty = false;
    const open = caseState.open;
    if (wasDirty && open) {
      const record = { ...open.caseInfo, updatedMs: Date.now() };
      try {
        await appApi.caseSaveInfo(record);
        queue.infoError = null;
        if (caseState.open === open) queue.stored = structuredClone(record);
      } catch (e) {
        queue.infoError = e;
        reportWriteFailure('case_save_info', e, '案件信息写库失败');
      }
    }
  } while (queue.dirty);
}

/** Starts saving a changed case record now, ahead of the tracked writes (the page is unloading). */
export function startCaseSaveNow(): void {
  if (queue.dirty) scheduleFlush();
}

/**
 * Puts fields of the case record back to what the backend holds, without saving them again:
 * a view whose change could not be saved shows the stored value once more.
 */
export function restoreStoredCaseInfo(fields: readonly (keyof CaseInfo)[]): void {
  const open = caseState.open;
  const stored = queue.stored;
  if (!open || !stored) return;
  const back: Record<string, unknown> = {};
  for (const f of fields) back[f] = stored[f];
  open.caseInfo = { ...open.caseInfo, ...back } as CaseInfo;
  raise(PROJECT_EVENT);
}

/** Resolves once every tracked write and every case-record save made before it has settled. */
export async function flushCaseWrites(): Promise<void> {
  while (tracked.size > 0) await Promise.allSettled(Array.from(tracked));
  scheduleFlush();
  // The loop reports a failed save itself; here only its end counts.
  while (queue.loop) await queue.loop.catch(() => {});
}

/**
 * Flushes like flushCaseWrites, then rejects with the failure of the case record's last save
 * when that save did not go through, so that a view never reports a failed save as saved.
 */
export async function flushCaseInfo(): Promise<void> {
  await flushCaseWrites();
  if (queue.infoError !== null) throw queue.infoError;
}


/** The queue of a case just opened: nothing to save, and the record as the backend holds it. */
export function startCaseWrites(stored: CaseInfo): void {
  queue.dirty = false;
  queue.infoError = null;
  queue.stored = structuredClone(stored);
}

/** The queue once the case is closed: nothing to save, nothing stored to go back to. */
export function stopCaseWrites(): void {
  queue.dirty = false;
  queue.stored = null;
}

/** Drops the queue's state and the tracked writes (tests). */
export function resetCaseWrites(): void {
  queue.dirty = false;
  queue.loop = null;
  queue.infoError = null;
  queue.stored = null;
  tracked.clear();
}
