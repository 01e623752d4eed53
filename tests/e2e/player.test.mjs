// The player tab in Chromium against the headless program: plays, seeks and steps an H.264
// video, captures frames into shots whose images equal ffmpeg's frame at the recorded time,
// refuses a duplicate, deletes from the strip, captures a deleted image again from the banner
// of the document tab; remuxes an MKV, transcodes an HEVC video after asking, steps across the
// seams of three clips and shows an image set; screenshots in English and Chinese.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, rmSync } from 'node:fs';
import path from 'node:path';
import { launchBrowser, readyPage, repoRoot, screenshotDir, startHeadless, waitFor } from './harness.mjs';
import { ffmpegFrame, fileRecord, loaded, makeCase, measurePsnr, ok, pngHeader, videoRecord } from './shot_case.mjs';

const fixtures = path.join(repoRoot, 'build-test/fixtures/player');
const fx = (name) => path.join(fixtures, name);

let app;
let browser;
let library;
let caseDir;

before(async () => {
  execFileSync('bash', [path.join(repoRoot, 'tests/fixtures/make_player.sh'), fixtures]);
  app = await startHeadless();
  library = path.join(app.home.root, 'library');
  mkdirSync(library, { recursive: true });
  const made = await makeCase(
    app,
    [
      ['v1', [fileRecord(0, 'waves.mp4', { origin: fx('waves.mp4'), duration: 4 })], { name: 'Waves' }],
      ['v2', [fileRecord(0, 'waves.mkv', { origin: fx('waves.mkv') })], { name: 'Waves MKV' }],
      ['v3', [fileRecord(0, 'hevc.mp4', { origin: fx('hevc.mp4') })], { name: 'HEVC' }],
      [
        'v4',
        [0, 1, 2].map((k) => fileRecord(k, `seq_00${k}.mp4`, { origin: fx(`seq_00${k}.mp4`), duration: 2 })),
        { name: 'Dashcam' },
      ],
      ['v5', [fileRecord(0, 'still_1.png', { origin: fx('still_1.png') }), fileRecord(1, 'still_2.png', { origin: fx('still_2.png') })], { name: 'Stills', kind: 'images' }],
    ],
    { caseName: 'Player case' },
  );
  caseDir = made.caseDir;
  ok(await app.call('tag_create', { name: 'Door', name_long: '' }));
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await app?.close();
});

async function openPlayer(locale = 'en-US') {
  // The notices the player showed, kept for the failure messages of this test.
  const init = `window.__notices = [];
  window.addEventListener('unhandledrejection', (e) => window.__notices.push('rejection: ' + (e.reason && (e.reason.stack || e.reason.message) || e.reason)));
  window.addEventListener('error', (e) => window.__notices.push('error: ' + e.message));
  new MutationObserver(() => {
    const n = document.querySelector('.player-notice');
    if (n && window.__notices.at(-1) !== n.textContent) window.__notices.push(n.textContent);
  }).observe(document, { subtree: true, childList: true, characterData: true });`;
  const opened = await readyPage(browser, app, { settings: { caseRoot: library, locale }, locale, init });
  const { page } = opened;
  await page.locator('.cl-card', { hasText: 'Player case' }).getByRole('button', { name: locale === 'en-US' ? 'Open' : '打开' }).click();
  await page.getByRole('tab', { name: locale === 'en-US' ? '3. Play / Capture' : '3. 播放/截图' }).click();
  await page.locator('.player-tab').waitFor();
  return opened;
}

const video = (page) => page.locator('video.player-video');

