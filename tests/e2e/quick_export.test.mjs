// The quick export in Chromium against the headless program: an evidence item of seven shots
// (two identical) exported as a 3 × 2 image-grid DOCX and PDF with the evidence list, the hash
// dialog (Cancel leaves no temporary file, Continue records the hashes), recompression into
// "_little" copies, deletion into the trash, an unreadable shot named in the notice, and Stop
// during a 60-image export. Every output is converted by LibreOffice and counted by pdfinfo.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { launchBrowser, officePdfPages, pdfPageCount, screenshotDir, startHeadless, waitFor } from './harness.mjs';
import { fileRecord, makeCase, ok, openCaseTab, png, shotRecord, writeFile } from './shot_case.mjs';

let app;
let browser;
let library;
let caseDir;
let fileId;
const outDir = () => path.join(caseDir, 'Item1/output');
const rawDir = () => path.join(caseDir, 'Item1/shots/raw');

function exportTempFiles() {
  const dir = readdirSync(app.home.tmp).find((d) => d.startsWith('com.stillmaker.tool.v2-'));
  const folder = dir ? path.join(app.home.tmp, dir, 'still-maker-docx') : '';
  return folder && existsSync(folder) ? readdirSync(folder) : [];
}

function outputs(ext) {
  return existsSync(outDir()) ? readdirSync(outDir()).filter((n) => n.endsWith(ext)).sort() : [];
}

/** The names of a ZIP's entries, from its central directory. */
function zipNames(file) {
  const buf = readFileSync(file);
  const eocd = buf.lastIndexOf(Buffer.from([0x50, 0x4b, 0x05, 0x06]));
  let at = buf.readUInt32LE(eocd + 16);
  const names = [];
  for (let i = 0; i < buf.readUInt16LE(eocd + 10); i++) {
    const n = buf.readUInt16LE(at + 28);
    names.push(buf.subarray(at + 46, at + 46 + n).toString('utf8'));
    at += 46 + n + buf.readUInt16LE(at + 30) + buf.readUInt16LE(at + 32);
  }
  return names;
}

function zipEntry(file, name) {
  const buf = readFileSync(file);
  const eocd = buf.lastIndexOf(Buffer.from([0x50, 0x4b, 0x05, 0x06]));
  let at = buf.readUInt32LE(eocd + 16);
  for (let i = 0; i < buf.readUInt16LE(eocd + 10); i++) {
    const n = buf.readUInt16LE(at + 28);
    const entryName = buf.subarray(at + 46, at + 46 + n).toString('utf8');
    const local = buf.readUInt32LE(at + 42);
    const size = buf.readUInt32LE(at + 20);
    if (entryName === name) {
      const start = local + 30 + buf.readUInt16LE(local + 26) + buf.readUInt16LE(local + 28);
      return zlib.inflateRawSync(buf.subarray(start, start + size)).toString('utf8');
    }
    at += 46 + n + buf.readUInt16LE(at + 30) + buf.readUInt16LE(at + 32);
  }
  return null;
}

async function addShot(name, bytes, timeSecs) {
  const file = writeFile(path.join(rawDir(), name), bytes);
  ok(await app.call('shot_upsert', { shot: shotRecord(fileId, file, { timeSecs, name }) }));
}

before(async () => {
  app = await startHeadless();
  library = path.join(app.home.root, 'library');
  mkdirSync(library, { recursive: true });
  const media = path.join(app.home.root, 'media');
  mkdirSync(media, { recursive: true });
  const rec = path.join(media, 'rec.mp4');
  writeFileSync(rec, Buffer.from('not really a video, but hashed like one'));
  const record = { ...fileRecord(0, 'rec.mp4', { origin: rec, duration: 65 }), hash: 'ab'.repeat(32) };
  const made = await makeCase(app, [['v1', [record], { name: 'Recording' }]], { caseName: 'Export case' });
  caseDir = made.caseDir;
  fileId = made.videos.v1.files[0].id;
  const colours = [[200, 40, 40], [40, 160, 40], [40, 40, 200], [200, 200, 40], [40, 200, 200], [200, 40, 200]];
  for (let i = 0; i < 7; i++) {
    // The seventh shot repeats the first one's picture.
    const bytes = png(i % 2 ? 320 : 240, i % 2 ? 180 : 320, colours[i % 6]);
    await addShot(`rec@${i + 1}.00.png`, bytes, i + 1);
  }
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await app?.close();
});

