import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startHeadless, launchBrowser } from './harness.mjs';

test('headless program answers on its command channel and serves the page', async (t) => {
  const app = await startHeadless();
  t.after(() => app.close());

  assert.match(app.ready.page, /^http:\/\/127\.0\.0\.1:\d+\/[0-9a-f]{32}\/$/);
  assert.deepEqual(await app.call('app_ready'), { ok: null });
  assert.deepEqual(await app.call('no_such_command'), { error: 'command no_such_command not found' });
  // A missing or ill-typed argument is refused with a plain text before the command runs.
  assert.deepEqual(await app.call('diag_report', {}), {
    error: 'invalid args `code` for command `diag_report`: command diag_report missing required key code',
  });
  assert.deepEqual(await app.call('diag_report', { code: 5 }), {
    error: 'invalid args `code` for command `diag_report`: invalid type: integer `5`, expected a string',
  });

  // Without the key nothing is answered.
  const origin = new URL(app.ready.ipc).origin;
  const refused = await fetch(`${origin}/not-the-key/ipc/app_ready`, { method: 'POST', body: '{}' });
  assert.equal(refused.status, 403);
  // Nor with the key under another host name (a page elsewhere that rebinds a name to loopback).
  const { request } = await import('node:http');
  const status = await new Promise((resolve, reject) => {
    const req = request(app.ready.ipc + '/app_ready', { method: 'POST', headers: { Host: 'evil.example:80' } },
      (res) => { res.resume(); resolve(res.statusCode); });
    req.on('error', reject);
    req.end('{}');
  });
  assert.equal(status, 403);

  const browser = await launchBrowser();
  t.after(() => browser.close());
  const page = await browser.newPage();
  await page.goto(app.ready.page);
  assert.equal(await page.evaluate(() => window.__QUILLMARK__.windowLabel), 'main');
  assert.equal(await page.evaluate(() => window.__QUILLMARK__.invoke('plugin:app|version')), '2.1.3');
});
