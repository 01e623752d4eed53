// Every screen at three window sizes in English and German, in a real browser against the
// headless program: the case list (and a search that finds nothing), each workspace tab of a
// case with two videos and ten shots, the Toolbox and its tools, Settings, Help and the viewer
// page. On each, every shown button, field and tab is reached by a click at its centre (the point
// hits the control or something inside it, once it is scrolled into view), the page never
// scrolls sideways, and no tab label or column header is cut. The document preview's page can be
// scrolled to from edge to edge at every zoom. Screenshots go to QM_SCREENSHOT_DIR (else the
// build's screenshot folder, "views").
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readdirSync, renameSync } from 'node:fs';
import path from 'node:path';
import { launchBrowser, readyPage, screenshotDir, startHeadless, waitFor, walkToolbox } from './harness.mjs';
import { ffmpeg, fileRecord, makeCase, ok, shotRecord } from './shot_case.mjs';

const sizes = [[1024, 700], [1280, 820], [1920, 1080]];
const locales = ['en-US', 'de-DE'];
const shots = process.env.QM_SCREENSHOT_DIR ?? path.join(screenshotDir(), 'views');

let app;
let browser;
let library;
const projectId = 'p1';
let firstShot;

before(async () => {
  app = await startHeadless();
  browser = await launchBrowser();
  library = path.join(app.home.root, 'library');
  const media = path.join(app.home.root, 'media');
  mkdirSync(media, { recursive: true });
  for (const [name, src] of [['alpha', 'testsrc2'], ['beta', 'smptebars']]) {
    ffmpeg(['-f', 'lavfi', '-i', `${src}=size=320x180:rate=5:duration=1`, '-pix_fmt', 'yuv420p', path.join(media, `${name}.mp4`)]);
  }
  const { caseDir, videos } = await makeCase(app, [
    // A long name, as evidence names are: the table must still fit its box.
    ['va', [fileRecord(0, 'alpha.mp4', { origin: path.join(media, 'alpha.mp4'), duration: 1 })], { name: 'Dashcam front, northbound on Harbor Road, 1 May 2024' }],
    ['vb', [fileRecord(0, 'beta.mp4', { origin: path.join(media, 'beta.mp4'), duration: 1 })], { name: 'Beta' }],
  ], { caseName: 'Okafor v. Lind' });
  const raw = path.join(caseDir, 'Item1/shots/raw');
  mkdirSync(raw, { recursive: true });
  for (const [name, vid] of [['alpha', 'va'], ['beta', 'vb']]) {
    const frames = path.join(media, `${name}-frames`);
    mkdirSync(frames, { recursive: true });
    ffmpeg(['-i', path.join(media, `${name}.mp4`), '-vf', 'fps=5', path.join(frames, 'f%03d.png')]);
    for (const [k, f] of readdirSync(frames).sort().slice(0, 5).entries()) {
      const secs = (k / 5).toFixed(2);
      const shotName = `${name}@${secs}.png`;
      renameSync(path.join(frames, f), path.join(raw, shotName));
      const stored = ok(await app.call('shot_upsert', {
        shot: shotRecord(videos[vid].files[0].id, `Item1/shots/raw/${shotName}`, { timeSecs: Number(secs), logicalTime: Number(secs) }),
      }));
      firstShot ??= stored.id;
    }
  }
  ok(await app.call('case_close'));
  mkdirSync(shots, { recursive: true });
});

after(async () => {
  await browser?.close();
  await app?.close();
});

/**
 * Runs in the page: what is wrong with the layout as it stands. Every shown button, field and
 * tab is scrolled into view and must be what a click at its centre hits (or hold it); the
 * document and the content area must not be wider than the window; a tab or column header (or
 * anything inside one) must not be wider than its box.
 */