/** Opens the quick export of the fixture item. */
async function openQuickExport(locale = 'en-US') {
  const opened = await openCaseTab(browser, app, { library, caseName: 'Export case', tab: ['6. Document output', '6. 文档输出'], locale });
  const { page } = opened;
  // The quick export is the document tab's rule mode.
  await page.getByRole('tab', { name: locale === 'en-US' ? 'Rule export' : '规则导出' }).click();
  await page.getByTestId('quick-export').waitFor();
  return opened;
}

const notice = (page) => page.getByTestId('qe-notice');

test('quick export: DOCX and PDF with the evidence list, the hash dialog, recompression and deletion', { timeout: 600000 }, async () => {
  const { page, context, errors } = await openQuickExport();
  await waitFor(async () => (await page.getByTestId('qe-count').textContent()) === '7', { what: 'seven shots counted' });
  assert.match(await page.locator('.qe-badge').textContent(), /7 screenshots · 6 per page · 2 pages/);
  await page.screenshot({ path: path.join(screenshotDir(), 'quick-export-en-US.png') });

  // A changed video hash asks; Cancel leaves no temporary file.
  await page.getByTestId('qe-gen-docx').click();
  const dialog = page.getByRole('alertdialog', { name: 'Evidence files changed' });
  await dialog.waitFor();
  await page.getByRole('button', { name: 'Cancel export' }).click();
  await waitFor(async () => (await notice(page).textContent()) === 'Export cancelled.', { what: 'the cancel notice' });
  assert.deepEqual(exportTempFiles(), []);
  assert.deepEqual(outputs('.docx'), []);

  // Continue records the hash and exports.
  await page.getByTestId('qe-gen-docx').click();
  await dialog.waitFor();
  await page.getByRole('button', { name: 'Continue export' }).click();
  await waitFor(async () => /^Generated .*\.docx$/.test(await notice(page).textContent()), { timeout: 120000, what: 'the DOCX' });
  const [docx] = outputs('.docx');
  assert.match(docx, /^Item1_\d{8}_\d{6}\.docx$/);
  assert.equal(await notice(page).textContent(), `Generated ${docx}`);
  const docxPath = path.join(outDir(), docx);
  const names = zipNames(docxPath);
  assert.equal(names.filter((n) => n.startsWith('word/media/')).length, 6, names.join());
  const body = zipEntry(docxPath, 'word/document.xml');
  assert.equal(body.split('<w:tbl>').length - 1, 3);
  assert.ok(body.split('<w:tbl>')[3].indexOf('rec@7.00') > 0);
  assert.ok(body.includes('rec.mp4'));
  assert.deepEqual(exportTempFiles(), []);

  // The hash is recorded: the PDF does not ask again.
  await page.getByTestId('qe-gen-pdf').click();
  await waitFor(async () => /^Generated .*\.pdf$/.test(await notice(page).textContent()), { timeout: 120000, what: 'the PDF' });
  const [pdf] = outputs('.pdf');
  const pdfPath = path.join(outDir(), pdf);
  assert.equal(pdfPageCount(pdfPath), 3);
  const text = execFileSync('pdftotext', [pdfPath, '-'], { encoding: 'utf8' });
  assert.ok(text.includes('Page 1 / 2') && text.includes('Page 2 / 2'), text);

  // Recompression writes _little1, then _little2, each smaller with the same pages.
  const row = page.locator('tr', { hasText: docx });
  await row.getByRole('button', { name: 'Recompress' }).click();
  await page.getByTestId('qe-recompress-start').waitFor();
  await page.screenshot({ path: path.join(screenshotDir(), 'quick-export-recompress-en-US.png') });
  await page.getByTestId('qe-recompress-start').click();
  const little1 = docx.replace(/\.docx$/, '_little1.docx');
  await waitFor(async () => (await notice(page).textContent()).startsWith(`Wrote ${little1}`), { timeout: 120000, what: 'little1' });
  await page.locator('tr', { hasText: docx }).first().getByRole('button', { name: 'Recompress' }).click();
  await page.getByTestId('qe-recompress-start').click();
  const little2 = docx.replace(/\.docx$/, '_little2.docx');
  await waitFor(async () => (await notice(page).textContent()).startsWith(`Wrote ${little2}`), { timeout: 120000, what: 'little2' });
  for (const name of [little1, little2]) assert.ok(statSync(path.join(outDir(), name)).size < statSync(docxPath).size, name);
  // The DOCX and both recompressed copies have the PDF's three pages.
  const converted = officePdfPages([docxPath, ...[little1, little2].map((n) => path.join(outDir(), n))], path.join(app.home.root, 'convert'));
  assert.deepEqual(converted, [3, 3, 3]);

  // Delete moves to the trash.
  await page.locator('tr', { hasText: little2 }).getByRole('button', { name: 'Delete' }).click();
  await page.getByRole('alertdialog').getByRole('button', { name: 'Delete' }).click();
  await waitFor(async () => (await notice(page).textContent()) === `Moved ${little2} to the trash`, { what: 'the trash notice' });
  assert.ok(!existsSync(path.join(outDir(), little2)));
  const trash = path.join(app.home.home, '.local/share/Trash/files');
  assert.ok(readdirSync(trash).includes(little2), readdirSync(trash).join());
  assert.deepEqual(errors, []);
  await context.close();
});

