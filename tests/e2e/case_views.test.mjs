// The case views in a real browser against the headless program: a case made, filled with
// videos, a dashcam sequence and an image set (by dialog and by dropping files), ordered,
// renamed, relocated, categorised, given trust marks, described and noted; then the program
// restarted and everything found again; archiving and importing cases; a case that cannot be
// opened, and a file relocated under another name; screenshots.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { cpSync, existsSync, mkdirSync, readdirSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { isolatedHome, launchBrowser, readyPage, repoRoot, screenshotDir, startHeadless, waitFor } from './harness.mjs';

const fixtures = path.join(repoRoot, 'build-test/fixtures/evidence');
const clip = (name) => path.join(fixtures, name);

let home;
let app;
let browser;
let library;

before(async () => {
  execFileSync('bash', [path.join(repoRoot, 'tests/fixtures/make_evidence.sh'), fixtures]);
  home = isolatedHome();
  library = path.join(home.home, 'Cases');
  mkdirSync(library, { recursive: true });
  app = await startHeadless({ home });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await app?.stop();
  await home?.cleanup();
});

/** A page past the first-run layers whose case library is the test's folder. */
async function libraryPage(locale = 'en-US', extra = {}) {
  const settings = { caseRoot: library, lawyer: 'Dana Reyes', lawFirm: 'Reyes & Ode LLP', locale, ...extra };
  const opened = await readyPage(browser, app, { settings, locale });
  await opened.page.locator('.cl-grid, .cl-empty-title').first().waitFor();
  return opened;
}

const queueDialog = (answer) => app.call('__test_queue_dialog', { answer });

/** Files dropped on the window, as the host reports them. */
const drop = (page, paths) =>
  page.evaluate(
    (p) => window.__QUILLMARK__.invoke('plugin:event|emit', { event: 'drag-drop', payload: { paths: p, position: { x: 640, y: 400 } } }),
    paths,
  );

const rows = (page) => page.locator('.ev-row');
const row = (page, name) => page.locator('.ev-row', { has: page.locator('.ev-name', { hasText: name }) });
const rowNames = (page) => page.locator('.ev-row .ev-name').allTextContents();
/** Opens or closes a row by its index cell: the middle of a row may be one of its buttons. */
const toggleRow = (page, name) => row(page, name).locator('.ev-td.num').first().click();
const tab = (page, name) => page.getByRole('tab', { name });

/** Makes a case from the typed name; `recorded` is the name the case gets. */
async function createCase(page, typed, recorded = typed) {
  await page.locator('.cl-toolbar').getByRole('button', { name: 'New case' }).click();
  const prompt = page.getByRole('dialog', { name: 'New case' });
  await prompt.locator('input').fill(typed);
  await prompt.getByRole('button', { name: 'Create' }).click();
  await page.locator('.cl-notice', { hasText: `Created “${recorded}”. It is now the open case.` }).waitFor();
  await page.locator('.cl-current', { hasText: recorded }).waitFor();
}

