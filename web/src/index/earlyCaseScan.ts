// The case list's first listing, and the check that its folder is there, sent as the page's first
// commands. Only a library folder the user chose is listed this early: the default folder is
// found (and if need be made) by the case library's start before it is listed. This module needs
// nothing of the page's main code. The built page runs a copy of it inline, before its code has
// been fetched (boot/earlyStart.ts): the answers on their way are kept on the window, where the
// main code's copy takes them.
import { channelInvoke } from './bridge';
import { toForwardSlashes } from './paths';
import { readSettings } from '../lib/settings';

interface Early {
  root: string;
  answer: Promise<unknown>;
}
const held = globalThis as { __qmEarlyCaseScan?: Early | null; __qmEarlyRootCheck?: Early | null };

function sendEarly(command: string, args: Record<string, unknown>, root: string): Early {
  const answer = channelInvoke(command, args);
  // The taker sees a failure; until it takes the answer, a failure is not an unhandled one.
  answer.catch(() => {});
  return { root, answer };
}

/**
 * Sends case_scan and file_exists for the chosen library folder, if there is one and they are not
 * on their way already; their answers wait for a taker.
 */
export function sendEarlyCaseScan(): void {
  if (held.__qmEarlyCaseScan || held.__qmEarlyRootCheck) return;
  const chosen = readSettings().caseRoot.trim();
  if (!chosen) return;
  const root = toForwardSlashes(chosen);
  held.__qmEarlyCaseScan = sendEarly('case_scan', { root }, root);
  held.__qmEarlyRootCheck = sendEarly('file_exists', { path: root }, root);
}

function take(slot: '__qmEarlyCaseScan' | '__qmEarlyRootCheck', root: string): Promise<unknown> | null {
  const kept = held[slot] ?? null;
  held[slot] = null;
  return kept && kept.root === root ? kept.answer : null;
}

/** The early listing's raw answer for `root`, once; null when none was sent for that folder. */
export function takeEarlyCaseScan(root: string): Promise<unknown> | null {
  return take('__qmEarlyCaseScan', root);
}

/** The raw answer of the early check that `root` is there, once; null when none was sent for it. */
export function takeEarlyRootCheck(root: string): Promise<unknown> | null {
  return take('__qmEarlyRootCheck', root);
}
