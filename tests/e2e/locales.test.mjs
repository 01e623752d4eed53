// Every interface language in a real browser against the headless program: the case list and its
// dialogs, a case's workspace tabs, Settings, Help and its panels, the Toolbox, switched from the language
// choice of Settings without a restart. A language fails on English that its table translates,
// on a text key showing in place of a text, and on a button, tab or label whose text is wider
// than its box. Screenshots of the case list and Settings in three languages go to
// QM_SCREENSHOT_DIR (else the build's screenshot folder).
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { launchBrowser, readyPage, repoRoot, screenshotDir, startHeadless, waitFor, walkToolbox } from './harness.mjs';
import { makeCase, ok } from './shot_case.mjs';

const localesDir = path.join(repoRoot, 'web/src/i18n/locales');
const table = (id) => JSON.parse(readFileSync(path.join(localesDir, `${id}.json`), 'utf8'));
const en = table('en');
const names = new Set(JSON.parse(readFileSync(path.join(repoRoot, 'web/src/i18n/untranslated_names.json'), 'utf8')));
const uiLocales = ['en-US', 'en-GB', 'en-IN', 'de-DE', 'fr-FR', 'es-419', 'it-IT', 'nl-NL',
  'pt-BR', 'zh-CN', 'zh-Hant', 'ja-JP', 'ko-KR', 'ru-RU', 'id-ID', 'vi-VN'];
const screenshotLocales = new Set(['de-DE', 'ja-JP', 'ru-RU']);
const shots = process.env.QM_SCREENSHOT_DIR ?? path.join(screenshotDir(), 'locales');

const escape = (s) => s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
const hasWords = (s) => /\p{L}/u.test(s.replace(/\{[^{}]*\}/g, ''));

/**
 * What must not show in a locale: the English texts its table (or, for traditional Chinese, the
 * simplified table behind it) translates otherwise, as exact texts or, for texts with
 * placeholders, as patterns; an English text that is also one of the locale's own texts is fine.
 */
function englishOf(locale) {
  if (locale.startsWith('en-')) return { exact: new Set(), patterns: [] };
  const own = table(locale);
  const behind = locale === 'zh-Hant' ? table('zh-CN') : {};
  const theirs = new Set([...Object.values(own), ...Object.values(behind)]);
  const exact = new Set();
  const patterns = [];
  for (const [key, text] of Object.entries(en)) {
    const translated = own[key] ?? behind[key];
    if (translated === undefined || translated === text || names.has(text) || theirs.has(text) || !hasWords(text)) continue;
    if (!text.includes('{')) exact.add(text.trim());
    else if (!text.includes('plural,') && (text.replace(/\{[^{}]*\}/g, ' ').match(/\p{L}{2,}/gu) ?? []).length >= 2) {
      patterns.push({ key, re: new RegExp(`^${text.trim().split(/\{[A-Za-z0-9_]+\}/).map(escape).join('.+?')}$`) });
    }
  }
  return { exact, patterns };
}

/** The texts of the page's visible elements, and the buttons, tabs and labels whose text overflows. */
function readPage() {
  const seen = [];
  const overflows = [];
  const shown = (el) => el.checkVisibility?.({ visibilityProperty: true, opacityProperty: false }) ?? el.getClientRects().length > 0;
  for (const el of document.body.querySelectorAll('*')) {
    // The document's own pages and block summaries are in the document language, a setting of its own.
    if (el.closest('svg, script, style, option, .dt-page, .dt-sum') || !shown(el)) continue;
    for (const n of el.childNodes) {
      if (n.nodeType === Node.TEXT_NODE && n.textContent.trim()) seen.push(n.textContent.trim());
    }
    const boxed = el.matches('button, [role="tab"], label, .btn, .label, [class*="-label"], [class*="-tab"], [class*="chip"], [class*="badge"]');
    if (boxed && el.clientWidth > 0 && el.scrollWidth > el.clientWidth + 1 && el.textContent.trim()) {
      overflows.push({ text: el.textContent.trim(), cls: String(el.className), scroll: el.scrollWidth, client: el.clientWidth });
    }
  }
  for (const el of document.querySelectorAll('input[placeholder], textarea[placeholder]')) {
    if (shown(el) && el.placeholder.trim()) seen.push(el.placeholder.trim());
  }
  return { seen, overflows };
}

let app;
let browser;
let library;

