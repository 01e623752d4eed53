// The Toolbox in headless Chromium against `quillmark --headless`, every native dialog answered
// from the test's queue: merge (with Cancel removing its scratch file), re-flow (its own input
// refused as output), compress, extract and images to document; every document written is
// converted by LibreOffice and its pages counted by pdfinfo; the histories read back after a
// restart; the remembered folder is proposed next. Screenshots in en-US and zh-CN.
// Not yet run against a built program: it joins `make test` as toolbox.test.mjs once it has passed.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, readFileSync, statSync } from 'node:fs';
import path from 'node:path';
import { isolatedHome, launchBrowser, officePdfPages, readyPage, repoRoot, screenshotDir, startHeadless, waitFor } from './harness.mjs';

const fixtures = path.join(repoRoot, 'build-test/fixtures/office');
const CTRL_NAME = 'd\u0001ctrl.png';

function ff(args) {
  execFileSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-nostdin', '-y', ...args], { timeout: 60000 });
}

/** A folder of four images: a PNG, a JPEG, a transparent PNG and a name holding a control character. */
function makeImages(dir) {
  mkdirSync(dir, { recursive: true });
  ff(['-f', 'lavfi', '-i', 'testsrc=size=320x240', '-frames:v', '1', path.join(dir, 'a.png')]);
  ff(['-f', 'lavfi', '-i', 'testsrc2=size=640x360', '-frames:v', '1', path.join(dir, 'b.jpg')]);
  ff(['-f', 'lavfi', '-i', 'color=c=red@0.0:size=200x150,format=rgba', '-frames:v', '1', path.join(dir, 'c-clear.png')]);
  ff(['-f', 'lavfi', '-i', 'color=c=0x3060c0:size=120x90', '-frames:v', '1', path.join(dir, CTRL_NAME)]);
}

/** The page past the first-run layers, with the dialog requests it sends recorded. */
async function toolboxPage(browser, app, locale) {
  const opened = await readyPage(browser, app, { locale, settings: { locale } });
  const dialogs = [];
  opened.page.on('request', (r) => {
    const cmd = decodeURIComponent(r.url().split('/ipc/')[1] ?? '');
    if (cmd.startsWith('plugin:dialog|')) dialogs.push({ cmd: cmd.slice('plugin:dialog|'.length), args: JSON.parse(r.postData() ?? '{}') });
  });
  await opened.page.locator('.app-side-foot .app-side-row').first().click();
  await opened.page.locator('.tb-cards').waitFor();
  return { ...opened, dialogs };
}

const card = (page, i) => page.locator('.tb-tool-card').nth(i);
const TOOL = { reorder: 0, merge: 1, compress: 2, images: 3, extract: 4 };

/** Runs every tool once, writing into `out`; returns the paths written. */
async function runTools({ page, dialogs, app, shots, locale, docs, images, out, checks }) {
  const queue = (answer) => app.call('__test_queue_dialog', { answer });
  const start = () => page.locator('.tb-bar .btn.primary').click();
  const result = page.locator('.tb-result-line');
  const home = async () => {
    await page.locator('.tb-back').click();
    await page.locator('.tb-cards').waitFor();
  };
  const shoot = (name) => page.screenshot({ path: path.join(shots, `toolbox-${name}-${locale}.png`), fullPage: true });
  await shoot('home');
  const written = {};

  // Merge: Cancel removes the scratch file; Save to moves it where the user chose.
  await card(page, TOOL.merge).click();
  await queue([docs.text, docs.grid]);
  await page.locator('.tb-card-actions .btn').click();
  await page.locator('.tb-row').nth(1).waitFor();
  await start();
  const modal = page.locator('.modal');
  await modal.waitFor();
  const scratchDir = path.join(app.home.tmp, `com.stillmaker.tool.v2-${process.getuid()}`);
  const scratch = () => (existsSync(scratchDir) ? readdirSync(scratchDir).filter((n) => n.startsWith('合并文档_')) : []);
  assert.equal(scratch().length, 1);
  await modal.locator('.dlg-btn').first().click();
  await modal.waitFor({ state: 'detached' });
  await waitFor(() => scratch().length === 0, { what: 'the scratch file to go' });
  await start();
  await modal.waitFor();
  written.merged = path.join(out, 'merged.docx');
  await queue(written.merged);
  await modal.locator('.dlg-btn.primary').click();
  await result.waitFor();
  assert.ok(existsSync(written.merged));
  assert.equal(scratch().length, 0);
  await page.locator('.tb-history').waitFor();
  await shoot('merge');
  await home();

  // Re-flow: the proposal is the folder remembered by the merge; the input itself is refused.
  await card(page, TOOL.reorder).click();
  await queue(docs.grid);
  await page.locator('.tb-card-actions .btn').click();
  await page.locator('.tb-row').waitFor();
  const before = readFileSync(docs.grid);
  await queue(docs.grid);
  await start();
  await page.locator('.tb-error').waitFor();
  if (checks) {
    assert.equal(await page.locator('.tb-error').textContent(), 'The output cannot be the input document itself; choose another name');
    const save = dialogs.filter((d) => d.cmd === 'save').at(-1);
    assert.match(save.args.defaultPath, new RegExp(`^${out}/office_grid_重建_\\d{8}_\\d{6}\\.docx$`));
  }
  assert.deepEqual(readFileSync(docs.grid), before);
  written.rebuilt = path.join(out, 'rebuilt.docx');
  await queue(written.rebuilt);
  await start();
  await result.waitFor();
  if (checks) assert.match(await result.textContent(), /^✓ Kept 16 cells · /);
  await shoot('reorder');
  await home();

  // Compress three documents into one folder.
  await card(page, TOOL.compress).click();
  await queue([docs.text, docs.grid, written.merged]);
  await page.locator('.tb-card-actions .btn').click();
  await page.locator('.tb-row').nth(2).waitFor();
  const small = path.join(out, 'small');
  mkdirSync(small, { recursive: true });
  await queue(`${small}/`);
  await start();
  await result.waitFor({ timeout: 120000 });
  written.compressed = readdirSync(small).sort().map((n) => path.join(small, n));
  assert.equal(written.compressed.length, 3);
  if (checks) assert.match(await result.textContent(), /^✓ Compressed 3 documents · /);
  await shoot('compress');
  await home();

  // Extract: pictures named by their cells' texts.
  await card(page, TOOL.extract).click();
  await queue(docs.grid);
  await page.locator('.tb-card-actions .btn').click();
  await page.locator('.tb-row').waitFor();
  await queue(out);
  await start();
  await result.waitFor();
  const target = readdirSync(out).find((n) => n.startsWith('office_grid-图片提取_'));
  const pictures = readdirSync(path.join(out, target)).sort();
  assert.ok(pictures.includes('Exhibit 1.png') && pictures.includes('Exhibit 18.png'), pictures.join());
  await shoot('extract');
  await home();

  // Images to document.
  await card(page, TOOL.images).click();
  await queue(images);
  await page.locator('.tb-card-actions .btn').click();
  await page.locator('.tb-sketch-img img').nth(3).waitFor();
  await start();
  await modal.waitFor({ timeout: 120000 });
  written.images = path.join(out, 'pictures.docx');
  await queue(written.images);
  await modal.locator('.dlg-btn.primary').click();
  await result.waitFor();
  if (checks) assert.equal(await result.textContent(), '✓ Created a 1-page document from 4 images');
  await shoot('images');
  await home();
  return written;
}

