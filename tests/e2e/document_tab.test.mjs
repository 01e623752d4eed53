// The document tab in Chromium against the headless program, on a case made through the shot
// and review commands: chapters by tag with the key images gathered, background saves counted at
// the command channel, a failed draft read, DOCX, PDF and cross-examination exports into the
// item's output folder (after a restart, with the library folder chosen in the program's folder
// dialog), and presentation mode.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readdirSync, rmSync } from 'node:fs';
import path from 'node:path';
import { launchBrowser, officePdfPages, pdfPageCount, screenshotDir, startHeadless, waitFor } from './harness.mjs';
import { fileRecord, makeCase, ok, openCaseTab, png, shotRecord, writeFile } from './shot_case.mjs';

// These tests were written while no build of the program was at hand to run them against;
// they are held back until they have run green once.
const held = {};

let app;
let browser;
let library;
let caseDir;
let outDir;
const shots = [];
const texts = {
  evidence: 'EVIDENCE-NOTE-TEXT',
  cross1: 'CROSS-NOTE-ONE',
  cross2: 'CROSS-NOTE-TWO',
  cross3: 'CROSS-NOTE-THREE',
  demo: 'DEMO-NOTE-TEXT',
  internal: 'INTERNAL-NOTE-TEXT',
  caption: 'CAPTION-TEXT',
};

before(async () => {
  if (held.skip) return;
  app = await startHeadless();
  library = path.join(app.home.root, 'Chosen library');
  mkdirSync(library, { recursive: true });
  const made = await makeCase(app, [
    ['v1', [fileRecord(0, 'front.mp4')], { name: 'Front' }],
    ['v2', [fileRecord(0, 'back.mp4')], { name: 'Back' }],
  ], { caseName: 'Document case', library });
  caseDir = made.caseDir;
  outDir = path.join(caseDir, 'Item1', 'output');
  for (let i = 0; i < 12; i++) {
    const v = i < 6 ? made.videos.v1 : made.videos.v2;
    const rel = `Item1/shots/raw/shot${String(i).padStart(2, '0')}.png`;
    writeFile(path.join(caseDir, rel), png(160, 90, [40 + i * 15, 90, 200 - i * 10]));
    shots.push(ok(await app.call('shot_upsert', { shot: shotRecord(v.files[0].id, rel, { timeSecs: 1 + i }) })).id);
  }
  const door = ok(await app.call('tag_create', { name: 'Door' })).id;
  const window = ok(await app.call('tag_create', { name: 'Window' })).id;
  for (let i = 0; i < 12; i++) {
    const tags = i < 6 ? [door] : [window];
    if (i === 5) tags.push(window);
    ok(await app.call('shot_tags_set', { shot_id: shots[i], tag_ids: tags }));
  }
  ok(await app.call('shot_caption_set', { shot_id: shots[0], body: texts.caption }));
  const note = (i, purpose, body) => app.call('shot_note_upsert', { note: { shotId: shots[i], purpose, body } }).then(ok);
  await note(0, 'evidence', texts.evidence);
  await note(1, 'cross', texts.cross1);
  await note(4, 'cross', texts.cross2);
  await note(7, 'cross', texts.cross3);
  await note(2, 'demo', texts.demo);
  await note(3, 'internal', texts.internal);
  ok(await app.call('shot_annotation_save', {
    shot_id: shots[0],
    items: [{ kind: 'mosaic', x: 0.1, y: 0.1, w: 0.3, h: 0.3 }, { kind: 'text', x: 0.5, y: 0.5, text: 'Look', color: '#ff0000', relSize: 0.05 }],
  }));
  ok(await app.call('shot_set_featured', { shot_id: shots[2], featured: true }));
  ok(await app.call('shot_set_featured', { shot_id: shots[8], featured: true }));
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await app?.close();
});

/** Opens the fixture case's document tab; options as openCaseTab's (`onPage`, `init`, `chooseLibrary`). */
async function openDocumentTab(options = {}) {
  const opened = await openCaseTab(browser, app, { library, caseName: 'Document case', tab: ['6. Document output', /6\./], ...options });
  await opened.page.locator('.dt-root').waitFor();
  return opened;
}

/** Counts the draft saves the page sends, by their answer. */
function countSaves(page) {
  const saves = [];
  page.on('requestfinished', (r) => {
    if (r.url().includes('/doc_draft_save')) saves.push(r.postData());
  });
  return saves;
}

const storedDraft = async () => ok(await app.call('doc_draft_get', { project_id: 'p1' }));

