// The app shell in a real browser against the headless program: the first-launch gate and the
// setup wizard, the modules, the navigation guard, zoom and presentation mode across a reload,
// every Settings section, the usage guide, and screenshots in English and Chinese.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync } from 'node:fs';
import path from 'node:path';
import { launchBrowser, openPage, readyPage, screenshotDir, startHeadless, waitFor } from './harness.mjs';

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

const settingsOf = (page) => page.evaluate(() => JSON.parse(localStorage.getItem('nubix.settings') ?? '{}'));
const freshPage = (init) => openPage(browser, app, { init });
const ready = (settings = {}) => readyPage(browser, app, { settings });

/** Waits until a smooth scroll of the element has begun and come to rest. */
async function scrollSettled(page, selector) {
  await page.waitForFunction((sel) => new Promise((resolve) => {
    const el = document.querySelector(sel);
    const top = el.scrollTop;
    requestAnimationFrame(() => requestAnimationFrame(() => resolve(top > 0 && el.scrollTop === top)));
  }), selector);
}

const sideRow = (page, label) => page.locator('.app-side-row', { hasText: label });

test('first start: the gate, then the wizard, whose choices are saved', async () => {
  const { page, context, errors } = await freshPage();
  const gate = page.locator('.first-launch-gate');
  await gate.waitFor();
  const start = gate.getByRole('button', { name: 'Get started' });
  assert.equal(await start.isDisabled(), true, 'nothing starts before the agreements are accepted');
  await gate.getByRole('tab', { name: 'Privacy Policy' }).click();
  await gate.locator('.fl-body h3').first().waitFor();
  await gate.getByRole('checkbox', { name: /I have read and accept/ }).check();
  await start.click();
  await gate.waitFor({ state: 'detached' });
  assert.equal(await page.evaluate(() => localStorage.getItem('nubix.agreement.v4-en')), '1');
  assert.deepEqual(await app.call('diag_consent_get'), { ok: false }, 'the unticked consent is stored as false');

  const wizard = page.locator('.firstrun-card');
  await wizard.waitFor();
  const folder = wizard.locator('input[type="text"]');
  assert.match(await folder.inputValue(), /\/Documents\/Evidence-Library$/);
  // A Chinese interface suggests the Chinese-named library and re-labels the wizard at once.
  await wizard.locator('select').first().selectOption('zh-CN');
  await wizard.getByText('初次使用设置').waitFor();
  assert.match(await folder.inputValue(), /\/Documents\/Stillmaker-案件仓库$/);
  await wizard.locator('select').nth(1).selectOption('en-US');
  const library = path.join(app.home.home, 'Law', 'Library');
  mkdirSync(library, { recursive: true });
  await folder.fill(library);
  await wizard.locator('.firstrun-primary').click();
  await wizard.waitFor({ state: 'detached' });

  assert.deepEqual(await settingsOf(page), {
    lawFirm: '', lawyer: '', caseRoot: library, transcodePreset: 'auto', locale: 'zh-CN', docLocale: 'en-US', docLocaleTouched: true,
  });
  await page.locator('.titlebar-module', { hasText: '案件管理' }).waitFor();
  await page.reload();
  // The gate and the wizard would show with the first view of the library.
  await page.locator('.cl-root').waitFor();
  assert.equal(await page.locator('.first-launch-gate, .firstrun-card').count(), 0, 'shown once per machine');
  assert.deepEqual(errors, []);
  await context.close();
});

test('a folder that cannot be written gives way to the fallback in the home folder', async () => {
  const { page, context } = await freshPage(`localStorage.setItem('nubix.agreement.v4-en', '1');`);
  const wizard = page.locator('.firstrun-card');
  await wizard.waitFor();
  // The field takes its suggested folder when that arrives; typing before then could land beside it.
  const field = wizard.locator('input[type="text"]');
  await waitFor(async () => (await field.inputValue()) !== '', { what: 'the suggested library folder' });
  await field.fill('/proc/quillmark-no-such-place');
  // The fallback in the home folder is writable, so the wizard uses it and says so.
  await wizard.locator('.firstrun-primary').click();
  await wizard.waitFor({ state: 'detached' });
  const s = await settingsOf(page);
  assert.equal(s.caseRoot, path.join(app.home.home, 'Evidence-Library'));
  await context.close();
});

