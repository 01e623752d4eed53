// The page's boot in a real browser against the headless program: it starts, tells the backend
// it is up, reports errors caught before its main module ran, and replaces a view that fails to
// render with the crash panel.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, startHeadless, waitFor } from './harness.mjs';

let app;
let browser;

before(async () => {
  app = await startHeadless();
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await app?.close();
});

/** Opens a fresh page that records every command it sends: [{cmd, args}]. */
async function openPage() {
  const page = await browser.newPage();
  const sent = [];
  page.on('request', (req) => {
    const m = req.url().match(/\/ipc\/([^/?]+)$/);
    if (m) sent.push({ cmd: decodeURIComponent(m[1]), args: JSON.parse(req.postData() || '{}') });
  });
  return { page, sent };
}

test('the page boots, sends app_ready and reports no early errors', async (t) => {
  const { page, sent } = await openPage();
  t.after(() => page.close());
  await page.goto(app.ready.page);
  await waitFor(() => sent.find((c) => c.cmd === 'app_ready'), { what: 'app_ready' });
  await page.getByText('Quillmark', { exact: true }).waitFor();
  assert.equal(await page.title(), 'Quillmark');
  assert.equal(await page.evaluate(() => window.__bootErrors.length), 0);
  assert.equal(sent.filter((c) => c.cmd === 'diag_report').length, 0);
});

test('errors thrown before the main module runs are reported as BOOT_JS_ERROR', async (t) => {
  const { page, sent } = await openPage();
  t.after(() => page.close());
  // Twelve failing scripts right after the catcher, before the deferred main module.
  await page.route(app.ready.page, async (route) => {
    const res = await route.fetch();
    const failing =
      Array.from({ length: 11 }, (_, i) => `<script>throw new Error('early ${i + 1}')</script>`).join('') +
      "<script>Promise.reject('early 12')</script>";
    const body = (await res.text()).replace('</body>', `${failing}</body>`);
    await route.fulfill({ response: res, body });
  });
  await page.goto(app.ready.page);
  const report = await waitFor(() => sent.find((c) => c.cmd === 'diag_report'), { what: 'the boot report' });
  assert.equal(report.args.code, 'BOOT_JS_ERROR');
  const parts = report.args.detail.split(' | ');
  assert.equal(parts.length, 5);
  parts.forEach((p, i) => assert.match(p, new RegExp(`early ${i + 1}$`)));
  assert.equal(await page.evaluate(() => window.__bootErrors.length), 10);
  assert.ok(sent.some((c) => c.cmd === 'app_ready'));
});

test('a view that throws while rendering is replaced by the crash panel and reported', async (t) => {
  const { page, sent } = await openPage();
  t.after(() => page.close());
  // The shell is loaded lazily; the test serves a module in its place whose view throws.
  await page.route(/\/assets\/AppShell-[^/]+\.js$/, (route) =>
    route.fulfill({
      contentType: 'text/javascript',
      body: "export default function AppShell() { throw new Error('view exploded in test'); }",
    }),
  );
  await page.goto(app.ready.page);
  await page.getByRole('heading', { name: 'Something went wrong' }).waitFor();
  assert.ok(await page.getByText('view exploded in test').isVisible());
  assert.ok(await page.getByRole('button', { name: 'Reload' }).isVisible());
  const report = await waitFor(() => sent.find((c) => c.cmd === 'diag_report' && c.args.code === 'UI_RENDER_ERROR'),
    { what: 'the render report' });
  assert.match(report.args.detail, /^view exploded in test \| /);
  assert.ok(report.args.detail.length <= 300);

  // The panel's button reloads the page; the real view then renders.
  await page.unroute(/\/assets\/AppShell-[^/]+\.js$/);
  await page.getByRole('button', { name: 'Reload' }).click();
  await page.getByText('Quillmark', { exact: true }).waitFor();
});
