// The maker's server as the page meets it: a local https server with a throwaway certificate
// made by openssl stands in for it. The page learns its base from the program's setting, reads
// the software configuration (update badge, about panel, contact details) and uploads a
// diagnostics report only with consent. A download link that is not https is never offered.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { createServer } from 'node:https';
import path from 'node:path';
import { isolatedHome, launchBrowser, readyPage, startHeadless, waitFor } from './harness.mjs';

let server;
let base;
let app;
let browser;
let certHome;
const reports = [];
const config = {
  version: { latest_version: '9.2.0', download_url: 'https://downloads.maker.test/quillmark-9.2.0.deb', release_notes: 'Faster exports.' },
  contact: { email: 'help@maker.test', website: 'https://maker.test' },
};

before(async () => {
  certHome = isolatedHome();
  const key = path.join(certHome.tmp, 'key.pem');
  const cert = path.join(certHome.tmp, 'cert.pem');
  execFileSync('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', key, '-out', cert,
    '-days', '1', '-subj', '/CN=127.0.0.1', '-addext', 'subjectAltName=IP:127.0.0.1'], { stdio: 'ignore' });
  server = createServer({ key: readFileSync(key), cert: readFileSync(cert) }, (req, res) => {
    const cors = { 'access-control-allow-origin': '*', 'access-control-allow-headers': 'content-type, accept' };
    if (req.method === 'OPTIONS') {
      res.writeHead(204, cors).end();
    } else if (req.method === 'GET' && req.url === '/v1/software/config') {
      res.writeHead(200, { ...cors, 'content-type': 'application/json' }).end(JSON.stringify(config));
    } else if (req.method === 'POST' && req.url === '/v1/diagnostics/report') {
      let body = '';
      req.on('data', (d) => { body += d; });
      req.on('end', () => {
        reports.push({ type: req.headers['content-type'], body: JSON.parse(body) });
        res.writeHead(204, cors).end();
      });
    } else {
      res.writeHead(404, cors).end();
    }
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  base = `https://127.0.0.1:${server.address().port}/v1/`;
  app = await startHeadless({ env: { QUILLMARK_SERVER_BASE: base } });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await app?.close();
  server?.close();
  await certHome?.cleanup();
});

/** A page of the program that trusts the test's certificate, past the first-run layers. */
const openPage = (options = {}) => readyPage(browser, app, { ...options, contextOptions: { ignoreHTTPSErrors: true } });

test('the program answers the configured base without its trailing slash', async () => {
  assert.deepEqual(await app.call('diag_server_base'), { ok: base.replace(/\/$/, '') });
});

test('a newer release shows on Help and in the about panel; contact details come from the server', async () => {
  const { page, context } = await openPage();
  const badge = page.locator('.app-side-row .nav-new-badge');
  await badge.waitFor();
  assert.equal(await badge.getAttribute('title'), 'Version 9.2.0 is available');
  await page.evaluate(() => window.dispatchEvent(new Event('nubix:help-version')));
  const about = page.locator('.help-about');
  await about.locator('.help-about-update b', { hasText: '9.2.0' }).waitFor();
  assert.match(await about.textContent(), /Faster exports\./);
  assert.equal(await about.getByRole('button', { name: 'Download update' }).count(), 1);
  await page.getByRole('dialog', { name: 'About Quillmark' }).getByRole('button', { name: 'Close' }).click();
  await page.evaluate(() => window.dispatchEvent(new Event('nubix:help-contact')));
  await page.locator('.help-contact', { hasText: 'help@maker.test' }).waitFor();
  assert.match(await page.locator('.help-contact').textContent(), /maker\.test/);
  await context.close();
});

test('a download link that is not https is not offered', async () => {
  config.version.download_url = 'http://downloads.maker.test/quillmark-9.2.0.deb';
  const { page, context } = await openPage();
  await page.locator('.nav-new-badge').waitFor();
  await page.evaluate(() => window.dispatchEvent(new Event('nubix:help-version')));
  await page.locator('.help-about-update b', { hasText: '9.2.0' }).waitFor();
  assert.equal(await page.getByRole('button', { name: 'Download update' }).count(), 0);
  await context.close();
});

test('a report is uploaded with consent only', async () => {
  // An error caught before the main module ran: the boot reports it. (The page itself must come
  // from the program, not from the test, for the browser to let it reach a loopback server.)
  // The page asks for the consent once it has written the report's line.
  const failingPage = async (trouble) => {
    let asked;
    const opened = await openPage({
      init: `if (!window.__bootErrors) window.__bootErrors = ['Error: ${trouble}'];`,
      onPage: (p) => { asked = p.waitForResponse((r) => r.url().endsWith('/diag_consent_get')); },
    });
    return { ...opened, asked };
  };
  await app.call('diag_consent_set', { consented: false });
  const refused = await failingPage('trouble without consent');
  await refused.asked;
  // With consent the next report arrives; a report of the first page would have come first.
  await app.call('diag_consent_set', { consented: true });
  const allowed = await failingPage('trouble with consent');
  await waitFor(() => reports.some((r) => /trouble with consent/.test(r.body.detail)), { what: 'the report' });
  await Promise.all([refused.context.close(), allowed.context.close()]);
  assert.equal(reports.length, 1, JSON.stringify(reports));
  assert.equal(reports[0].type, 'application/json');
  assert.equal(reports[0].body.code, 'BOOT_JS_ERROR');
  assert.match(reports[0].body.detail, /trouble with consent/);
  assert.equal(reports[0].body.app_version, '2.1.3');
});
