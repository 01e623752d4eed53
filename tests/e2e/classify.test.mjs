// The classify tab in Chromium against the headless program: sixty shots of two ffmpeg-made
// videos, selected with Shift- and Ctrl-clicks, tagged in bulk, narrowed by tag, video, text, key
// image and annotation in the grid and the list; tags created, renamed and deleted (cancel keeps
// one); screenshots in English and Chinese.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readdirSync, renameSync } from 'node:fs';
import path from 'node:path';
import { launchBrowser, screenshotDir, startHeadless, waitFor } from './harness.mjs';
import { ffmpeg, fileRecord, makeCase, ok, openCaseTab, shotRecord } from './shot_case.mjs';

let app;
let browser;
let library;
const shotIds = { a: [], b: [] };
const tagIds = {};

before(async () => {
  app = await startHeadless();
  library = path.join(app.home.root, 'library');
  mkdirSync(library, { recursive: true });
  const media = path.join(app.home.root, 'media');
  mkdirSync(media, { recursive: true });
  for (const [name, src] of [['alpha', 'testsrc2'], ['beta', 'smptebars']]) {
    ffmpeg(['-f', 'lavfi', '-i', `${src}=size=160x90:rate=10:duration=3`, '-pix_fmt', 'yuv420p', path.join(media, `${name}.mp4`)]);
  }
  const { caseDir, videos } = await makeCase(
    app,
    [
      ['va', [fileRecord(0, 'alpha.mp4', { origin: path.join(media, 'alpha.mp4'), duration: 3 })], { name: 'Alpha' }],
      ['vb', [fileRecord(0, 'beta.mp4', { origin: path.join(media, 'beta.mp4'), duration: 3 })], { name: 'Beta' }],
    ],
    { caseName: 'Classify case' },
  );
  const raw = path.join(caseDir, 'Item1/shots/raw');
  mkdirSync(raw, { recursive: true });
  for (const [key, name, vid] of [['a', 'alpha', 'va'], ['b', 'beta', 'vb']]) {
    const frames = path.join(media, `${name}-frames`);
    mkdirSync(frames, { recursive: true });
    ffmpeg(['-i', path.join(media, `${name}.mp4`), '-vf', 'fps=10', path.join(frames, 'f%03d.png')]);
    const files = readdirSync(frames).sort();
    assert.equal(files.length, 30);
    for (const [k, f] of files.entries()) {
      const secs = (k / 10).toFixed(2);
      const shotName = `${name}@${secs}.png`;
      renameSync(path.join(frames, f), path.join(raw, shotName));
      const fileId = videos[vid].files[0].id;
      const stored = ok(await app.call('shot_upsert', { shot: shotRecord(fileId, `Item1/shots/raw/${shotName}`, { timeSecs: Number(secs), logicalTime: Number(secs) }) }));
      shotIds[key].push(stored.id);
    }
  }
  for (const name of ['Door', 'Car']) tagIds[name] = ok(await app.call('tag_create', { name })).id;
  ok(await app.call('shot_caption_set', { shot_id: shotIds.b[4], body: 'The LOAN contract on screen' }));
  for (const id of [shotIds.a[2], shotIds.b[7], shotIds.b[8]]) ok(await app.call('shot_set_featured', { shot_id: id, featured: true }));
  ok(await app.call('shot_annotation_save', { shot_id: shotIds.a[5], items: [{ type: 'rect', x: 0.1, y: 0.1, w: 0.3, h: 0.3 }] }));
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await app?.close();
});

async function openClassify(locale = 'en-US') {
  const opened = await openCaseTab(browser, app, { library, caseName: 'Classify case', tab: ['5. Classify / Index', '5. 分类/索引'], locale });
  await opened.page.locator('.cls-view .cls-card').first().waitFor();
  return opened;
}

