// Desktop mode in a real (virtual) X display: the main window, the page's start report, the
// boot watchdog and the single-instance hand-over.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { desktopSession as desktop, windowTitles, startDesktop } from './desktop.mjs';
import { waitFor, withDeadline } from './harness.mjs';

const diagLog = (home) => path.join(home.env.XDG_DATA_HOME, 'com.stillmaker.tool.v2', 'diagnostics.log');
const WATCHDOG_MS = 15000;

// Each program in its own X server, one after the other: two web views starting at once on a
// small, busy machine held the silent page's watchdog box past the check's deadline.
test('desktop start: window, page report, no watchdog line, second start hands over', async (t) => {
  await t.test('main window with a page that reports its start', async (t) => {
    const { x, app, started } = await desktop(t, 'quillmark');
    const main = await waitFor(() => windowTitles(x.display).find((w) => w.title === 'Quillmark' && w.width > 100),
      { timeout: 60000, interval: 200, what: 'the main window' });
    assert.deepEqual([main.width, main.height], [1280, 820]);

    // The page reports its start before the watchdog looks: the watchdog then stays quiet.
    await waitFor(() => app.output.includes('[boot] page ready\n'), { timeout: WATCHDOG_MS, what: 'the page start' });
    assert.ok(Date.now() - started < WATCHDOG_MS, 'the page started within the watchdog delay');

    // A second start hands over to the running program and ends with status 0.
    const second = startDesktop({ display: x.display, home: app.home, args: ['/some/file.mp4'] });
    assert.equal(await withDeadline(second.exited, 15000, 'the second start to end'), 0, second.output);
    assert.equal(windowTitles(x.display).filter((w) => w.title === 'Quillmark' && w.width > 100).length, 1);
    assert.equal(existsSync(diagLog(app.home)), false);
    assert.equal(app.child.exitCode, null, app.output);
  });

  await t.test('a page that never reports its start is noticed after 15 seconds', async (t) => {
    const { x, app, started } = await desktop(t, 'quillmark_silent_page');
    await waitFor(() => windowTitles(x.display).some((w) => w.title === 'Stillmaker · 启动诊断'),
      { timeout: 3 * WATCHDOG_MS, interval: 200, what: 'the watchdog message box' });
    const line = readFileSync(diagLog(app.home), 'utf8');
    assert.match(line, /^\[\d{13}\] BOOT_WEBVIEW_TIMEOUT \n$/);
    const loggedAt = Number(line.slice(1, 14));
    assert.ok(loggedAt - started >= WATCHDOG_MS, `logged ${loggedAt - started} ms after the start`);
    assert.doesNotMatch(app.output, /\[boot\] page ready/);
  });
});
