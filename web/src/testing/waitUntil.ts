// Waits for what a test needs next instead of for a number of turns. Each turn of the event loop
// runs inside act(), so what React was asked to draw has been drawn when the condition is looked
// at. The clock and the turn are the real ones, captured when this module loads, so a test that
// fakes timers (and Date) still waits and still meets its deadline; faked timers do not advance.
import { act } from '@testing-library/react';
import { expect } from 'vitest';

const realNow = Date.now;
const realImmediate: (run: () => void) => void =
  typeof setImmediate === 'function' ? setImmediate : (run) => setTimeout(run, 0);

/** Long enough for a loaded machine, short of the test runner's own timeout of 5 s. */
export const WAIT_DEADLINE_MS = 4000;

const tick = () => new Promise<void>((resolve) => realImmediate(resolve));

// Waits may run side by side (a fake command's handler that waits, say); one act() at a time.
let inAct = false;

/** One turn of the event loop: every queued promise callback runs, then React draws. */
async function turn(): Promise<void> {
  if (inAct) return tick();
  inAct = true;
  try {
    await act(tick);
  } finally {
    inAct = false;
  }
}

// A test the runner gave up on (its timeout) stops waiting at its next turn instead of acting on
// the page of the test after it.
const currentTest = () => expect.getState().currentTestName;

function checkSameTest(test: string | undefined, what: string): void {
  if (currentTest() !== test) throw new Error(`the test ended while it waited for ${what}`);
}

function holds(condition: () => unknown): boolean {
  try {
    return Boolean(condition());
  } catch {
    // A condition that reads what is not there yet (`querySelector(..)!.x`) does not hold yet.
    return false;
  }
}

/**
 * Lets the page run, a turn at a time, until `condition` holds; fails naming `what` after
 * `deadlineMs`. At least one turn runs first, so work the last action queued has started.
 */
export async function waitUntil(condition: () => unknown, what: string, deadlineMs = WAIT_DEADLINE_MS): Promise<void> {
  const end = realNow() + deadlineMs;
  const test = currentTest();
  for (;;) {
    await turn();
    checkSameTest(test, what);
    if (holds(condition)) return;
    if (realNow() > end) throw new Error(`waited ${deadlineMs} ms for ${what}`);
  }
}

interface Recorder {
  calls?: unknown[];
}

/**
 * Lets the page run until a whole turn passes in which the host's channel got no call and the
 * document did not change: what a test needs before it checks that something did NOT happen.
 * Work held by an answer the test has not given yet stays held.
 */
export async function waitUntilIdle(deadlineMs = WAIT_DEADLINE_MS): Promise<void> {
  let changes = 0;
  const observer = new MutationObserver((records) => (changes += records.length));
  observer.observe(document, { subtree: true, childList: true, attributes: true, characterData: true });
  const bridge = () => (window as unknown as { __QUILLMARK__?: Recorder }).__QUILLMARK__;
  const mark = () => {
    const calls = bridge()?.calls;
    return { calls, count: calls?.length ?? 0, changes };
  };
  try {
    const end = realNow() + deadlineMs;
    const test = currentTest();
    let before = mark();
    for (;;) {
      await turn();
      checkSameTest(test, 'the page to come to rest');
      changes += observer.takeRecords().length;
      const now = mark();
      if (now.calls === before.calls && now.count === before.count && now.changes === before.changes) return;
      if (realNow() > end) throw new Error(`waited ${deadlineMs} ms for the page to come to rest`);
      before = now;
    }
  } finally {
    observer.disconnect();
  }
}