test('every module opens and the navigation guard holds while a job runs', async () => {
  // A case whose import copies two gigabytes: the copy holds the guard while it runs.
  const big = path.join(app.home.home, 'Outside', 'Big case');
  assert.ok('ok' in (await app.call('case_open', { path: big })));
  assert.ok('ok' in (await app.call('case_close')));
  mkdirSync(path.join(big, 'videos'));
  execFileSync('truncate', ['-s', '2G', path.join(big, 'videos', 'long_recording.mp4')]);
  const library = path.join(app.home.home, 'Guarded library');
  mkdirSync(library);

  const { page, context, errors } = await ready({ caseRoot: library });
  const title = page.locator('.titlebar-module');
  for (const [row, heading, marker] of [
    ['Toolbox', 'Toolbox', '.tb-root'],
    ['Settings', 'Settings', '.se-root'],
    ['Help', 'Help center', '.hc2-root'],
  ]) {
    await sideRow(page, row).click();
    await page.locator(marker).waitFor();
    assert.equal(await title.textContent(), heading);
  }
  await page.locator('.app-side-item', { hasText: 'Cases' }).click();
  await page.locator('.cl-empty-title').waitFor();
  assert.equal(await title.textContent(), 'Cases');

  const dialog = page.getByRole('alertdialog', { name: 'Background task in progress' });
  const importCopy = async () => {
    await page.getByRole('button', { name: 'Import case' }).click();
    await app.call('__test_queue_dialog', { answer: big });
    await page.getByRole('dialog', { name: 'Import a case' }).getByRole('button', { name: /Copy into the library/ }).click();
  };
  // Staying keeps the import on screen; its notice comes when the copy is done.
  await importCopy();
  await sideRow(page, 'Settings').click();
  await dialog.getByRole('button', { name: 'Stay' }).click();
  await dialog.waitFor({ state: 'detached' });
  assert.equal(await title.textContent(), 'Cases');
  await page.locator('.cl-notice', { hasText: 'Imported “Big case”' }).waitFor({ timeout: 120_000 });
  // Leaving anyway goes while the archive of that case is still being copied.
  await page.locator('.cl-card', { hasText: 'Big case' }).getByRole('button', { name: 'Archive' }).click();
  await app.call('__test_queue_dialog', { answer: path.join(app.home.home, 'Outside') });
  await page.getByRole('alertdialog', { name: 'Archive case' }).getByRole('button', { name: 'No, archive case files only' }).click();
  await sideRow(page, 'Settings').click();
  await dialog.getByRole('button', { name: 'Leave anyway' }).click();
  await page.locator('.se-root').waitFor();
  assert.equal(await title.textContent(), 'Settings');
  // Once the archive is done the guard is given back: navigation needs no confirmation.
  const copied = path.join(app.home.home, 'Outside', 'Big case(1)', 'videos', 'long_recording.mp4');
  await waitFor(() => existsSync(copied), { timeout: 120_000, interval: 200, what: 'the archived copy' });
  for (let tries = 0; ; tries++) {
    await sideRow(page, 'Help').click();
    if (await page.locator('.hc2-root').waitFor({ timeout: 1000 }).then(() => true, () => false)) break;
    assert.ok(tries < 20, 'the guard stays held after the archive ended');
    await dialog.getByRole('button', { name: 'Stay' }).click();
  }
  assert.deepEqual(errors, []);
  await context.close();
});

test('the case views keep what they hold when their code came after the library was ready', async () => {
  const library = path.join(app.home.home, 'Late library');
  mkdirSync(library);
  // The page's start asks for the case module's code beside the shell's and draws the shell once
  // both have come; here its fetches fail until the shell is drawn without it. The code is then
  // held back until the shell, with the library ready, waits for it at the lazy boundary.
  const { page, context, errors } = await readyPage(browser, app, {
    settings: { caseRoot: library },
    onPage: (p) => p.route(/\/CaseManageView-[^/]*\.js$/, async (route) => {
      if ((await p.locator('.content').count()) === 0) return route.abort();
      await p.locator('.content .view-loading', { hasText: 'Loading…' }).waitFor();
      await route.continue();
    }),
  });
  await page.locator('.cl-empty-title').waitFor();
  await page.locator('.cl-toolbar').getByRole('button', { name: 'New case' }).click();
  const prompt = page.getByRole('dialog', { name: 'New case' });
  await prompt.locator('input').fill('Still here');
  // The shell draws again (the side bar folds); the dialog and its text are still there after it.
  await page.evaluate(() => document.querySelector('.side-fold').click());
  await page.locator('.app.side-collapsed').waitFor();
  assert.equal(await prompt.count(), 1, 'the dialog is still open');
  assert.equal(await prompt.locator('input').inputValue(), 'Still here');
  assert.deepEqual(errors, []);
  await context.close();
});