function layoutFaults() {
  const faults = [];
  const shown = (el) => el.getClientRects().length > 0 && el.checkVisibility({ visibilityProperty: true, opacityProperty: false });
  const describe = (el) => {
    const cls = typeof el.className === 'string' && el.className ? `.${el.className.trim().split(/\s+/).join('.')}` : '';
    const text = (el.getAttribute('aria-label') || el.textContent || el.getAttribute('title') || el.getAttribute('placeholder') || el.value || '')
      .trim().replace(/\s+/g, ' ').slice(0, 40);
    return `${el.tagName.toLowerCase()}${cls} "${text}"`;
  };
  for (const box of [document.scrollingElement, document.querySelector('.content')]) {
    if (box && box.scrollWidth > box.clientWidth + 1) faults.push(`${describe(box)} scrolls sideways: ${box.scrollWidth} > ${box.clientWidth} px`);
  }
  const controls = document.querySelectorAll('button, input:not([type="hidden"]), select, textarea, [role="tab"], [role="button"], [role="checkbox"]');
  for (const el of controls) {
    // What assistive technology and the keyboard are told to skip is not a control the user has.
    if (!shown(el) || el.closest('[inert], [aria-hidden="true"]')) continue;
    // A box that clips without a scroll bar can still be scrolled by a script: a control that is
    // only reached that way is cut for the user.
    const clipping = [];
    for (let a = el.parentElement; a; a = a.parentElement) {
      const s = getComputedStyle(a);
      if ([s.overflowX, s.overflowY].includes('hidden')) clipping.push([a, a.scrollLeft, a.scrollTop]);
    }
    // 'nearest' moves no box the control already shows whole in.
    el.scrollIntoView({ block: 'nearest', inline: 'nearest', behavior: 'instant' });
    const moved = clipping.find(([a, left, top]) => a.scrollLeft !== left || a.scrollTop !== top);
    for (const [a, left, top] of clipping) a.scrollTo({ left, top, behavior: 'instant' });
    if (moved) {
      faults.push(`${describe(el)} lies outside the clipped box ${describe(moved[0])}`);
      continue;
    }
    const r = el.getBoundingClientRect();
    if (r.width < 1 || r.height < 1) continue;
    const x = r.left + r.width / 2;
    const y = r.top + r.height / 2;
    const hit = document.elementFromPoint(x, y);
    if (!hit || !(hit === el || el.contains(hit))) {
      faults.push(`${describe(el)} at ${Math.round(x)},${Math.round(y)} is covered by ${hit ? describe(hit) : 'nothing (outside the window)'}`);
    }
  }
  for (const head of document.querySelectorAll('[role="tab"], [role="columnheader"], th')) {
    if (!shown(head)) continue;
    for (const el of [head, ...head.querySelectorAll('*')]) {
      if (el.clientWidth > 0 && shown(el) && el.scrollWidth > el.clientWidth + 1) {
        faults.push(`${describe(head)} is cut: ${describe(el)} needs ${el.scrollWidth} px, has ${el.clientWidth}`);
        break;
      }
    }
  }
  return faults;
}

/** Waits until the page's text and layout stay the same across two looks. */
async function settled(page, what) {
  let last = '';
  await waitFor(async () => {
    const now = await page.evaluate(() => `${document.body.innerText}\n${document.body.scrollHeight}`);
    const same = now === last;
    last = now;
    return same;
  }, { interval: 100, what: `${what} to settle` });
}