// A seek is done when the element has seeked and has presented the frame at the new time: a
// capture right after 'seeked' alone can find the web view still compositing it.
async function seekTo(page, secs) {
  await page.evaluate(
    (t) =>
      new Promise((resolve, reject) => {
        const v = document.querySelector('video.player-video');
        v.pause();
        let seeked = false;
        let presented = false;
        const done = () => seeked && presented && resolve();
        const limit = setTimeout(() => reject(new Error(`no frame presented at ${t} s`)), 10_000);
        const frame = (_now, m) => {
          if (Math.abs(m.mediaTime - t) < 0.05) {
            presented = true;
            clearTimeout(limit);
            done();
          } else {
            v.requestVideoFrameCallback(frame);
          }
        };
        v.requestVideoFrameCallback(frame);
        v.addEventListener('seeked', () => { seeked = true; done(); }, { once: true });
        v.currentTime = t;
      }),
    secs,
  );
}

const now = (page) => page.evaluate(() => document.querySelector('video.player-video').currentTime);
const notice = (page, text) => page.locator('.player-notice', { hasText: text }).waitFor();
const cell = (page, name) => page.locator('.shot-strip .cell').filter({ has: page.locator(`img[alt="${name}"]`) });

test('capture: the shot equals ffmpeg\'s frame at its time, with thumbnail, record, cell and mark', async () => {
  const { page, context, errors } = await openPlayer();
  await loaded(page, 'waves.mp4');
  const raw = path.join(caseDir, 'Item1/shots/raw');

  // Seek by the bar: the middle of the bar is the middle of the video.
  const bar = page.locator('.player-seek .bar');
  const box = await bar.boundingBox();
  await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
  await waitFor(async () => Math.abs((await now(page)) - 2) < 0.1, { what: 'the bar seek' });

  // Steps: one second, then exactly one frame.
  await seekTo(page, 1);
  await page.keyboard.press('ArrowRight');
  await waitFor(async () => Math.abs((await now(page)) - 2) < 0.01, { what: 'a one-second step' });
  await page.keyboard.press('Shift+ArrowRight');
  await waitFor(async () => Math.abs((await now(page)) - 2.04) < 0.01, { what: 'a one-frame step' });

  // Capture by Enter between two frames.
  await seekTo(page, 1.02);
  await page.keyboard.press('Enter');
  const shotFile = path.join(raw, 'waves@1.02.png');
  await waitFor(() => existsSync(shotFile), { what: 'the shot file' });
  await cell(page, 'waves@1.02.png').waitFor();
  const shots = ok(await app.call('shots_list_video', { video_id: 'v1' }));
  assert.equal(shots.length, 1);
  assert.equal(shots[0].timeSecs, 1.02);
  assert.equal(shots[0].relPath, 'Item1/shots/raw/waves@1.02.png');
  assert.equal(shots[0].thumbRelPath, 'Item1/shots/.thumbs/waves@1.02.png');
  const thumb = pngHeader(readFileSync(path.join(caseDir, shots[0].thumbRelPath)));
  assert.equal(thumb.width, 480);
  assert.equal(thumb.height, 360);
  assert.deepEqual(pngHeader(readFileSync(shotFile)).width, 320);
  await page.locator('.player-seek .mark').first().waitFor();

  const tmp = path.join(app.home.root, 'frames');
  mkdirSync(tmp, { recursive: true });
  // 1.02 s lies in frame 25 (1.00 s to 1.04 s).
  const same = measurePsnr(shotFile, ffmpegFrame(fx('waves.mp4'), 25, path.join(tmp, 'at.png')));
  const before = measurePsnr(shotFile, ffmpegFrame(fx('waves.mp4'), 24, path.join(tmp, 'before.png')));
  const later = measurePsnr(shotFile, ffmpegFrame(fx('waves.mp4'), 26, path.join(tmp, 'later.png')));
  assert.ok(same >= 35, `PSNR with its own frame: ${same} dB`);
  assert.ok(before < 30 && later < 30, `PSNR with the neighbours: ${before}, ${later} dB`);

  // The same frame again is refused.
  await page.keyboard.press('Enter');
  await notice(page, 'Skipped: identical to the previous screenshot');

  // A mark on the bar seeks back to its shot.
  await seekTo(page, 3);
  await page.locator('.player-seek .mark').first().dispatchEvent('pointerdown');
  await waitFor(async () => Math.abs((await now(page)) - 1.02) < 0.01, { what: 'the mark seek' });

  // Continuous mode, capture by the button: playback is not paused by the capture.
  await page.getByRole('button', { name: 'Continuous', exact: true }).click();
  await seekTo(page, 2.5);
  await page.getByRole('button', { name: 'Capture', exact: true }).click();
  await notice(page, 'Captured #2 (continuous)');
  await cell(page, 'waves@2.50.png').waitFor();

  // A digit toggles the preset tag while no shot is selected.
  await page.locator('.player-detail .detail-close, .player-detail header button').first().click().catch(() => {});
  await page.keyboard.press('1');
  await waitFor(() => page.evaluate(() => localStorage.getItem('nubix.tags.sticky.p1')), { what: 'the preset tag' });

  // Each capture reports its figures.
  const diag = () => {
    const log = path.join(app.home.env.XDG_DATA_HOME, 'com.stillmaker.tool.v2', 'diagnostics.log');
    const lines = existsSync(log) ? readFileSync(log, 'utf8').split('\n') : [];
    return (code) => lines.filter((l) => l.includes(`] ${code} `)).map((l) => JSON.parse(l.slice(l.indexOf(`] ${code} `) + code.length + 3)));
  };
  await waitFor(() => diag()('SHOT_COMMIT').length === 2, { what: 'the capture diagnostics' });
  const read = diag();
  assert.equal(read('SHOT_TIMING').length, 2);
  assert.ok(read('SHOT_TIMING').every((d) => d.w === 320 && d.h === 240 && d.saved >= 0));
  assert.ok(read('SHOT_MAINBLOCK').every((d) => d.after >= 0) && read('SHOT_MAINBLOCK').length === 2);
  assert.ok(read('UPSERT_BLOCK').every((d) => d.delay >= 0) && read('UPSERT_BLOCK').length === 2);
  for (const k of ['fileid', 'db', 'tags', 'detail', 'end', 'ipc', 'gap', 'beats', 'tagsIpc', 'tagsGap', 'assemble', 'tSend', 'tRes']) {
    assert.ok(k in read('SHOT_COMMIT')[1], `SHOT_COMMIT has ${k}`);
  }

  // Delete from the strip: record and image go.
  await cell(page, 'waves@2.50.png').locator('.del').click();
  await notice(page, 'Deleted: waves@2.50.png');
  assert.equal(existsSync(path.join(raw, 'waves@2.50.png')), false);
  assert.deepEqual(ok(await app.call('shots_list_video', { video_id: 'v1' })).map((s) => s.name), ['waves@1.02.png']);

  await cell(page, 'waves@1.02.png').click();
  await page.screenshot({ path: path.join(screenshotDir(), 'player-en-US.png') });

  // The image of a shot is deleted on disk; the document tab's banner captures it again.
  rmSync(shotFile);
  await page.getByRole('tab', { name: '6. Document output' }).click();
  await page.locator('.missing-shots', { hasText: 'screenshot files missing from disk' }).waitFor();
  await page.getByRole('button', { name: 'Re-capture' }).click();
  await page.locator('.missing-shots', { hasText: 'Re-captured 1 screenshot' }).waitFor();
  assert.equal(pngHeader(readFileSync(shotFile)).width, 320);
  assert.deepEqual(errors, []);
  await context.close();
});

