// The duplicates tab in Chromium against the headless program: a real scan of PNGs made with
// ffmpeg in "shots/raw" (one frame saved again, shifted by a pixel, scaled, beside distinct
// frames) gives the expected group; a scan of many large images shows progress and stops;
// "Delete others" removes exactly the files and records not kept; screenshots in both languages.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync, existsSync, linkSync, mkdirSync, readdirSync, rmSync } from 'node:fs';
import path from 'node:path';
import { launchBrowser, screenshotDir, startHeadless } from './harness.mjs';
import { ffmpeg, fileRecord, makeCase, ok, openCaseTab, shotRecord } from './shot_case.mjs';

let app;
let browser;
let library;
let raw;
let fileId;
const similar = ['frame@1.00.png', 'frame-again@1.00.png', 'frame-shifted@1.04.png', 'frame-scaled@1.08.png'];
const distinct = ['mandel@2.00.png', 'grid@3.00.png', 'rgb@4.00.png'];
const baseSource = 'smptehdbars=size=1280x720:rate=1';

function grab(source, out, filter = 'null') {
  ffmpeg(['-f', 'lavfi', '-i', source, '-frames:v', '1', '-vf', filter, path.join(raw, out)]);
}

before(async () => {
  app = await startHeadless();
  library = path.join(app.home.root, 'library');
  mkdirSync(library, { recursive: true });
  const made = await makeCase(app, [['v1', [fileRecord(0, 'frame.mp4')]]], { caseName: 'Dedup case' });
  fileId = made.videos.v1.files[0].id;
  raw = path.join(made.caseDir, 'Item1/shots/raw');
  mkdirSync(raw, { recursive: true });
  grab(baseSource, similar[0]);
  copyFileSync(path.join(raw, similar[0]), path.join(raw, similar[1]));
  grab(baseSource, similar[2], 'crop=iw-1:ih:1:0,pad=iw+1:ih:0:0');
  grab(baseSource, similar[3], 'scale=960:540');
  grab('mandelbrot=size=1280x720:rate=1', distinct[0]);
  grab('testsrc=size=1280x720:rate=1', distinct[1]);
  grab('rgbtestsrc=size=1280x720:rate=1', distinct[2]);
  for (const name of [...similar, ...distinct]) {
    ok(await app.call('shot_upsert', { shot: shotRecord(fileId, `Item1/shots/raw/${name}`) }));
  }
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await app?.close();
});

async function openDedup(locale = 'en-US') {
  const opened = await openCaseTab(browser, app, { library, caseName: 'Dedup case', tab: ['4. Duplicates', '4. 图片排重'], locale });
  await opened.page.locator('.dedup-tab').waitFor();
  return opened;
}

const groupNames = (page) => page.locator('.dedup-group').evaluateAll((groups) =>
  groups.map((g) => [...g.querySelectorAll('.dedup-name')].map((n) => n.textContent).sort()));

async function shotNames() {
  return ok(await app.call('shots_list', { project_id: 'p1' })).map((s) => s.name).sort();
}

test('a scan of many large images shows progress and stops; the next scan starts afresh', async () => {
  const big = path.join(raw, 'big-0000.png');
  ffmpeg(['-f', 'lavfi', '-i', 'testsrc2=size=1920x1080:rate=1', '-frames:v', '1', big]);
  // Links, not copies: the scan reads each name as a file of its own, and nothing is written 400 times.
  for (let k = 1; k < 400; k++) linkSync(big, path.join(raw, `big-${String(k).padStart(4, '0')}.png`));
  const { page, context, errors } = await openDedup();
  try {
    await page.getByRole('button', { name: /Start analysis/ }).click();
    await page.locator('.analyze-text', { hasText: /Analyzing… \d+ \/ 407/ }).waitFor();
    await page.getByRole('button', { name: 'Stop analysis' }).click();
    await page.locator('.notice', { hasText: 'Analysis cancelled' }).waitFor({ timeout: 60000 });
    assert.equal(await page.locator('.analyze-progress').count(), 0);
    for (const f of readdirSync(raw).filter((n) => n.startsWith('big-'))) rmSync(path.join(raw, f));
    await page.getByRole('button', { name: /Start analysis/ }).click();
    await page.getByText('Images compared: 7').waitFor({ timeout: 60000 });
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('groups the near-duplicates and "Delete others" removes exactly the files and records not kept', async () => {
  const { page, context } = await openDedup();
  try {
    await page.getByRole('button', { name: /Start analysis/ }).click();
    await page.getByText('Images compared: 7').waitFor({ timeout: 60000 });
    assert.deepEqual(await groupNames(page), [[...similar].sort()]);
    await page.getByText('Suspected groups: 1').waitFor();
    const kept = 'frame-shifted@1.04.png';
    await page.locator('.dedup-card', { hasText: kept }).locator('.mk.keep').click();
    await page.locator('.dedup-card', { hasText: 'frame-again@1.00.png' }).locator('.mk.discard').click();
    await page.getByRole('button', { name: /Delete others \(1 to keep\)/ }).click();
    await page.locator('.notice', { hasText: 'Duplicate records removed: 3' }).waitFor();
    const gone = similar.filter((n) => n !== kept);
    for (const name of gone) assert.ok(!existsSync(path.join(raw, name)), `${name} is deleted`);
    assert.deepEqual(readdirSync(raw).sort(), [kept, ...distinct].sort());
    assert.deepEqual(await shotNames(), [kept, ...distinct].sort());
    assert.deepEqual(await groupNames(page), [[kept]]);
  } finally {
    await context.close();
  }
});

test('screenshots of the groups in English and Chinese', async () => {
  grab(baseSource, 'frame@1.00.png');
  copyFileSync(path.join(raw, 'frame@1.00.png'), path.join(raw, 'frame-again@1.00.png'));
  for (const locale of ['en-US', 'zh-CN']) {
    const { page, context } = await openDedup(locale);
    try {
      await page.locator('.dedup-toolbar button.primary').click();
      await page.locator('.dedup-group').first().waitFor({ timeout: 60000 });
      await page.waitForFunction(() => [...document.querySelectorAll('.dedup-card img')].every((i) => i.complete && i.naturalWidth > 0));
      await page.screenshot({ path: path.join(screenshotDir(), `dedup-groups-${locale}.png`) });
    } finally {
      await context.close();
    }
  }
});
