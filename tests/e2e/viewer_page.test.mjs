// The viewer window's page in a browser against `quillmark --headless`: opened as a second page
// ("?view=viewer") on the target the main window leaves in local storage, it steps through the
// shots, zooms, shows the info panel, draws a mark with every tool, saves them by itself, and
// leaves the case open when it goes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import path from 'node:path';
import { launchBrowser, screenshotDir, startHeadless, waitFor } from './harness.mjs';
import { fileRecord, makeCase, ok, png, shotRecord, writeFile } from './shot_case.mjs';

/** A 480x300 picture with bands and a grid, so that mosaics and marks show. */
const picture = (tint) => png(480, 300, (x, y) => [(x * 7 + tint) % 256, (y * 5) % 256, ((x >> 4) + (y >> 4)) % 2 ? 230 : 40]);

async function viewerCase(t) {
  const app = await startHeadless();
  t.after(() => app.close());
  const { caseDir, videos } = await makeCase(app, [['v1', [fileRecord(0, 'cam.mp4')]]]);
  const fileId = videos.v1.files[0].id;
  const ids = [];
  for (const [i, time] of [[0, 3], [1, 1], [2, 2]]) {
    const rel = `Item1/shots/raw/cam@${time}.00.png`;
    writeFile(path.join(caseDir, rel), picture(i * 60));
    ids.push(ok(await app.call('shot_upsert', { shot: shotRecord(fileId, rel, { timeSecs: time }) })).id);
  }
  const [last, first, middle] = ids;
  ok(await app.call('shot_caption_set', { shot_id: middle, body: 'North gate, 22:14' }));
  ok(await app.call('shot_note_upsert', { note: { shotId: middle, purpose: 'evidence', body: 'Van arrives' } }));
  ok(await app.call('shot_note_upsert', { note: { shotId: middle, purpose: 'internal', body: 'ask the guard' } }));
  return { app, caseDir, first, middle, last };
}

async function viewerPage(browser, app, target, locale = 'en-US') {
  const context = await browser.newContext({ viewport: { width: 1280, height: 820 }, locale });
  // Only the program's pages: about:blank, where the test leaves the page, has no storage.
  await context.addInitScript(`if (location.protocol.startsWith('http')) localStorage.setItem('nubix.viewer.target', ${JSON.stringify(JSON.stringify(target))});`);
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  const sent = [];
  page.on('request', (r) => {
    const m = r.url().match(/\/ipc\/([a-z_]+)$/);
    if (m) sent.push({ cmd: m[1], body: r.postData() });
  });
  const url = new URL(app.ready.page);
  url.searchParams.set('view', 'viewer');
  await page.goto(url.href);
  await page.locator('img.sv-image').waitFor();
  await page.waitForFunction(() => document.querySelector('img.sv-image')?.naturalWidth > 0);
  return { page, context, errors, sent };
}

const drag = async (page, box, from, to) => {
  await page.mouse.move(box.x + from[0] * box.width, box.y + from[1] * box.height);
  await page.mouse.down();
  await page.mouse.move(box.x + ((from[0] + to[0]) / 2) * box.width, box.y + ((from[1] + to[1]) / 2) * box.height, { steps: 4 });
  await page.mouse.move(box.x + to[0] * box.width, box.y + to[1] * box.height, { steps: 4 });
  await page.mouse.up();
};