/** The older stored form: a front section and one "All screenshots" chapter with every shot. */
function allScreenshotsDraft() {
  const refs = shots.map((id) => ({ shotId: id, fileId: 0 }));
  return JSON.stringify({
    v: 2,
    sections: [
      { id: 'sf', key: 'front', breakBefore: true, blocks: [{ id: 'b1', kind: 'heading', text: 'Evidence', level: 1, inToc: true }] },
      { id: 'sa', key: 'cat:fallback', breakBefore: true, blocks: [
        { id: 'b2', kind: 'heading', text: 'All screenshots', level: 1, inToc: true },
        { id: 'b3', kind: 'grid', cols: 2, rows: 2, fillPct: 95, gap: 4, showCaption: true, captionSource: 'name', shotRefs: refs },
      ] },
    ],
  });
}

/** The kind and summary of every block row of the outline, in order. */
const outlineRows = (outline) => outline.locator('.dt-row:not(.dt-sub)').allTextContents();

test('opening builds chapters by tag; edits save once per pause, undo and redo; after a restart exports land in the output folder', held, async () => {
  const old = allScreenshotsDraft();
  ok(await app.call('doc_draft_save', { project_id: 'p1', model: old, expected_revision: null }));
  let saves;
  let { page, context, errors } = await openDocumentTab({ onPage: (p) => { saves = countSaves(p); } });
  let outline = page.getByTestId('doc-outline');
  await outline.getByText('Chapter 2').waitFor();
  assert.match(await outline.textContent(), /Key images/);
  await page.getByText('Featured images: 2').waitFor();
  assert.equal(saves.length, 0);

  // Two additions within the save delay send one save; the stored model holds both.
  await outline.getByRole('button', { name: /Add block/ }).click();
  await page.getByRole('menuitem', { name: 'Heading' }).click();
  await outline.getByRole('button', { name: /Add block/ }).click();
  await page.getByRole('menuitem', { name: 'Text' }).click();
  await waitFor(() => saves.length === 1, { what: 'one draft save' });
  await page.locator('.dt-save', { hasText: 'Saved' }).waitFor();
  const [text] = await storedDraft();
  // The replaced "All screenshots" draft went into the history before it was saved over.
  const history = ok(await app.call('doc_draft_history', { project_id: 'p1' }));
  assert.equal(history.length, 1);
  assert.equal(ok(await app.call('doc_draft_history_model', { id: history[0][0] })), old);
  const front = JSON.parse(text).sections[0].blocks.map((b) => b.kind);
  assert.deepEqual(front.slice(-2), ['heading', 'text']);

  // The global margin: 0 gives 56.
  await page.getByRole('tab', { name: 'Global' }).click();
  const margin = page.getByTestId('doc-margin');
  await margin.fill('0');
  await margin.blur();
  await waitFor(() => saves.length === 2, { what: 'the margin save' });
  await page.locator('.dt-save', { hasText: 'Saved' }).waitFor();
  assert.equal(JSON.parse((await storedDraft())[0]).page.margin.left, 56);
  await page.screenshot({ path: path.join(screenshotDir(), 'document-tab-global-en-US.png') });
  await outline.getByText('Chapter 1').click();
  await page.screenshot({ path: path.join(screenshotDir(), 'document-tab-section-en-US.png') });
  await outline.locator('.dt-row', { hasText: 'Grid' }).first().click();
  await page.getByTestId('doc-inspector').getByText('Image grid').waitFor();
  await page.screenshot({ path: path.join(screenshotDir(), 'document-tab-block-en-US.png') });

  // Undo takes the text block back out.
  await page.getByRole('button', { name: /^Undo/ }).click();
  await waitFor(() => saves.length === 3, { what: 'the undo save' });
  await page.getByRole('button', { name: /^Redo/ }).click();
  await waitFor(() => saves.length === 4, { what: 'the redo save' });
  await page.locator('.dt-save', { hasText: 'Saved' }).waitFor();
  assert.equal(JSON.parse((await storedDraft())[0]).page.margin.left, 56);
  const edited = await outlineRows(outline);
  const frontKinds = await outline.locator('.dt-sec').first().locator('.dt-row:not(.dt-sub) .dt-kind').allTextContents();
  assert.deepEqual(frontKinds.slice(-2), ['Heading', 'Text']);
  assert.deepEqual(errors, []);
  await context.close();

  // A restart on the same case library: the page shows the model as edited.
  await app.stop();
  app = await startHeadless({ home: app.home });
  ({ page, context, errors } = await openDocumentTab({ chooseLibrary: true }));
  outline = page.getByTestId('doc-outline');
  await outline.getByText('Chapter 2').waitFor();
  assert.deepEqual(await outlineRows(outline), edited);
  await page.getByRole('tab', { name: 'Global' }).click();
  assert.equal(await page.getByTestId('doc-margin').inputValue(), '56');

  // Generation: DOCX, then PDF with the preview's page count, then the cross-examination notes.
  await page.getByRole('button', { name: 'Generate document' }).click();
  const gen = page.getByTestId('doc-generate');
  const pages = Number(/(\d+) pages/.exec(await gen.locator('.dt-gen-head').textContent())[1]);
  rmSync(path.join(caseDir, 'Item1/shots/raw/shot11.png'));
  await gen.getByRole('button', { name: 'Generate', exact: true }).click();
  await gen.getByTestId('export-progress').getByText('Done').waitFor({ timeout: 120000 });
  assert.match(await gen.getByTestId('export-progress').textContent(), /1 image left out: shot11/);
  await gen.getByRole('radio', { name: 'PDF' }).click();
  await gen.getByRole('button', { name: 'Generate', exact: true }).click();
  await waitFor(() => readdirSync(outDir).some((f) => f.endsWith('.pdf')), { timeout: 120000, what: 'the PDF' });
  await gen.getByRole('button', { name: 'More' }).click();
  await gen.getByRole('menuitem', { name: /Cross-examination document/ }).click();
  await waitFor(() => readdirSync(outDir).some((f) => f.includes('Cross-examination')), { timeout: 120000, what: 'the cross-examination DOCX' });
  const table = gen.getByTestId('generated-files');
  await table.getByText(/Cross-examination.*\.docx/).waitFor();
  await page.screenshot({ path: path.join(screenshotDir(), 'document-generate-en-US.png') });

  const files = readdirSync(outDir);
  const book = files.find((f) => f.endsWith('.docx') && !f.includes('Cross'));
  const pdf = files.find((f) => f.endsWith('.pdf'));
  const cross = files.find((f) => f.includes('Cross-examination'));
  assert.ok(book && pdf && cross, files.join(', '));
  for (const f of [book, pdf]) await table.getByText(f, { exact: true }).waitFor();
  assert.equal(pdfPageCount(path.join(outDir, pdf)), pages);

  const xml = execFileSync('unzip', ['-p', path.join(outDir, cross), 'word/document.xml']).toString();
  assert.equal((xml.match(/Heading2/g) ?? []).length, 3);
  for (const s of [texts.cross1, texts.cross2, texts.cross3]) assert.ok(xml.includes(s), s);
  for (const s of [texts.evidence, texts.demo, texts.internal, texts.caption]) assert.ok(!xml.includes(s), s);

  const work = mkdtempSync(path.join(app.home.root, 'lo-'));
  // Both DOCX files (the evidence document and the cross-examination one) convert.
  const converted = officePdfPages([book, cross].map((f) => path.join(outDir, f)), work);
  assert.ok(converted.every((n) => n >= 1), converted.join(', '));
  assert.deepEqual(errors, []);
  await context.close();
});