test('a case keeps its material, order, names, categories, trust marks, record and notes across a restart', async () => {
  const { page, context, errors } = await libraryPage();
  await createCase(page, 'Rivera v. Stone Harbor Ltd');
  const caseDir = path.join(library, 'Rivera v. Stone Harbor Ltd');
  assert.ok(existsSync(path.join(caseDir, '_database/case.db')));
  // The case keeps the default names of the language it was made in; its first evidence item
  // is named by them.
  assert.deepEqual(await app.call('case_meta_get', { key: 'default_video_name' }), { ok: 'Video {count}' });
  assert.deepEqual(await app.call('case_meta_get', { key: 'default_naming_language' }), { ok: 'en-US' });
  await page.getByRole('button', { name: 'Continue →' }).click();
  await page.locator('.ev-root').waitFor();
  await waitFor(() => existsSync(path.join(caseDir, 'Video 1/shots')) && existsSync(path.join(caseDir, 'Video 1/output')),
    { what: 'the material tab to make the work folders' });

  // The case copies its videos: the setting is open only while there is no material.
  await page.getByRole('checkbox', { name: 'Copy videos into the case folder' }).check();
  await queueDialog([clip('front_door.mp4'), clip('parking_lot.mp4')]);
  await page.getByRole('button', { name: '+ Add videos' }).click();
  await row(page, 'parking_lot').waitFor();
  assert.deepEqual(readdirSync(path.join(caseDir, 'videos')).sort(), ['front_door.mp4', 'parking_lot.mp4']);
  await page.locator('.ev-copy-chip', { hasText: 'Videos are copied into the case' }).waitFor();
  assert.equal(await page.getByRole('checkbox', { name: 'Copy videos into the case folder' }).count(), 0);

  // Two dropped videos ask how to take them; as a sequence the dialog shows the 5 s gap.
  await drop(page, [clip('dashcam_0001.mp4'), clip('dashcam_0002.mp4'), clip('../evidence/.lock')]);
  const chooser = page.getByRole('dialog', { name: '2 videos dropped' });
  await chooser.getByRole('button', { name: /Continuous sequence/ }).click();
  const sequence = page.getByRole('dialog', { name: 'Continuous video slices' });
  await sequence.locator('.ev-seq-gap', { hasText: 'Missing 0 min 5 s of footage' }).waitFor();
  await sequence.getByText('2 files · 1 groups').waitFor();
  await sequence.getByPlaceholder('Leave blank to use the first file name').fill('Dashcam');
  await sequence.getByRole('button', { name: 'Add' }).click();
  await row(page, 'Dashcam').locator('.ev-tag', { hasText: 'Slices' }).waitFor();

  // An image set: copies in the shots folder, in the order people count.
  await page.getByRole('button', { name: '+ Import images' }).click();
  const images = page.getByRole('dialog', { name: '+ Import images' });
  await images.getByPlaceholder('Optional — defaults to first filename').fill('Scene photos');
  await queueDialog([clip('photo_10.png'), clip('photo_2.png'), clip('photo_1.png')]);
  await images.getByRole('button', { name: 'Choose images' }).click();
  await row(page, 'Scene photos').locator('.ev-tag', { hasText: 'Image set' }).waitFor();
  await toggleRow(page, 'Scene photos');
  assert.deepEqual(await page.locator('.ev-files .ev-file-name').allTextContents(), ['photo_1.png', 'photo_2.png', 'photo_10.png']);

  // What cannot be taken is said, and nothing is added.
  await drop(page, [clip('../evidence/.lock')]);
  await page.locator('.ev-notice', { hasText: "This file type can't be dropped here" }).waitFor();
  await drop(page, [clip('photo_1.png'), clip('front_door.mp4')]);
  await page.locator('.ev-notice', { hasText: 'Drop them separately' }).waitFor();
  assert.equal(await rows(page).count(), 4);

  // Order: a ticked row moves up one place; a dragged row lands where it is dropped.
  await row(page, 'parking_lot').getByRole('checkbox').check();
  await page.getByRole('button', { name: 'Move up', exact: true }).click();
  await page.waitForFunction(() => document.querySelector('.ev-row .ev-name')?.textContent === 'parking_lot');
  await row(page, 'Scene photos').dragTo(row(page, 'front_door'));
  await page.waitForFunction(() => document.querySelectorAll('.ev-row .ev-name')[1]?.textContent === 'Scene photos');
  assert.deepEqual(await rowNames(page), ['parking_lot', 'Scene photos', 'front_door', 'Dashcam']);

  await row(page, 'front_door').getByRole('button', { name: 'Rename' }).click();
  await page.getByRole('textbox', { name: 'Rename' }).fill('Front door camera');
  await page.keyboard.press('Enter');
  await row(page, 'Front door camera').waitFor();

  // Relocation: once its copy in the case is gone, the file is found again by its hash.
  await toggleRow(page, 'parking_lot');
  await page.locator('.ev-files .ev-hash').waitFor();
  rmSync(path.join(caseDir, 'videos/parking_lot.mp4'));
  await tab(page, /Case dashboard/).click();
  await tab(page, /Material & chapters/).click();
  const missing = row(page, 'parking_lot').locator('.ev-badge', { hasText: '1 file missing' });
  await missing.waitFor();
  await toggleRow(page, 'parking_lot');
  await queueDialog(clip('parking_lot.mp4'));
  await page.getByRole('button', { name: 'Locate file…' }).click();
  const done = page.getByRole('alertdialog', { name: 'Video relocated.' });
  await done.getByRole('button', { name: 'OK' }).click();
  await missing.waitFor({ state: 'detached' });

  // Categories: the case's chapters, one of them preset on a video.
  const cats = page.locator('.ev-cats');
  await cats.getByPlaceholder('Short name').fill('一二三四五六七');
  await cats.getByText('At most 6 Chinese characters').waitFor();
  assert.equal(await cats.getByRole('button', { name: 'Add category' }).isDisabled(), true);
  await cats.getByPlaceholder('Short name').fill('Scene');
  await cats.getByRole('button', { name: 'Add category' }).click();
  await cats.locator('tbody tr', { hasText: 'Scene' }).waitFor();
  await cats.getByPlaceholder('Short name').fill('车辆');
  await cats.getByPlaceholder('Full name (chapter title, optional)').fill('Vehicles involved');
  await cats.getByPlaceholder('Short name').press('Enter');
  await cats.locator('tbody tr', { hasText: 'Vehicles involved' }).getByRole('button', { name: 'Move Up' }).click();
  await page.waitForFunction(() => document.querySelector('.ev-cats tbody tr .ev-pill')?.textContent === '车辆');
  await row(page, 'Front door camera').getByRole('button', { name: /Preset category/ }).click();
  await page.getByRole('menuitemcheckbox', { name: /Scene/ }).click();
  await row(page, 'Front door camera').locator('.ev-chip', { hasText: 'Scene' }).waitFor();
  await page.mouse.click(5, 700);

  // Trust marks: inline on a single-file video, in a dialog for a file of the image set, and the
  // case's own title for them.
  await row(page, 'Front door camera').getByRole('button', { name: /Trust credential/ }).click();
  const inline = page.getByRole('textbox', { name: 'Trust credential' });
  await inline.fill('SIG-2024-0042');
  await inline.press('Enter');
  await row(page, 'Front door camera').locator('.ev-trust-value', { hasText: 'SIG-2024-0042' }).waitFor();
  const titleHint = 'Rename the trust credential column for this case';
  await page.getByRole('button', { name: titleHint }).click();
  await page.getByRole('textbox', { name: titleHint }).fill('Notary seal');
  await page.keyboard.press('Enter');
  await page.locator('.ev-trust-head', { hasText: 'Notary seal' }).waitFor();
  await toggleRow(page, 'Scene photos');
  await page.locator('.ev-files .ev-file').first().getByRole('button', { name: 'Set the trust credential of this file' }).click();
  const trust = page.getByRole('dialog', { name: 'Notary seal' });
  await trust.locator('textarea').fill('DIGEST-77AF');
  await trust.getByRole('button', { name: 'Save' }).click();
  await page.locator('.ev-files .ev-chip.trust', { hasText: 'DIGEST-77AF' }).waitFor();

  // The case record and a note.
  await tab(page, /Case dashboard/).click();
  await page.getByRole('button', { name: 'Edit profile' }).click();
  await page.locator('#cs-caseNumber').fill('(2024) Civ. 1234');
  await page.locator('#cs-court').fill('Harbor District Court');
  await page.locator('#cs-applicant').fill('Maria Rivera');
  await page.locator('#cs-opposingParty').fill('Stone Harbor Ltd');
  await page.locator('#cs-amount').fill('1,234.567');
  assert.equal(await page.locator('#cs-amount').inputValue(), '1234.56');
  await page.getByText('RMB (in words): 壹仟贰佰叁拾肆元伍角陆分').waitFor();
  await page.locator('.ct-badge.saved', { hasText: '✓ Saved' }).waitFor();
  await page.getByRole('button', { name: '＋ Add note' }).click();
  await page.getByPlaceholder('What happened, what was agreed, what is next…').fill('Call with client: deposit receipts to follow');
  await page.getByRole('button', { name: 'Save note' }).click();
  // The note shows at once and is written behind it: the page is closed only once the database
  // has given it its id, which enables its buttons.
  await page.locator('.nt-item', { hasText: 'deposit receipts' }).getByRole('button', { name: 'Edit' }).and(page.locator(':enabled')).waitFor();
  assert.deepEqual(errors, []);
  await context.close();

  // A new program on the same files: everything is read back from the case.
  await app.stop();
  app = await startHeadless({ home });
  const again = await libraryPage();
  await again.page.locator('.cl-card', { hasText: 'Rivera v. Stone Harbor Ltd' }).getByRole('button', { name: 'Open' }).click();
  const p = again.page;
  await row(p, 'Dashcam').waitFor();
  assert.deepEqual(await rowNames(p), ['parking_lot', 'Scene photos', 'Front door camera', 'Dashcam']);
  await row(p, 'Front door camera').locator('.ev-chip', { hasText: 'Scene' }).waitFor();
  await row(p, 'Front door camera').locator('.ev-trust-value', { hasText: 'SIG-2024-0042' }).waitFor();
  await p.locator('.ev-trust-head', { hasText: 'Notary seal' }).waitFor();
  assert.deepEqual(await p.locator('.ev-cats tbody .ev-pill').allTextContents(), ['车辆', 'Scene']);
  assert.equal(await p.locator('.ev-badge.missing').count(), 0);
  await toggleRow(p, 'Scene photos');
  assert.deepEqual(await p.locator('.ev-files .ev-file-name').allTextContents(), ['photo_1.png', 'photo_2.png', 'photo_10.png']);
  await p.locator('.ev-files .ev-chip.trust', { hasText: 'DIGEST-77AF' }).waitFor();
  await tab(p, /Case dashboard/).click();
  await p.locator('.ct-hero-meta', { hasText: 'Harbor District Court' }).waitFor();
  await p.locator('.ct-chip.grey', { hasText: '(2024) Civ. 1234' }).waitFor();
  await p.locator('.nt-content', { hasText: 'deposit receipts' }).waitFor();
  await p.locator('.ct-kpi', { hasText: 'Material' }).locator('.ct-kpi-value', { hasText: '4' }).waitFor();
  await p.getByRole('button', { name: 'Edit profile' }).click();
  assert.equal(await p.locator('#cs-amount').inputValue(), '1234.56');
  assert.equal(await p.locator('#cs-opposingParty').inputValue(), 'Stone Harbor Ltd');
  assert.deepEqual(again.errors, []);
  await again.context.close();
});