test('the Toolbox runs every tool, keeps its histories across a restart and proposes the last folder', { timeout: 600000 }, async (t) => {
  execFileSync('bash', [path.join(repoRoot, 'tests/fixtures/make_office_docx.sh'), fixtures], { stdio: 'inherit', timeout: 300000 });
  const home = isolatedHome();
  let browser = null;
  let app = null;
  t.after(async () => {
    await browser?.close();
    await app?.stop();
    await home.cleanup();
  });
  const work = path.join(home.root, 'work');
  const images = path.join(work, 'images');
  makeImages(images);
  const docs = { text: path.join(fixtures, 'office_text.docx'), grid: path.join(fixtures, 'office_grid.docx') };
  const shots = screenshotDir();
  browser = await launchBrowser();
  app = await startHeadless({ home });
  const en = await toolboxPage(browser, app, 'en-US');
  const out = path.join(work, 'out-en');
  mkdirSync(out, { recursive: true });
  const written = await runTools({ ...en, app, shots, locale: 'en-US', docs, images, out, checks: true });
  assert.deepEqual(en.errors, []);
  await en.context.close();

  // Every document written opens in LibreOffice with the pages expected.
  const files = [written.merged, written.rebuilt, ...written.compressed, written.images];
  // The compressed copies sort as merged, office_grid, office_text.
  assert.deepEqual(officePdfPages(files, work), [5, 3, 5, 3, 2, 1]);
  for (const f of written.compressed) assert.match(path.basename(f), /_压缩_\d{8}_\d{6}\.docx$/);

  // The image document holds all four pictures, the control character gone from its text.
  const docXml = execFileSync('unzip', ['-p', written.images, 'word/document.xml']).toString();
  assert.ok(!/[\u0000-\u0008\u000b\u000c\u000e-\u001f]/.test(docXml), 'no control character in the XML');
  const media = execFileSync('unzip', ['-Z1', written.images]).toString().split('\n').filter((n) => n.startsWith('word/media/'));
  assert.equal(media.length, 4);

  // After a restart the histories read back, and the zh-CN run proposes the folder last used.
  await app.stop();
  app = await startHeadless({ home });
  const zh = await toolboxPage(browser, app, 'zh-CN');
  await card(zh.page, TOOL.merge).click();
  await zh.page.locator('.tb-history tbody tr').first().waitFor();
  assert.equal(await zh.page.locator('.tb-history .tb-card-title').textContent(), '最近 1 次合并');
  await zh.page.locator('.tb-back').click();
  const dataDir = path.join(home.env.XDG_DATA_HOME, 'com.stillmaker.tool.v2');
  const gen = JSON.parse(readFileSync(path.join(dataDir, 'gen-docx-history.json'), 'utf8'));
  assert.deepEqual(gen.map((r) => [r.inputDir, r.count, r.pages, r.output, r.docBytes]),
    [[images, 4, 1, written.images, statSync(written.images).size]]);
  assert.equal(readFileSync(path.join(dataDir, 'last-output-dir.json'), 'utf8'), out);

  const outZh = path.join(work, 'out-zh');
  mkdirSync(outZh, { recursive: true });
  await runTools({ ...zh, app, shots, locale: 'zh-CN', docs, images, out: outZh, checks: false });
  const firstOpen = zh.dialogs.find((d) => d.cmd === 'save');
  assert.ok(firstOpen.args.defaultPath.startsWith(`${out}/合并文档_`), firstOpen.args.defaultPath);
  const histories = JSON.parse(readFileSync(path.join(dataDir, 'compress-history.json'), 'utf8'));
  assert.equal(histories.length, 6);
  assert.deepEqual(zh.errors, []);
});