const count = (page) => page.locator('.cls-count').textContent();
// A click's filter or selection shows in the count line once the tab has drawn it; the error
// names what the line read last.
async function countReads(page, want) {
  let last = '';
  await waitFor(async () => (last = await count(page)) === want, { what: `the count to read "${want}"` }).catch(async (e) => {
    const rows = await page.locator('.cls-video-row').evaluateAll((els) => els.map((el) => `${el.textContent} pressed=${el.getAttribute('aria-pressed')}`));
    throw new Error(`${e.message}; it reads "${last}"; video rows: ${rows.join(', ')}`);
  });
}
const card = (page, name) => page.locator('.cls-card', { has: page.locator('.cls-name', { hasText: name }) });
// The grid draws only the cards near its visible part: the grid is scrolled from the top, half a
// box at a time, until the card is drawn.
async function shownCard(page, name) {
  const found = card(page, name);
  let step = 0;
  await waitFor(async () => {
    if ((await found.count()) > 0) return true;
    await page.locator('.cls-grid').evaluate((grid, k) => { grid.scrollTop = (k * grid.clientHeight) / 2; }, step++);
    return false;
  }, { what: `the card ${name} to be drawn` });
  return found;
}
const treeRow = (page, name) => page.locator('.cls-tree-row', { has: page.locator('.name', { hasText: new RegExp(`^${name}$`) }) });

async function linkedShots(tagId) {
  const links = ok(await app.call('shot_tags_map', { project_ids: ['p1'] })).links;
  return links.filter((l) => l.tagIds.includes(tagId)).map((l) => l.shotId).sort((x, y) => x - y);
}