test('archiving asks for videos outside the case and never overwrites; imports come back complete', async () => {
  const { page, context, errors } = await libraryPage();
  const archive = path.join(home.home, 'Archive');
  mkdirSync(archive, { recursive: true });
  const card = page.locator('.cl-card', { hasText: 'Rivera v. Stone Harbor Ltd' });

  // The relocated video lies outside the case folder, so a plain copy would not be complete.
  await card.getByRole('button', { name: 'Archive' }).click();
  const ask = page.getByRole('alertdialog', { name: 'Archive case' });
  await ask.getByText('refers to videos outside its folder').waitFor();
  await queueDialog(archive);
  await ask.getByRole('button', { name: 'Yes, copy videos too' }).click();
  const dest = path.join(archive, 'Rivera v. Stone Harbor Ltd');
  await page.locator('.cl-notice', { hasText: `original videos` }).waitFor();
  assert.match(await page.locator('.cl-notice').textContent(), new RegExp(`^Archived “Rivera v\\. Stone Harbor Ltd”: 7 original videos \\([\\d.]+ MB\\) to ${dest}; source case kept$`));
  assert.ok(readdirSync(path.join(dest, 'videos')).includes('parking_lot.mp4'));

  // The same archive folder again: the next free name, here with the case files only.
  await card.getByRole('button', { name: 'Archive' }).click();
  await queueDialog(archive);
  await ask.getByRole('button', { name: 'No, archive case files only' }).click();
  await page.locator('.cl-notice', { hasText: `to ${dest}(1);` }).waitFor();

  // A copy of the archive under a name of its own comes into the library with its videos.
  const copy = path.join(archive, 'Rivera archive copy');
  cpSync(dest, copy, { recursive: true });
  await page.getByRole('button', { name: 'Import case' }).click();
  await queueDialog(copy);
  await page.getByRole('dialog', { name: 'Import a case' }).getByRole('button', { name: /Copy into the library/ }).click();
  await page.locator('.cl-notice', { hasText: 'Imported “Rivera archive copy”' }).waitFor();
  assert.ok(existsSync(path.join(copy, '_database/case.db')), 'a copy keeps the picked folder');
  const imported = page.locator('.cl-card').filter({ has: page.locator(`[title="${path.join(library, 'Rivera archive copy')}"]`) });
  await imported.getByRole('button', { name: 'Open' }).click();
  await row(page, 'parking_lot').waitFor();
  await page.locator('.ev-table-wrap[aria-busy="false"]').waitFor();
  assert.equal(await page.locator('.ev-badge.missing').count(), 0);
  await page.getByRole('button', { name: /Case list/ }).click();

  // Refused before anything is copied: a name the library holds, and a folder that is no case.
  for (const [picked, reason] of [
    [dest, 'A case named “Rivera v. Stone Harbor Ltd” already exists in the case library'],
    [path.join(archive, 'Not a case'), 'This folder is not a valid case'],
  ]) {
    mkdirSync(picked, { recursive: true });
    await page.getByRole('button', { name: 'Import case' }).click();
    await queueDialog(picked);
    await page.getByRole('dialog', { name: 'Import a case' }).getByRole('button', { name: /Copy into the library/ }).click();
    const failed = page.getByRole('alertdialog', { name: 'Import failed' });
    await failed.getByText(reason).waitFor();
    await failed.getByRole('button', { name: 'OK' }).click();
  }
  assert.ok(!existsSync(path.join(library, 'Not a case')));
  assert.deepEqual(errors, []);
  await context.close();
});