test('quick export names a shot whose image cannot be read', { timeout: 300000 }, async () => {
  await addShot('rec@9.00.png', Buffer.from('not a picture at all'), 9);
  const { page, context } = await openQuickExport();
  await waitFor(async () => (await page.getByTestId('qe-count').textContent()) === '8', { what: 'eight shots' });
  await page.getByTestId('qe-gen-pdf').click();
  await waitFor(async () => /^Generated /.test(await notice(page).textContent()), { timeout: 120000, what: 'the PDF' });
  assert.match(await notice(page).textContent(), /1 screenshot could not be read and was left out: rec@9\.00\.png/);
  await context.close();
});

test('a 60-image export shows its progress, and Stop leaves nothing behind', { timeout: 600000 }, async () => {
  const noise = (seed) => (x, y) => {
    const v = Math.imul(x * 7919 + y * 104729 + seed * 31, 2654435761) >>> 24;
    return [v, (v * 3) & 255, (v * 7) & 255];
  };
  for (let i = 0; i < 60; i++) await addShot(`rec@${20 + i}.00.png`, png(1600, 1200, noise(i)), 20 + i);
  const { page, context } = await openQuickExport();
  await waitFor(async () => Number(await page.getByTestId('qe-count').textContent()) >= 60, { timeout: 60000, what: 'the shots' });
  const before = outputs('');
  await page.getByTestId('qe-gen-docx').click();
  const seen = new Set();
  await waitFor(async () => {
    const t = await page.getByTestId('qe-progress-text').textContent().catch(() => '');
    const m = /^(\d+) \/ \d+ images$/.exec(t ?? '');
    if (m) seen.add(Number(m[1]));
    return seen.size >= 3;
  }, { timeout: 120000, interval: 20, what: 'the image count advancing' });
  await page.screenshot({ path: path.join(screenshotDir(), 'quick-export-progress-en-US.png') });
  await page.getByTestId('qe-stop').click();
  await waitFor(async () => (await notice(page).textContent()) === 'DOCX export stopped.', { timeout: 60000, what: 'the stop notice' });
  assert.deepEqual(exportTempFiles(), []);
  assert.deepEqual(outputs(''), before);
  await context.close();
});

test('quick export and its dialogs in Chinese', { timeout: 300000 }, async () => {
  const { page, context } = await openQuickExport('zh-CN');
  await page.getByTestId('qe-count').waitFor();
  await page.screenshot({ path: path.join(screenshotDir(), 'quick-export-zh-CN.png') });
  await page.locator('tr', { hasText: '.docx' }).first().getByRole('button', { name: '压缩' }).click();
  await page.getByTestId('qe-recompress-start').waitFor();
  await page.screenshot({ path: path.join(screenshotDir(), 'quick-export-recompress-zh-CN.png') });
  await page.getByRole('button', { name: '取消' }).click();
  await page.getByTestId('qe-gen-pdf').click();
  await page.getByTestId('qe-progress').waitFor({ timeout: 60000 });
  await page.screenshot({ path: path.join(screenshotDir(), 'quick-export-progress-zh-CN.png') });
  await page.getByTestId('qe-stop').click();
  await waitFor(async () => (await notice(page).textContent()) === 'PDF 导出已中止。', { timeout: 60000, what: 'the stop notice' });
  await context.close();
});
