// The case list's first listing, sent as one of the page's first commands. Only a library folder
// the user chose is listed this early: the default folder is found (and if need be made) by the
// case library's start before it is listed. This module needs nothing of the page's main code.
// The built page runs a copy of it inline, before its code has been fetched (boot/earlyStart.ts):
// the listing on its way is kept on the window, where the main code's copy takes it.
import { channelInvoke } from './bridge';
import { toForwardSlashes } from './paths';
import { readSettings } from './settings';

interface EarlyScan {
  root: string;
  answer: Promise<unknown>;
}
const held = globalThis as { __qmEarlyCaseScan?: EarlyScan | null };

/** Sends case_scan for the chosen library folder, if there is one and none is on its way; its answer waits for a taker. */
export function sendEarlyCaseScan(): void {
  if (held.__qmEarlyCaseScan) return;
  const chosen = readSettings().caseRoot.trim();
  if (!chosen) return;
  const answer = channelInvoke('case_scan', { root: toForwardSlashes(chosen) });
  // The taker sees a failure; until it takes the answer, a failure is not an unhandled one.
  answer.catch(() => {});
  held.__qmEarlyCaseScan = { root: toForwardSlashes(chosen), answer };
}

/** The early listing's raw answer for `root`, once; null when none was sent for that folder. */
export function takeEarlyCaseScan(root: string): Promise<unknown> | null {
  const kept = held.__qmEarlyCaseScan ?? null;
  held.__qmEarlyCaseScan = null;
  return kept && kept.root === root ? kept.answer : null;
}