test('a new case always gets a new folder inside the library', async () => {
  const { page, context, errors } = await libraryPage();
  mkdirSync(path.join(library, 'Smith v. Jones'));
  const listed = readdirSync(library).filter((n) => existsSync(path.join(library, n, '_database'))).length;
  for (const [typed, folder] of [
    ['..', `Case ${listed + 1}`],
    ['Smith v. Jones', 'Smith v. Jones(1)'],
    ['张某诉李某房屋租赁合同纠纷', '张某诉李某房屋租赁合同纠纷'],
    ['Lee / Park: 2024', 'Lee _ Park_ 2024'],
  ]) {
    await createCase(page, typed, typed === '..' ? folder : typed);
    assert.ok(existsSync(path.join(library, folder, '_database/case.db')), folder);
  }
  assert.ok(!existsSync(path.join(library, 'Smith v. Jones/_database')), 'the folder that was there is not a case');
  assert.ok(!existsSync(path.join(home.home, '_database')), 'nothing was made above the library');

  // Another library folder: its (empty) list is shown, the open case stays open.
  const other = path.join(home.home, 'Other library');
  mkdirSync(other);
  await queueDialog(other);
  await page.getByRole('button', { name: 'Change library folder' }).click();
  await page.locator('.cl-notice', { hasText: `The case library is now ${other}` }).waitFor();
  await page.locator('.cl-empty-title', { hasText: 'No cases yet' }).waitFor();
  await queueDialog(library);
  await page.getByRole('button', { name: 'Change library folder' }).click();
  await page.locator('.cl-current', { hasText: 'Lee / Park: 2024' }).waitFor();

  // The open case's folder removed from outside: the case is closed and leaves the list.
  const cards = await page.locator('.cl-card').count();
  rmSync(path.join(library, 'Lee _ Park_ 2024'), { recursive: true });
  await page.locator('.cl-current').waitFor({ state: 'detached', timeout: 10_000 });
  await page.locator('.app-side-group').waitFor({ state: 'detached' });
  await page.waitForFunction((n) => document.querySelectorAll('.cl-card').length === n, cards);
  assert.equal(await page.locator('.cl-card', { hasText: 'Lee / Park' }).count(), 0);
  assert.match(await page.locator('.cl-sub').textContent(), /Current: —$/);
  assert.deepEqual(errors, []);
  await context.close();
});

