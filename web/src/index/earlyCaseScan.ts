// The case list's first listing, sent as one of the page's first commands. Only a library folder
// the user chose is listed this early: the default folder is found (and if need be made) by the
// case library's start before it is listed. This module needs nothing of the page's main code.
import { channelInvoke } from './bridge';
import { toForwardSlashes } from './paths';
import { readSettings } from './settings';

let early: { root: string; answer: Promise<unknown> } | null = null;

/** Sends case_scan for the chosen library folder, if there is one; its answer waits for a taker. */
export function sendEarlyCaseScan(): void {
  const chosen = readSettings().caseRoot.trim();
  if (!chosen) return;
  const answer = channelInvoke('case_scan', { root: toForwardSlashes(chosen) });
  // The taker sees a failure; until it takes the answer, a failure is not an unhandled one.
  answer.catch(() => {});
  early = { root: toForwardSlashes(chosen), answer };
}

/** The early listing's raw answer for `root`, once; null when none was sent for that folder. */
export function takeEarlyCaseScan(root: string): Promise<unknown> | null {
  const kept = early;
  early = null;
  return kept && kept.root === root ? kept.answer : null;
}