/** Looks at one size and language, view after view; resolves with the faults found. */
async function walk(locale, [width, height]) {
  const faults = [];
  const { page, context, errors } = await readyPage(browser, app, {
    settings: { caseRoot: library, locale }, locale, contextOptions: { viewport: { width, height } },
  });
  const tag = `${locale} ${width}x${height}`;
  const check = async (where) => {
    await settled(page, `${where} (${tag})`);
    await page.screenshot({ path: path.join(shots, `${locale}-${width}-${where.replace(/[^a-z0-9]+/gi, '-')}.png`) });
    for (const f of await page.evaluate(layoutFaults)) faults.push(`${tag} ${where}: ${f}`);
  };
  const side = (i) => page.locator('.app-side-foot .app-side-row').nth(i);

  await page.locator('.cl-card').first().waitFor();
  await check('case list');
  await page.locator('.cl-search input').fill('no case is called this');
  await page.locator('.cl-no-match').waitFor();
  await check('case list no match');
  await page.locator('.cl-no-match .btn').click();
  await page.locator('.cl-card').first().waitFor();

  await page.locator('.cl-card').first().getByRole('button').first().click();
  const tabs = page.locator('.ws-tab');
  await tabs.first().waitFor();
  const ready = ['.ct-root', '.ev-root .ev-row', '.player-tab', '.dedup-tab', '.cls-view .cls-card', '.dt-root .dt-page'];
  for (let i = 0; i < ready.length; i++) {
    await tabs.nth(i).click();
    await waitFor(async () => (await tabs.nth(i).getAttribute('aria-selected')) === 'true', { what: `workspace tab ${i + 1}` });
    await page.locator(ready[i]).first().waitFor();
    await check(`workspace tab ${i + 1}`);
    if (ready[i] === '.ev-root .ev-row') {
      // An opened row shows its files, and what the columns that gave way held.
      await page.locator('.ev-row .ev-td.num').first().click();
      await page.locator('.ev-files .ev-file').first().waitFor();
      await check('material row open');
    }
    if (ready[i] === '.cls-view .cls-card') {
      await page.locator('.cls-card').first().click();
      await page.locator('.cls-detail .cls-detail-name').waitFor();
      await check('classify one selected');
      await page.locator('.cls-viewswitch button').nth(1).click();
      await page.locator('.idx-table .idx-row:not(.idx-head)').first().waitFor();
      await check('classify list');
      await page.locator('.cls-viewswitch button').nth(0).click();
    }
    if (ready[i] === '.dt-root .dt-page') {
      const zoomTo = (name) => page.locator('.dt-toolbar').getByRole('button', { name, exact: true }).click();
      for (const name of ['50%', '75%', '100%', '125%']) {
        await zoomTo(name);
        for (const f of await previewFaults(page)) faults.push(`${tag} document preview at ${name}: ${f}`);
      }
      await check('document at 125%');
      // Side by side: two pages in a row (the button after the zoom steps switches the view).
      const viewSwitch = page.locator('.dt-toolbar button').nth(7);
      await viewSwitch.click();
      await page.locator('.dt-canvas .dt-spread').first().waitFor();
      for (const f of await previewFaults(page)) faults.push(`${tag} document spreads at 125%: ${f}`);
      await check('document spreads at 125%');
      await viewSwitch.click();
      await page.locator('.dt-canvas .dt-spread').first().waitFor({ state: 'detached' });
      await zoomTo('100%');
      for (const insp of await page.locator('.dt-right [role="tab"]').all()) {
        await insp.click();
        await check(`document inspector ${await insp.textContent()}`);
      }
      // The rule mode: the quick export in place of the three panes.
      await page.locator('.dt-topbar [role="tab"]').nth(1).click();
      await page.locator('.quick-export').waitFor();
      await check('document rule mode');
      await page.locator('.dt-topbar [role="tab"]').nth(0).click();
      await page.locator('.dt-canvas').waitFor();
    }
  }

  await walkToolbox(page, check);
  await side(1).click();
  await page.locator('.se-root').waitFor();
  await check('settings');
  await side(2).click();
  await page.locator('.hc2-root').waitFor();
  await check('help');

  // The viewer window's page, on a shot of the open case.
  const viewer = await context.newPage();
  viewer.on('pageerror', (e) => errors.push(e.message));
  const url = new URL(app.ready.page);
  url.searchParams.set('view', 'viewer');
  await page.evaluate((target) => localStorage.setItem('nubix.viewer.target', JSON.stringify(target)), { projectId, shotId: firstShot });
  await viewer.goto(url.href);
  await viewer.locator('img.sv-image').waitFor();
  await viewer.waitForFunction(() => document.querySelector('img.sv-image')?.naturalWidth > 0);
  await settled(viewer, `the viewer (${tag})`);
  await viewer.screenshot({ path: path.join(shots, `${locale}-${width}-viewer.png`) });
  for (const f of await viewer.evaluate(layoutFaults)) faults.push(`${tag} viewer: ${f}`);

  assert.deepEqual(errors, [], tag);
  await context.close();
  return faults;
}

/**
 * The document preview at its zoom: the canvas scrolled to each end shows that end of the pages
 * (no page reaches past where the canvas can scroll, left, right, top or bottom).
 */
async function previewFaults(page) {
  await page.locator('.dt-canvas .dt-page').first().waitFor();
  return page.evaluate(() => {
    const canvas = document.querySelector('.dt-canvas');
    const at = (left, top) => {
      canvas.scrollTo({ left, top, behavior: 'instant' });
      const box = canvas.getBoundingClientRect();
      const inner = {
        left: box.left + canvas.clientLeft, right: box.left + canvas.clientLeft + canvas.clientWidth,
        top: box.top + canvas.clientTop, bottom: box.top + canvas.clientTop + canvas.clientHeight,
      };
      const pages = [...canvas.querySelectorAll('.dt-page')].map((p) => p.getBoundingClientRect());
      const near = pages.filter((r) => r.bottom > inner.top && r.top < inner.bottom);
      return { inner, pages, near };
    };
    const out = {
      left: (v) => Math.max(0, ...v.near.map((r) => v.inner.left - r.left)),
      right: (v) => Math.max(0, ...v.near.map((r) => r.right - v.inner.right)),
      top: (v) => Math.max(0, v.inner.top - v.pages[0].top),
      bottom: (v) => Math.max(0, v.pages[v.pages.length - 1].bottom - v.inner.bottom),
    };
    const ends = {
      left: at(0, 0),
      top: at(0, 0),
      right: at(canvas.scrollWidth, 0),
      bottom: at(0, canvas.scrollHeight),
    };
    canvas.scrollTo({ left: 0, top: 0, behavior: 'instant' });
    const faults = [];
    for (const [edge, view] of Object.entries(ends)) {
      const lost = out[edge](view);
      if (lost > 1) faults.push(`a page's ${edge} edge stays ${Math.round(lost)} px out of reach`);
    }
    return faults;
  });
}

for (const locale of locales) {
  for (const size of sizes) {
    test(`every screen fits and every control can be clicked in ${locale} at ${size.join('x')}`, async () => {
      const faults = await walk(locale, size);
      console.log(`view screenshots: ${shots}`);
      assert.deepEqual(faults, []);
    });
  }
}