test('the case list of a start is listed once and comes without a loading step of its own', async () => {
  // A loading step inside the shell holds what comes after it back: the view it waited for is
  // shown no sooner than a set time after the step was.
  const library = path.join(app.home.home, 'Quick library');
  mkdirSync(library);
  const scans = [];
  const { page, context, errors } = await readyPage(browser, app, {
    settings: { caseRoot: library },
    init: `new MutationObserver(() => {
      if (document.querySelector('.content .view-loading')?.textContent === 'Loading…') window.__viewLoadingSeen = true;
    }).observe(document, { childList: true, subtree: true, characterData: true });`,
    onPage: (p) => p.on('request', (r) => {
      if (r.url().includes('/ipc/case_scan')) scans.push(r.postDataJSON());
    }),
  });
  await page.locator('.cl-empty-title').waitFor();
  assert.equal(await page.evaluate(() => window.__viewLoadingSeen ?? false), false);
  // The page's first script lists the chosen folder; its main code takes that listing.
  assert.deepEqual(scans, [{ root: library }]);
  assert.deepEqual(errors, []);
  await context.close();
});

test('zoom and presentation mode persist across a reload', async () => {
  const { page, context } = await ready();
  await page.locator('.zoom-ctl select').selectOption('0.9');
  await page.getByRole('button', { name: 'Presentation' }).click();
  await page.locator('.app.demo .demo-badge').waitFor();
  await page.reload();
  await page.locator('.app.demo').waitFor();
  assert.equal(await page.locator('.zoom-ctl select').inputValue(), '0.9');
  assert.equal(await page.evaluate(() => document.documentElement.style.getPropertyValue('--ui-zoom')), '0.9');
  assert.equal((await settingsOf(page)).uiZoom, 0.9);
  assert.equal(await page.locator('.demo-btn').textContent(), 'Exit presentation');
  await page.locator('.demo-btn').click();
  await page.locator('.app:not(.demo)').waitFor();
  await context.close();
});

test('every Settings section saves its values and shows them after a reload', async () => {
  const { page, context } = await ready({ lawFirm: 'Kept & Co' });
  await sideRow(page, 'Settings').click();
  const main = page.locator('.se-main');
  await main.waitFor();
  const row = (label) => main.locator('.se-row').filter({ has: page.locator('.se-label', { hasText: label }) });

  // Language and documents.
  await row('Document format').locator('select').selectOption('custom');
  await row('Default paper').waitFor();
  await row('Default paper').locator('select').selectOption('Legal');
  await row('Body font').first().locator('select').selectOption('sans');
  await row('Body font size').locator('select').selectOption('12');
  await row('Number format').locator('select').selectOption('indian');
  await row('File size unit').locator('select').selectOption('binary');
  await row('Date format').locator('select').selectOption('DD.MM.YYYY');
  const counsel = main.locator('#se-term-counselLabel');
  await counsel.fill('Barrister');
  await main.locator('.se-toast, .se-term').first().waitFor();
  // A change made elsewhere while the view is open is kept by its next write.
  await page.locator('.zoom-ctl select').selectOption('1.1');
  // Defaults.
  await row('Default lawyer').locator('input').fill('Zhang');
  // Storage: a folder chosen in the native dialog.
  const library = path.join(app.home.home, 'Chosen Library');
  mkdirSync(library, { recursive: true });
  await app.call('__test_queue_dialog', { answer: `${library}/` });
  await row('Case library folder').getByRole('button', { name: 'Choose folder…' }).click();
  await row('Case library folder').locator('.se-message.ok').waitFor();
  // Performance and privacy.
  await row('Transcoding resource usage').locator('select').selectOption('high');
  await row('Allow sending diagnostics').getByRole('switch').click();
  await page.locator('.se-toast').waitFor();

  const saved = await settingsOf(page);
  assert.deepEqual(
    { ...saved },
    {
      lawFirm: 'Kept & Co',
      lawyer: 'Zhang',
      caseRoot: library,
      transcodePreset: 'high',
      locale: 'system',
      docLocale: 'ui',
      docLocaleTouched: false,
      docProfile: 'custom',
      customPaper: 'Legal',
      fontFamilyOverride: 'sans',
      fontSizeOverride: 12,
      numberStyleOverride: 'indian',
      sizeUnitOverride: 'binary',
      dateFormatOverride: 'DD.MM.YYYY',
      termOverridesByProfile: { custom: { counselLabel: 'Barrister' } },
      uiZoom: 1.1,
    },
  );
  assert.deepEqual(await app.call('diag_consent_get'), { ok: true });

  await page.reload();
  await sideRow(page, 'Settings').click();
  await main.waitFor();
  assert.equal(await row('Document format').locator('select').inputValue(), 'custom');
  assert.equal(await row('Default paper').locator('select').inputValue(), 'Legal');
  assert.equal(await row('Body font size').locator('select').inputValue(), '12');
  assert.equal(await row('Date format').locator('select').inputValue(), 'DD.MM.YYYY');
  assert.equal(await main.locator('#se-term-counselLabel').inputValue(), 'Barrister');
  assert.equal(await row('Default law firm').locator('input').inputValue(), 'Kept & Co');
  assert.equal(await row('Default lawyer').locator('input').inputValue(), 'Zhang');
  assert.equal(await row('Case library folder').locator('.se-folder').textContent(), library);
  assert.equal(await row('Availability').locator('.se-status').textContent(), 'Read & write');
  assert.equal(await row('Transcoding resource usage').locator('select').inputValue(), 'high');
  assert.equal(await row('Allow sending diagnostics').getByRole('switch').getAttribute('aria-checked'), 'true');

  // "Follow" removes a field; resetting the term editor removes the profile's overrides.
  await row('Date format').locator('select').selectOption('follow');
  await main.getByRole('button', { name: 'Reset all' }).click();
  await row('Case library folder').getByRole('button', { name: 'Restore default' }).click();
  await row('Case library folder').locator('.se-message.ok', { hasText: 'Default folder restored.' }).waitFor();
  const after = await settingsOf(page);
  assert.equal('dateFormatOverride' in after, false);
  assert.equal('termOverridesByProfile' in after, false);
  assert.equal(after.caseRoot, '');

  // The interface language switches at once.
  await row('Interface language').locator('select').selectOption('zh-CN');
  await page.locator('.se-head h1', { hasText: '软件设置' }).waitFor();
  assert.equal((await settingsOf(page)).locale, 'zh-CN');
  await context.close();
});