test('an MKV is remuxed with its badge, HEVC asks before it is transcoded, clips step across seams, an image set shows', async () => {
  const { page, context } = await openPlayer('zh-CN');
  const list = page.locator('nav.playlist');

  await list.getByRole('button', { name: /Waves MKV/ }).click();
  await loaded(page, '转码');
  await list.locator('.badge', { hasText: '已快转' }).waitFor();

  const canHevc = await page.evaluate(() => document.createElement('video').canPlayType('video/mp4; codecs="hvc1.1.6.L93.B0"'));
  await list.getByRole('button', { name: /HEVC/ }).click();
  if (canHevc === '') {
    const ask = page.getByRole('dialog', { name: '需要转码' });
    await ask.waitFor();
    await page.screenshot({ path: path.join(screenshotDir(), 'player-transcode-question-zh-CN.png') });
    await ask.getByRole('button', { name: '继续转码' }).click();
    const overlay = page.locator('.player-progress');
    await overlay.waitFor({ timeout: 10000 }).then(
      () => page.screenshot({ path: path.join(screenshotDir(), 'player-transcode-zh-CN.png') }),
      () => {},
    );
    await loaded(page, '-v12.mp4');
  } else {
    await loaded(page, 'hevc.mp4');
  }

  // Three clips of two seconds each: a step of one second from 1.3 s lands 0.3 s into the next
  // clip, and a step back lands where it started.
  await list.getByRole('button', { name: /Dashcam/ }).click();
  await loaded(page, 'seq_000.mp4');
  await seekTo(page, 1.3);
  await page.keyboard.press('ArrowRight');
  await loaded(page, 'seq_001.mp4');
  await waitFor(async () => Math.abs((await now(page)) - 0.3) < 0.05, { what: 'the landing in the next clip' });
  await page.keyboard.press('ArrowLeft');
  await loaded(page, 'seq_000.mp4');
  await waitFor(async () => Math.abs((await now(page)) - 1.3) < 0.05, { what: 'the landing back in the first clip' });
  assert.equal(await page.locator('.player-seek .seam').count(), 2);

  // An image set: its images are its shots.
  await list.getByRole('button', { name: /Stills/ }).click();
  await page.locator('.player-image img').waitFor();
  await waitFor(async () => (await page.locator('.shot-strip .cell:not(.spacer)').count()) === 2, { what: 'the image-set shots' });
  const stills = ok(await app.call('shots_list_video', { video_id: 'v5' }));
  assert.deepEqual(stills.map((s) => [s.name, s.timeSecs]), [['still_1.png', 0], ['still_2.png', 1]]);
  assert.equal(await page.getByRole('button', { name: '截图', exact: true }).isDisabled(), true);
  await page.screenshot({ path: path.join(screenshotDir(), 'player-zh-CN.png') });
  await context.close();
});