test('a copy into the case that fails says why and adds nothing', async () => {
  const { page, context } = await libraryPage();
  await createCase(page, 'Copy trouble');
  await page.getByRole('button', { name: 'Continue →' }).click();
  await page.getByRole('checkbox', { name: 'Copy videos into the case folder' }).check();
  writeFileSync(path.join(library, 'Copy trouble/videos'), 'a file where the videos folder belongs');
  await queueDialog([clip('front_door.mp4')]);
  await page.getByRole('button', { name: '+ Add videos' }).click();
  await page.locator('.ev-notice', { hasText: 'Failed to add video: front_door.mp4 (' }).waitFor();
  assert.equal(await rows(page).count(), 0);
  await context.close();
});

/** A copy of an evidence clip outside the case, under a name of its own. */
function evidenceCopy(folder, name) {
  const dir = path.join(home.home, folder);
  mkdirSync(dir, { recursive: true });
  cpSync(clip('front_door.mp4'), path.join(dir, name));
  return path.join(dir, name);
}

test('a case whose database cannot be read leaves the open case open, and every later write reaches it', async () => {
  const { page, context, errors } = await libraryPage();
  await createCase(page, 'Harbor appeal');
  const good = path.join(library, 'Harbor appeal');
  await page.getByRole('button', { name: 'Continue →' }).click();
  await queueDialog([evidenceCopy('Harbor evidence', 'door.mp4')]);
  await page.getByRole('button', { name: '+ Add videos' }).click();
  await row(page, 'door').waitFor();
  await page.getByRole('button', { name: /Case list/ }).click();

  const broken = path.join(library, 'Broken case');
  mkdirSync(path.join(broken, '_database'), { recursive: true });
  writeFileSync(path.join(broken, '_database/case.db'), 'not a database, only text that says so');
  await page.getByRole('button', { name: 'Scan the case library again' }).click();
  await page.locator('.cl-card', { hasText: 'Broken case' }).getByRole('button', { name: 'Open' }).click();
  await page.locator('.cl-notice', { hasText: `This folder cannot be opened: ${broken}` }).waitFor();
  // The page and the backend agree: the case open before is open again.
  assert.deepEqual(await app.call('case_dir_get'), { ok: good });
  await page.locator('.cl-current', { hasText: 'Harbor appeal' }).waitFor();

  // Back to the case: every write below must reach its database.
  await page.locator('.cl-current').getByRole('button', { name: 'Continue →' }).click();
  await row(page, 'door').getByRole('button', { name: 'Rename' }).click();
  await page.getByRole('textbox', { name: 'Rename' }).fill('Door camera');
  await page.keyboard.press('Enter');
  await row(page, 'Door camera').waitFor();
  const cats = page.locator('.ev-cats');
  await cats.getByPlaceholder('Short name').fill('Entrance');
  await cats.getByRole('button', { name: 'Add category' }).click();
  await cats.locator('tbody tr', { hasText: 'Entrance' }).waitFor();
  await row(page, 'Door camera').getByRole('button', { name: /Preset category/ }).click();
  await page.getByRole('menuitemcheckbox', { name: /Entrance/ }).click();
  await page.keyboard.press('Escape');
  await page.getByRole('menu').waitFor({ state: 'detached' });
  await row(page, 'Door camera').getByRole('button', { name: /Trust credential/ }).click();
  await page.getByRole('textbox', { name: 'Trust credential' }).fill('SIG-7');
  await page.keyboard.press('Enter');
  await row(page, 'Door camera').locator('.ev-trust-value', { hasText: 'SIG-7' }).waitFor();
  const projectId = await page.evaluate(() => JSON.parse(localStorage.getItem('nubix.current')).projectId);
  const [[videoId, tagId]] = await waitFor(async () => {
    const links = (await app.call('video_categories', { project_id: projectId })).ok;
    return links?.length === 1 && links;
  }, { timeout: 15_000, interval: 100, what: "the video's tag link" });
  assert.deepEqual((await app.call('tag_list')).ok.find((x) => x.id === tagId)?.name, 'Entrance');
  await waitFor(async () => (await app.call('video_trust_list', { project_id: projectId })).ok?.[0]?.[2] === 'SIG-7',
    { timeout: 15_000, interval: 100, what: "the video's trust credential" });

  await tab(page, /Case dashboard/).click();
  await page.getByRole('button', { name: 'Edit profile' }).click();
  await page.locator('#cs-court').fill('Harbor District Court');
  await page.locator('.ct-badge.saved', { hasText: '✓ Saved' }).waitFor();
  await page.getByRole('button', { name: '＋ Add note' }).click();
  await page.getByPlaceholder('What happened, what was agreed, what is next…').fill('Written after the failed switch');
  await page.getByRole('button', { name: 'Save note' }).click();
  // A note shows its buttons enabled once the database has given it its id.
  await page.locator('.nt-item', { hasText: 'Written after the failed switch' }).getByRole('button', { name: 'Edit' }).and(page.locator(':enabled')).waitFor();
  assert.deepEqual(errors, []);
  await context.close();

  // A new program on the same files reads all of it back.
  await app.stop();
  app = await startHeadless({ home });
  const opened = await app.call('case_open', { path: good });
  try {
    const snap = opened.ok;
    assert.equal(snap.case.court, 'Harbor District Court');
    assert.deepEqual(snap.notes.map((n) => n.content), ['Written after the failed switch']);
    assert.deepEqual(snap.projects[0].videos.map((v) => [v.id, v.name]), [[videoId, 'Door camera']]);
    assert.deepEqual((await app.call('video_categories', { project_id: projectId })).ok, [[videoId, tagId]]);
    assert.deepEqual((await app.call('video_trust_list', { project_id: projectId })).ok.map((m) => m.slice(1)), [['Trust credential', 'SIG-7']]);
  } finally {
    await app.call('case_close');
  }
});