test('a failed draft read is shown, nothing is generated or saved in its place', held, async () => {
  const before = await storedDraft();
  let saves;
  const { page, context } = await openDocumentTab({
    onPage: async (p) => {
      saves = countSaves(p);
      await p.route(/\/doc_draft_get$/, (route) =>
        route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify({ error: { code: 'DB.SAVE_FAILED', detail: 'disk gone' } }) }));
    },
  });
  await page.getByRole('alert').getByText(/disk gone/).waitFor();
  assert.equal(await page.getByTestId('doc-outline').count(), 0);
  assert.equal(saves.length, 0);
  assert.deepEqual(await storedDraft(), before);
  await context.close();
});

test('presentation mode refuses edits and disables generation', held, async () => {
  let saves;
  const { page, context } = await openDocumentTab({
    locale: 'zh-CN',
    init: "localStorage.setItem('nubix.demo', '1');",
    onPage: (p) => { saves = countSaves(p); },
  });
  await page.getByTestId('doc-outline').waitFor();
  assert.equal(await page.getByRole('button', { name: '生成文档' }).isDisabled(), true);
  assert.equal(await page.getByTestId('doc-outline').getByRole('button', { name: /添加块/ }).isDisabled(), true);
  for (const [tab, name] of [['本节', 'section'], ['块', 'block'], ['全局', 'global']]) {
    await page.getByRole('tab', { name: tab, exact: true }).click();
    await page.screenshot({ path: path.join(screenshotDir(), `document-tab-${name}-zh-CN.png`) });
  }
  const margin = page.getByTestId('doc-margin');
  await margin.fill('30');
  await margin.blur();
  await page.locator('.demo-toast').waitFor();
  assert.equal(saves.length, 0);
  await context.close();
});