test('detail-panel edits are found again after a restart', async () => {
  // A shot of its own: the earlier tests of this file delete and capture theirs.
  const { page, context } = await openPlayer();
  // The player opens the video used last (the image set of the test before): choose Waves.
  await page.locator('nav.playlist').getByRole('button', { name: /Waves(?! MKV)/ }).click();
  await loaded(page, 'waves.mp4');
  await seekTo(page, 3.5);
  await page.keyboard.press('Enter');
  await cell(page, 'waves@3.50.png').waitFor();
  await waitFor(async () => ok(await app.call('shots_list_video', { video_id: 'v1' })).some((s) => s.name === 'waves@3.50.png'),
    { what: 'the record of the shot' });
  await cell(page, 'waves@3.50.png').click();
  const panel = page.locator('.player-detail');
  await panel.getByRole('button', { name: 'Add caption' }).click();
  await panel.getByRole('textbox', { name: 'Caption' }).fill('Front door at dawn');
  await panel.getByRole('button', { name: 'Save caption' }).click();
  await panel.getByText('✓ Saved').waitFor();
  await context.close();

  await app.stop();
  app = await startHeadless({ home: app.home });
  const again = await openPlayer();
  await loaded(again.page, 'waves.mp4');
  await cell(again.page, 'waves@3.50.png').click();
  await again.page.locator('.player-detail').getByText('Front door at dawn').waitFor();
  const shot = ok(await app.call('shots_list_video', { video_id: 'v1' })).find((s) => s.name === 'waves@3.50.png');
  assert.equal(ok(await app.call('shot_caption_get', { shot_id: shot.id }))?.body, 'Front door at dawn');
  await again.context.close();
});