test('relocating a video to a file of another name saves the new place and says what became of the shots', async () => {
  const { page, context, errors } = await libraryPage();
  await createCase(page, 'Moved footage');
  const caseDir = path.join(library, 'Moved footage');
  await page.getByRole('button', { name: 'Continue →' }).click();
  const first = evidenceCopy('Moved evidence', 'lobby.mp4');
  await queueDialog([first]);
  await page.getByRole('button', { name: '+ Add videos' }).click();
  await toggleRow(page, 'lobby');
  await page.locator('.ev-files .ev-hash').waitFor();

  // The file is renamed outside the program; it is found again by its hash under its new name.
  const moved = path.join(path.dirname(first), 'lobby-2024-05-01.mp4');
  renameSync(first, moved);
  await tab(page, /Case dashboard/).click();
  await tab(page, /Material & chapters/).click();
  const missing = row(page, 'lobby').locator('.ev-badge', { hasText: '1 file missing' });
  await missing.waitFor();
  // The row opens from the keyboard as it does with a click.
  await row(page, 'lobby').focus();
  await page.keyboard.press('Enter');
  await queueDialog(moved);
  await page.getByRole('button', { name: 'Locate file…' }).click();
  // The video has no screenshots yet, so there is nothing to rename after it.
  const told = page.getByRole('alertdialog', { name: 'Video relocated.', exact: true });
  await told.waitFor();
  await page.keyboard.press('Escape');
  await told.waitFor({ state: 'detached' });
  await missing.waitFor({ state: 'detached' });
  assert.deepEqual((await app.call('list_case_videos', { case_dir: caseDir })).ok.map((v) => v.srcPath), [moved]);
  assert.deepEqual(errors, []);
  await context.close();
});