before(async () => {
  app = await startHeadless();
  browser = await launchBrowser();
  const { caseDir } = await makeCase(app, [], { caseName: 'Okafor v. Lind' });
  ok(await app.call('case_close'));
  library = path.dirname(caseDir);
  mkdirSync(shots, { recursive: true });
});

after(async () => {
  await browser?.close();
  await app?.close();
});

test('every interface language: no English it translates, no keys, no text wider than its box', async () => {
  const { page, context, errors } = await readyPage(browser, app, { settings: { caseRoot: library, locale: 'en-US' } });
  const faults = [];
  let locale = 'en-US';
  let english = englishOf(locale);
  const keys = new Set(Object.keys(en));

  /** Waits until the page's text stays the same across two looks, then checks it. */
  const check = async (where) => {
    let last = '';
    const state = await waitFor(async () => {
      const now = await page.evaluate(readPage);
      const text = now.seen.join('\n');
      const settled = text === last;
      last = text;
      return settled && now;
    }, { interval: 50, what: `${where} in ${locale} to settle` });
    const found = new Set();
    for (const text of state.seen) {
      if (keys.has(text)) found.add(`${locale} ${where}: key shown: ${text}`);
      else if (english.exact.has(text)) found.add(`${locale} ${where}: English: ${text}`);
      else {
        const p = english.patterns.find(({ re }) => re.test(text));
        if (p) found.add(`${locale} ${where}: English (${p.key}): ${text}`);
      }
    }
    for (const o of state.overflows) found.add(`${locale} ${where}: overflow ${o.scroll}>${o.client} px in .${o.cls.split(' ').join('.')}: ${o.text}`);
    faults.push(...found);
  };

  const side = (i) => page.locator('.app-side-foot .app-side-row').nth(i);
  const openSettings = async () => {
    await side(1).click();
    await page.locator('.se-root').waitFor();
  };
  /** Opens a dialog with `button`, checks it, and closes it with Escape. */
  const dialog = async (button, where) => {
    await button.click();
    const box = page.locator('[role="dialog"], [role="alertdialog"]').last();
    await box.waitFor();
    await check(where);
    await page.keyboard.press('Escape');
    await box.waitFor({ state: 'detached' });
  };

  try {
  for (locale of uiLocales) {
    await openSettings();
    await page.locator('.se-root select').first().selectOption(locale);
    await waitFor(() => page.evaluate((l) => document.documentElement.lang === l, locale), { what: `the switch to ${locale}` });
    english = englishOf(locale);
    await check('settings');
    if (screenshotLocales.has(locale)) await page.screenshot({ path: path.join(shots, `settings-${locale}.png`) });

    await side(2).click();
    await page.locator('.hc2-root').waitFor();
    await check('help');
    // The usage guide, contact and version panels, and the agreements.
    const cards = page.locator('.hc2-quick-card');
    await dialog(cards.first(), 'usage guide');
    await dialog(cards.nth(-2), 'contact panel');
    await dialog(cards.last(), 'version panel');
    await dialog(page.locator('.hc2-foot .btn-link').first(), 'agreements');

    await walkToolbox(page, check);

    await page.locator('.app-side-list .app-side-item').first().click();
    await page.locator('.cl-card, .cl-current').first().waitFor();
    await check('case list');
    if (screenshotLocales.has(locale)) await page.screenshot({ path: path.join(shots, `cases-${locale}.png`) });
    await dialog(page.locator('.cl-toolbar .btn').nth(0), 'new case dialog');
    await dialog(page.locator('.cl-toolbar .btn').nth(1), 'import dialog');
    await dialog(page.locator('.cl-delete').first(), 'delete dialog');

    await page.locator('.cl-card .btn-tint, .cl-current .btn.primary').first().click();
    await page.locator('.ws-tab').first().waitFor();
    const tabs = await page.locator('.ws-tab').count();
    for (let i = 0; i < tabs; i++) {
      const tab = page.locator('.ws-tab').nth(i);
      await tab.click();
      await waitFor(async () => (await tab.getAttribute('aria-selected')) === 'true', { what: `workspace tab ${i + 1}` });
      await check(`workspace tab ${i + 1}`);
    }
  }
  } catch (e) {
    await page.screenshot({ path: path.join(shots, 'failure.png') });
    throw new Error(`${e.message}\n(in ${locale}; the page at ${path.join(shots, 'failure.png')}; faults so far:\n${faults.join('\n')})`);
  }
  console.log(`locale screenshots: ${shots}`);
  assert.deepEqual(errors, []);
  await context.close();
  assert.deepEqual(faults, []);
});