test('selects with Shift and Ctrl, tags in bulk, filters, and shows grid and list', async () => {
  const { page, context, errors } = await openClassify();
  try {
    assert.equal(await count(page), '60 shots · 0 selected');
    // Only the cards near the view are drawn; scrolled to the end, the grid shows the last one
    // in its place below the others.
    const drawn = await page.locator('.cls-card').count();
    assert.ok(drawn < 60, `${drawn} of 60 cards drawn`);
    await page.locator('.cls-grid').evaluate((grid) => { grid.scrollTop = grid.scrollHeight; });
    const last = card(page, 'beta@2.90.png');
    await last.waitFor();
    const [lastBox, gridBox] = [await last.boundingBox(), await page.locator('.cls-grid').boundingBox()];
    assert.ok(lastBox.y + lastBox.height <= gridBox.y + gridBox.height && lastBox.y >= gridBox.y, 'the last card is in sight at the end');
    await page.locator('.cls-grid').evaluate((grid) => { grid.scrollTop = 0; });
    // Sorted by video, then time: the first thirty are Alpha's.
    await (await shownCard(page, 'alpha@0.00.png')).click();
    await (await shownCard(page, 'alpha@0.90.png')).click({ modifiers: ['Shift'] });
    await countReads(page, '60 shots · 10 selected');
    await (await shownCard(page, 'beta@0.00.png')).click({ modifiers: ['Control'] });
    await (await shownCard(page, 'alpha@0.50.png')).click({ modifiers: ['Control'] });
    await countReads(page, '60 shots · 10 selected');
    await page.getByRole('button', { name: 'Add tags' }).click();
    await page.getByRole('menuitem', { name: 'Door' }).click();
    await page.getByText('Added 10 tag links').waitFor();
    const chosen = [...shotIds.a.slice(0, 10).filter((_, k) => k !== 5), shotIds.b[0]].sort((x, y) => x - y);
    assert.deepEqual(await linkedShots(tagIds.Door), chosen);

    // Narrow to the tag: ten shots; select all of them and take the tag off three by a new selection.
    await treeRow(page, 'Door').click();
    await countReads(page, '10 shots · 10 selected');
    await (await shownCard(page, 'alpha@0.00.png')).click();
    await (await shownCard(page, 'alpha@0.20.png')).click({ modifiers: ['Shift'] });
    await page.getByRole('button', { name: 'Remove tags' }).click();
    await page.getByRole('menuitem', { name: 'Door' }).click();
    await page.getByText('Removed 3 tag links').waitFor();
    await waitFor(async () => (await count(page)) === '7 shots · 3 selected', { what: 'the tag filter to follow' });

    // Tag two with Car, then clear all tags of the seven shown.
    await page.getByRole('button', { name: 'Select all' }).click();
    await page.getByRole('button', { name: 'Add tags' }).click();
    await page.getByRole('menuitem', { name: 'Car' }).click();
    await page.getByText('Added 7 tag links').waitFor();
    await page.getByRole('button', { name: 'Clear tags' }).click();
    await page.getByText('Cleared tags on 7 screenshots').waitFor();
    assert.deepEqual(await linkedShots(tagIds.Door), []);
    assert.deepEqual(await linkedShots(tagIds.Car), []);
    await treeRow(page, 'All').click();
    await page.getByRole('button', { name: 'Clear selection' }).click();

    // Video, text, key image and annotation filters.
    await page.locator('.cls-video-row', { hasText: 'Beta' }).click();
    await countReads(page, '30 shots · 0 selected');
    await page.getByPlaceholder('Search file name / caption / note').fill('loan');
    await waitFor(async () => (await count(page)) === '1 shot · 0 selected', { what: 'the caption search' });
    await page.getByPlaceholder('Search file name / caption / note').fill('');
    await page.getByRole('button', { name: 'Only key images' }).click();
    await countReads(page, '2 shots · 0 selected');
    await page.getByRole('button', { name: 'Clear', exact: true }).click();
    await countReads(page, '3 shots · 0 selected');
    await page.getByRole('button', { name: 'Only key images' }).click();
    await page.getByRole('button', { name: 'Only annotated' }).click();
    await countReads(page, '1 shot · 0 selected');
    await card(page, 'alpha@0.50.png').waitFor();
    await page.getByRole('button', { name: 'Only annotated' }).click();

    // The list shows one row per shown shot under its head row.
    await page.getByRole('button', { name: 'Index list' }).click();
    assert.equal(await page.locator('.idx-table .idx-row').count(), 61);
    await page.locator('.idx-row .c-notes', { hasText: 'The LOAN contract' }).waitFor();
    await page.getByPlaceholder('Search file name / caption / note').fill('no such shot');
    await waitFor(async () => (await page.locator('.idx-table .idx-row').count()) === 1, { what: 'only the head row' });
    await page.getByRole('button', { name: 'Grid view' }).click();
    await page.getByText('No screenshots match the current filter').waitFor();
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('creates, renames and deletes a tag; cancelling the deletion keeps it', async () => {
  const { page, context } = await openClassify();
  try {
    await page.getByRole('button', { name: '+ New tag' }).click();
    await page.locator('.modal input').first().fill('Window');
    await page.locator('.modal input').first().press('Enter');
    await treeRow(page, 'Window').waitFor();
    await treeRow(page, 'Window').getByRole('button', { name: 'Edit tag' }).click();
    await page.locator('.modal input').first().fill('Pane');
    await page.locator('.modal input').first().press('Enter');
    await treeRow(page, 'Pane').waitFor();
    const stored = ok(await app.call('tag_list', {})).find((t) => t.name === 'Pane');
    assert.ok(stored, 'the renamed tag is stored');
    assert.match(stored.color, /^#[0-9A-Fa-f]{6}$/);

    await treeRow(page, 'Pane').click({ button: 'right' });
    await page.getByRole('alertdialog').getByRole('button', { name: 'Cancel' }).click();
    assert.ok(ok(await app.call('tag_list', {})).some((t) => t.name === 'Pane'), 'cancel keeps the tag');
    await treeRow(page, 'Pane').click({ button: 'right' });
    await page.getByRole('alertdialog').getByRole('button', { name: 'Delete' }).click();
    await waitFor(async () => (await treeRow(page, 'Pane').count()) === 0, { what: 'the tag row to go' });
    assert.ok(!ok(await app.call('tag_list', {})).some((t) => t.name === 'Pane'));
  } finally {
    await context.close();
  }
});

test('screenshots of the grid and the list with tags, in English and Chinese', async () => {
  ok(await app.call('shot_tags_apply', { shot_ids: shotIds.a.slice(0, 6), add_tag_ids: [tagIds.Door], remove_tag_ids: [] }));
  ok(await app.call('shot_tags_apply', { shot_ids: [...shotIds.a.slice(3, 8), ...shotIds.b.slice(0, 4)], add_tag_ids: [tagIds.Car], remove_tag_ids: [] }));
  for (const locale of ['en-US', 'zh-CN']) {
    const { page, context } = await openClassify(locale);
    try {
      await (await shownCard(page, 'alpha@0.10.png')).click();
      await (await shownCard(page, 'alpha@0.30.png')).click({ modifiers: ['Shift'] });
      await page.waitForFunction(() => [...document.querySelectorAll('.cls-card img')].slice(0, 6).every((i) => i.complete && i.naturalWidth > 0));
      await page.screenshot({ path: path.join(screenshotDir(), `classify-grid-${locale}.png`) });
      await page.locator('.cls-viewswitch button').nth(1).click();
      await page.locator('.idx-table .idx-chip').first().waitFor();
      await page.screenshot({ path: path.join(screenshotDir(), `classify-list-${locale}.png`) });
    } finally {
      await context.close();
    }
  }
});