test('screenshots of the case list, the case tab and the material tab in English and Chinese', async () => {
  const dir = screenshotDir();
  for (const locale of ['en-US', 'zh-CN']) {
    const { page, context, errors } = await libraryPage(locale);
    const rivera = page.locator('.cl-card').filter({ has: page.locator(`[title="${path.join(library, 'Rivera v. Stone Harbor Ltd')}"]`) });
    await rivera.getByRole('button').first().click();
    await row(page, 'Dashcam').waitFor();
    await page.getByRole('button', { name: /Case list|案件列表/ }).click();
    await page.locator('.cl-current .cl-stats span').first().waitFor();
    await page.waitForFunction(() => [...document.querySelectorAll('.cl-card')].every((c) => c.querySelector('.cl-stats span')));
    await page.screenshot({ path: path.join(dir, `case-list-${locale}.png`) });

    await page.locator('.cl-current').getByRole('button').first().click();
    await toggleRow(page, 'Front door camera');
    await page.locator('.ev-files .ev-hash').waitFor();
    await page.locator('.content').evaluate((el) => el.scrollTo(0, 250));
    await page.screenshot({ path: path.join(dir, `material-${locale}.png`) });

    await page.getByRole('tab').first().click();
    await page.locator('.ct-kpi-value', { hasText: '4' }).waitFor();
    await page.screenshot({ path: path.join(dir, `case-tab-${locale}.png`) });
    await page.getByRole('button', { name: /Edit profile|编辑档案/ }).click();
    await page.locator('.ct-profile').evaluate((el) => el.scrollIntoView({ block: 'start' }));
    await page.screenshot({ path: path.join(dir, `case-profile-${locale}.png`) });
    assert.deepEqual(errors, []);
    await context.close();
  }
});