test('the usage guide opens from Help; the agreements open from the foot', async () => {
  const { page, context } = await ready();
  await sideRow(page, 'Help').click();
  await page.locator('.hc2-quick-card', { hasText: 'User guide' }).click();
  const guide = page.getByRole('dialog', { name: 'Quick guide' });
  await guide.waitFor();
  assert.match(await guide.textContent(), /Migration/);
  await guide.getByRole('button', { name: 'Close' }).click();
  await guide.waitFor({ state: 'detached' });
  await page.locator('.hc2-foot').getByRole('button', { name: 'Privacy Policy' }).click();
  const panel = page.locator('.agreement-panel');
  await panel.getByRole('tab', { name: 'Privacy Policy', selected: true }).waitFor();
  await panel.getByRole('tab', { name: 'Licenses' }).click();
  assert.match(await panel.textContent(), /konva/);
  await panel.getByRole('button', { name: 'Close' }).click();
  // The search keeps only what matches; an unmatched section says so.
  await page.locator('.hc2-search').fill('thumbnails');
  await page.locator('#hc2-modules .hc2-empty').waitFor();
  assert.equal(await page.locator('#hc2-faq .hc2-item').count(), 1);
  await context.close();
});

test('screenshots of the shell, Settings and Help in English and Chinese', async () => {
  const dir = screenshotDir();
  for (const locale of ['en-US', 'zh-CN']) {
    const { page, context, errors } = await ready({ locale, lawFirm: locale === 'zh-CN' ? '星河律师事务所' : 'Harbor & Vale LLP' });
    await page.locator('.cl-root').waitFor();
    await page.screenshot({ path: path.join(dir, `shell-${locale}.png`) });
    await page.locator('.app-side-row').nth(1).click();
    await page.locator('.se-root').waitFor();
    await page.locator('.se-status.ok').waitFor();
    await page.screenshot({ path: path.join(dir, `settings-${locale}.png`) });
    await page.locator('.se-rail-btn').nth(2).click();
    await scrollSettled(page, '.se-main');
    await page.screenshot({ path: path.join(dir, `settings-storage-${locale}.png`) });
    await page.locator('.app-side-row').nth(2).click();
    await page.locator('.hc2-root').waitFor();
    await page.screenshot({ path: path.join(dir, `help-${locale}.png`) });
    await page.evaluate(() => window.dispatchEvent(new Event('nubix:help-version')));
    await page.locator('.help-about').waitFor();
    // No maker's server is configured here: the panel says so rather than checking.
    assert.equal(await page.locator('.help-about-muted').first().isVisible(), true);
    await page.screenshot({ path: path.join(dir, `about-${locale}.png`) });
    const text = await page.evaluate(() => document.body.innerText);
    assert.doesNotMatch(text, /\b(app|settings|help|demo|firstrun|setup)\.[a-z]+(\.[a-zA-Z]+)*\b/, 'no raw text keys');
    assert.deepEqual(errors, []);
    await context.close();
  }
});
