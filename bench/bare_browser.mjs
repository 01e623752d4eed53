// A browser driven over a bare DevTools pipe, for timing a page's start as a user meets it.
// The usual test driver turns on the DevTools runtime agent in every page. With that agent on, V8
// collects source positions for the code it runs, and the page's start pays for it: React's
// module took about 100 ms more to evaluate than in a browser without it. Here a page gets only
// the page agent (to load it and to run a script before the page's own); the runtime agent is
// not enabled, and is asked for a value only after the page has signalled that it is done.
// Each load is a new tab of the one window the browser starts with. A window of its own for each
// load (as a new browser context makes) would start the browser's own window interface beside
// the page every time: a renderer of the browser's that took more processor time during the
// page's start than the page itself. The page remembers nothing all the same: its origin's data
// and the browser's cache are cleared before each load.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { chromiumArgs, chromiumPath } from '../tests/e2e/harness.mjs';

const ARGS = ['--headless', ...chromiumArgs, '--remote-debugging-pipe',
  // A page the driver made is not the window in front; it must run and paint as if it were.
  '--disable-background-timer-throttling', '--disable-backgrounding-occluded-windows', '--disable-renderer-backgrounding'];

export async function launchBareBrowser({ timeoutMs = 60_000 } = {}) {
  const profile = mkdtempSync(path.join(tmpdir(), 'qm-bench-browser-'));
  const proc = spawn(chromiumPath, [...ARGS, `--user-data-dir=${profile}`, 'about:blank'], {
    stdio: ['ignore', 'ignore', 'ignore', 'pipe', 'pipe'],
  });
  const toBrowser = proc.stdio[3];
  const fromBrowser = proc.stdio[4];
  let nextId = 0;
  const answers = new Map();
  const listeners = new Set();
  let pending = '';
  let ended = null;
  const fail = (error) => {
    ended = error;
    for (const { reject } of answers.values()) reject(error);
    answers.clear();
  };
  proc.on('exit', (code, signal) => fail(new Error(`the browser ended (${signal ?? code})`)));
  proc.on('error', fail);
  fromBrowser.setEncoding('utf8');
  fromBrowser.on('data', (text) => {
    pending += text;
    let end;
    while ((end = pending.indexOf('\0')) >= 0) {
      const message = JSON.parse(pending.slice(0, end));
      pending = pending.slice(end + 1);
      if (message.id !== undefined) {
        const answer = answers.get(message.id);
        answers.delete(message.id);
        if (!answer) continue;
        if (message.error) answer.reject(new Error(`${answer.method}: ${message.error.message}`));
        else answer.resolve(message.result);
      } else {
        for (const listener of listeners) listener(message);
      }
    }
  });

  const send = (method, params = {}, sessionId) => {
    if (ended) return Promise.reject(ended);
    const id = ++nextId;
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        answers.delete(id);
        reject(new Error(`${method}: no answer within ${timeoutMs} ms`));
      }, timeoutMs);
      answers.set(id, {
        method,
        resolve: (v) => (clearTimeout(timer), resolve(v)),
        reject: (e) => (clearTimeout(timer), reject(e)),
      });
      toBrowser.write(JSON.stringify({ id, method, params, ...(sessionId ? { sessionId } : {}) }) + '\0');
    });
  };

  return {
    /**
     * Loads url in a new tab with nothing kept from earlier loads (no storage of its origin, an
     * empty cache), with initScript run before the page's own scripts. The page says it is done with
     * `history.replaceState(history.state, '', '#' + doneSignal)`; then `measure`, a function
     * without arguments, is run in it and its value returned.
     */
    async load({ url, initScript, doneSignal, measure, width = 1280, height = 820 }) {
      const { targetId } = await send('Target.createTarget', { url: 'about:blank', newWindow: false });
      try {
        const { sessionId } = await send('Target.attachToTarget', { targetId, flatten: true });
        await send('Target.activateTarget', { targetId });
        await send('Storage.clearDataForOrigin', { origin: new URL(url).origin, storageTypes: 'all' }, sessionId);
        await send('Network.clearBrowserCache', {}, sessionId);
        await send('Emulation.setFocusEmulationEnabled', { enabled: true }, sessionId);
        await send('Emulation.setDeviceMetricsOverride', { width, height, deviceScaleFactor: 1, mobile: false }, sessionId);
        await send('Page.enable', {}, sessionId);
        await send('Page.addScriptToEvaluateOnNewDocument', { source: initScript }, sessionId);
        // The page says it is done by moving to `#<doneSignal>` in place (a page-agent event).
        let onMove;
        let timer;
        const done = new Promise((resolve, reject) => {
          onMove = (m) => {
            if (m.sessionId === sessionId && m.method === 'Page.navigatedWithinDocument' && m.params.url.endsWith(`#${doneSignal}`)) resolve();
          };
          listeners.add(onMove);
          timer = setTimeout(() => reject(new Error(`${url}: not done within ${timeoutMs} ms`)), timeoutMs);
        });
        try {
          const navigated = await send('Page.navigate', { url }, sessionId);
          if (navigated.errorText) throw new Error(`${url}: ${navigated.errorText}`);
          await done;
        } finally {
          clearTimeout(timer);
          listeners.delete(onMove);
        }
        const { result, exceptionDetails } = await send('Runtime.evaluate', { expression: `(${measure})()`, returnByValue: true, awaitPromise: true }, sessionId);
        if (exceptionDetails) throw new Error(`the page's measure: ${exceptionDetails.exception?.description ?? exceptionDetails.text}`);
        return result.value;
      } finally {
        await send('Target.closeTarget', { targetId }).catch(() => {});
      }
    },
    async close() {
      if (!ended) {
        await send('Browser.close').catch(() => {});
        await new Promise((resolve) => {
          const timer = setTimeout(() => (proc.kill('SIGKILL'), resolve()), 5000);
          proc.once('exit', () => (clearTimeout(timer), resolve()));
          if (ended) (clearTimeout(timer), resolve());
        });
      }
      rmSync(profile, { recursive: true, force: true });
    },
  };
}