test('the viewer page: moving, zoom, info panel, every tool, autosave, reload and leaving', async (t) => {
  const { app, middle, last } = await viewerCase(t);
  const browser = await launchBrowser();
  t.after(() => browser.close());
  const { page, context, errors, sent } = await viewerPage(browser, app, { projectId: 'p1', shotId: middle });
  const position = () => page.locator('.sv-pos').textContent();

  // The target shot among the shots in time order; arrows and buttons move, and stop at the ends.
  assert.equal(await position(), '2 / 3');
  await page.keyboard.press('ArrowRight');
  await waitFor(async () => (await position()) === '3 / 3', { what: 'the next shot' });
  assert.equal(await page.getByRole('button', { name: 'Next' }).isDisabled(), true);
  await page.keyboard.press('ArrowRight');
  await page.getByRole('button', { name: 'Previous' }).click();
  await waitFor(async () => (await position()) === '2 / 3', { what: 'the previous shot' });
  assert.equal(await page.locator('.sv-caption').textContent(), 'North gate, 22:14');

  // Zoom by button, key and wheel; reset.
  const zoom = () => page.locator('.sv-zoom').textContent();
  await page.getByRole('button', { name: 'Zoom in' }).click();
  assert.equal(await zoom(), '125%');
  await page.keyboard.press('-');
  assert.equal(await zoom(), '100%');
  const area = await page.locator('.sv-area').boundingBox();
  await page.mouse.move(area.x + area.width / 2 + 50, area.y + area.height / 2);
  await page.mouse.wheel(0, -100);
  await waitFor(async () => (await zoom()) === '115%', { what: 'the wheel zoom' });
  await page.getByRole('button', { name: 'Reset zoom' }).click();
  assert.equal(await zoom(), '100%');

  // The info panel: caption, the notes of the shown purposes, the source facts.
  await page.getByRole('button', { name: 'Info' }).click();
  const info = await page.locator('.sv-info').textContent();
  assert.match(info, /North gate, 22:14/);
  assert.match(info, /In document \(1\)Van arrives/);
  assert.doesNotMatch(info, /ask the guard/);
  assert.match(info, /cam\.mp4/);

  // Every tool draws a mark; select moves the highlighter field.
  const img = await page.locator('img.sv-image').boundingBox();
  const tool = (name) => page.locator(`.sv-tool[data-tool="${name}"]`).click();
  const strokes = [
    ['rect', [0.05, 0.05], [0.3, 0.3]],
    ['highlight', [0.35, 0.05], [0.6, 0.2]],
    ['arrow', [0.7, 0.1], [0.9, 0.35]],
    ['wave', [0.05, 0.45], [0.45, 0.45]],
    ['pen', [0.55, 0.45], [0.9, 0.6]],
    ['mosaic', [0.05, 0.6], [0.3, 0.9]],
    ['mask', [0.35, 0.7], [0.5, 0.9]],
  ];
  for (const [name, from, to] of strokes) {
    await tool(name);
    await drag(page, img, from, to);
  }
  await tool('text');
  await page.mouse.click(img.x + 0.6 * img.width, img.y + 0.8 * img.height);
  await page.locator('.sv-text-box').fill('  Gate  ');
  await page.keyboard.press('Control+Enter');
  await page.locator('.sv-text-box').waitFor({ state: 'detached' });
  await tool('select');
  await page.locator('.sv-select-stage canvas').first().waitFor();
  await drag(page, img, [0.475, 0.125], [0.525, 0.15]);
  await page.getByRole('button', { name: 'Done' }).click();

  // Saved by itself; the stored items are the ones the page drew.
  // Not by its text alone: "Saved" is found in "Unsaved" too.
  await page.locator('.sv-save-state:not(.dirty)', { hasText: 'Saved' }).waitFor();
  const saves = sent.filter((s) => s.cmd === 'shot_annotation_save').map((s) => JSON.parse(s.body));
  const drawn = saves.at(-1).items;
  assert.deepEqual(drawn.map((i) => i.kind), ['rect', 'highlight', 'arrow', 'wave', 'pen', 'mosaic', 'mask', 'text']);
  assert.equal(drawn[7].text, 'Gate');
  assert.equal(drawn[6].color, '#000000');
  assert.ok(Math.abs(drawn[1].x - 0.4) < 0.02 && Math.abs(drawn[1].y - 0.075) < 0.02, JSON.stringify(drawn[1]));
  const stored = ok(await app.call('shot_annotation_get', { shot_id: middle }));
  assert.deepEqual(stored.items, drawn);

  // After a reload the image with its marks looks the same.
  await page.getByRole('button', { name: 'Info' }).click();
  await page.mouse.move(0, 0);
  const before = await page.locator('.sv-frame').screenshot();
  await page.reload();
  await page.locator('img.sv-image').waitFor();
  await page.waitForFunction(() => document.querySelectorAll('.sv-overlay-svg [data-kind]').length === 7);
  const after = await page.locator('.sv-frame').screenshot();
  assert.ok(before.equals(after), 'the image with its marks differs after the reload');
  assert.deepEqual(ok(await app.call('shot_annotation_get', { shot_id: last })).items, []);

  // Leaving the viewer page leaves the case open.
  await page.goto('about:blank');
  await page.close();
  assert.deepEqual(sent.filter((s) => s.cmd === 'case_close'), []);
  assert.equal(typeof ok(await app.call('case_dir_get')), 'string');
  assert.deepEqual(errors, []);
  await context.close();
});

test('screenshots of the viewer with marks and the info panel in English and Chinese', async (t) => {
  const { app, middle } = await viewerCase(t);
  ok(await app.call('shot_annotation_save', {
    shot_id: middle,
    items: [
      { kind: 'rect', color: '#ff3b30', size: 3, x: 0.05, y: 0.08, w: 0.3, h: 0.35 },
      { kind: 'highlight', color: '#ffe066', size: 3, x: 0.45, y: 0.1, w: 0.3, h: 0.12 },
      { kind: 'arrow', color: '#ff3b30', size: 4, x1: 0.85, y1: 0.7, x2: 0.6, y2: 0.4 },
      { kind: 'wave', color: '#2f6feb', size: 3, x1: 0.1, y1: 0.6, x2: 0.5, y2: 0.6, amp: 3.5 },
      { kind: 'mosaic', color: '#ff3b30', size: 3, x: 0.55, y: 0.75, w: 0.2, h: 0.2 },
      { kind: 'text', color: '#ffffff', size: 24, x: 0.1, y: 0.85, text: 'Gate 2' },
    ],
  }));
  const browser = await launchBrowser();
  t.after(() => browser.close());
  for (const locale of ['en-US', 'zh-CN']) {
    const { page, context, errors } = await viewerPage(browser, app, { projectId: 'p1', shotId: middle }, locale);
    await page.locator('.sv-toggle').nth(2).click();
    await page.locator('.sv-facts').waitFor();
    await page.waitForFunction(() => document.querySelectorAll('.sv-overlay-svg [data-kind]').length === 5);
    await page.locator('.sv-tool[data-tool="wave"]').click();
    writeFileSync(path.join(screenshotDir(), `viewer-${locale}.png`), await page.screenshot());
    assert.deepEqual(errors, []);
    await context.close();
  }
});
