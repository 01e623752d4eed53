import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startHeadless, launchBrowser } from './harness.mjs';

test('headless program answers on its command channel and serves the page', async (t) => {
  const app = await startHeadless();
  t.after(async () => { await app.stop(); app.home.cleanup(); });

  assert.match(app.ready.page, /^http:\/\/127\.0\.0\.1:\d+\/[0-9a-f]{32}\/$/);
  assert.deepEqual(await app.call('app_ready'), { ok: null });
  assert.match((await app.call('no_such_command')).error, /no_such_command/);

  // Without the key nothing is answered.
  const origin = new URL(app.ready.ipc).origin;
  const refused = await fetch(`${origin}/not-the-key/ipc/app_ready`, { method: 'POST', body: '{}' });
  assert.equal(refused.status, 403);

  const browser = await launchBrowser();
  t.after(() => browser.close());
  const page = await browser.newPage();
  await page.goto(app.ready.page);
  assert.equal(await page.evaluate(() => window.__QUILLMARK__.windowLabel), 'main');
  assert.equal(await page.evaluate(() => window.__QUILLMARK__.invoke('plugin:app|version')), '2.1.3');
});
