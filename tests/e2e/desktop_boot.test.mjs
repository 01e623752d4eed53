// Desktop mode in a real (virtual) X display: the main window, the page's start report, the
// boot watchdog and the single-instance hand-over.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { startXvfb, windowTitles, startDesktop, waitFor, sleep } from './desktop.mjs';

const diagLog = (home) => path.join(home.env.XDG_DATA_HOME, 'com.stillmaker.tool.v2', 'diagnostics.log');

test('desktop start: window, page report, no watchdog line, second start hands over', { concurrency: true }, async (t) => {
  await t.test('main window with a page that reports its start', async (t) => {
    const x = await startXvfb();
    t.after(() => x.stop());
    const app = startDesktop({ display: x.display });
    t.after(() => { app.stop(); app.home.cleanup(); });
    const started = Date.now();
    const main = await waitFor(() => windowTitles(x.display).find((w) => w.title === 'Quillmark' && w.width > 100),
      { what: 'the main window' });
    assert.deepEqual([main.width, main.height], [1280, 820]);

    // A second start hands over to the running program and ends with status 0.
    const second = startDesktop({ display: x.display, home: app.home, args: ['/some/file.mp4'] });
    assert.equal(await Promise.race([second.exited, sleep(15000).then(() => 'still running')]), 0);
    assert.equal(windowTitles(x.display).filter((w) => w.title === 'Quillmark' && w.width > 100).length, 1);

    // Past the watchdog's 15 seconds: the page reported its start, so nothing was logged.
    await sleep(Math.max(0, 17000 - (Date.now() - started)));
    const log = existsSync(diagLog(app.home)) ? readFileSync(diagLog(app.home), 'utf8') : '';
    assert.doesNotMatch(log, /BOOT_WEBVIEW_TIMEOUT/);
    assert.equal(app.child.exitCode, null, app.output);
  });

  await t.test('a page that never reports its start is noticed after 15 seconds', async (t) => {
    const x = await startXvfb();
    t.after(() => x.stop());
    const app = startDesktop({ display: x.display, program: 'quillmark_silent_page' });
    t.after(() => { app.stop(); app.home.cleanup(); });
    await waitFor(() => windowTitles(x.display).some((w) => w.title === 'Quillmark'), { what: 'the main window' });
    await sleep(10000);
    assert.equal(existsSync(diagLog(app.home)), false, 'nothing is logged before the delay');
    await waitFor(() => windowTitles(x.display).some((w) => w.title === 'Stillmaker · 启动诊断'),
      { timeout: 15000, what: 'the watchdog message box' });
    assert.match(readFileSync(diagLog(app.home), 'utf8'), /^\[\d{13}\] BOOT_WEBVIEW_TIMEOUT \n$/);
  });
});
