// Timings of the player tab on the page's clock (performance.now in headless Chromium): a click
// on a playlist row until the video's first frame is presented, and the capture key (Enter) until
// the new strip cell's image has loaded, the first capture of the page apart from the later ones
// (the first one starts the frame encoder). Beside each, ffmpeg grabbing the same frame as a PNG.
// Usage: node bench/player.mjs VIDEO_A VIDEO_B RUNS
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { launchBrowser, readyPage, startHeadless } from '../tests/e2e/harness.mjs';
import { fileRecord, makeCase, ok } from '../tests/e2e/shot_case.mjs';

const [videoA, videoB, runsText] = process.argv.slice(2);
const runs = Number(runsText);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const work = mkdtempSync(path.join(tmpdir(), 'qm-player-bench-'));

function ffmpegGrab(file, secs) {
  const out = path.join(work, 'grab.png');
  const t0 = performance.now();
  execFileSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-nostdin', '-y', '-ss', String(secs), '-i', file, '-frames:v', '1', out]);
  return performance.now() - t0;
}

const app = await startHeadless();
const browser = await launchBrowser();
try {
  const library = path.join(app.home.root, 'library');
  mkdirSync(library, { recursive: true });
  await makeCase(
    app,
    [
      ['a', [fileRecord(0, path.basename(videoA), { origin: videoA, duration: 10 })], { name: 'Video A' }],
      ['b', [fileRecord(0, path.basename(videoB), { origin: videoB, duration: 10 })], { name: 'Video B' }],
    ],
    { caseName: 'Bench' },
  );
  ok(await app.call('case_close'));
  const { page } = await readyPage(browser, app, { settings: { caseRoot: library, locale: 'en-US' } });
  await page.locator('.cl-card', { hasText: 'Bench' }).getByRole('button', { name: 'Open' }).click();
  await page.getByRole('tab', { name: '3. Play / Capture' }).click();
  await page.waitForFunction(() => document.querySelector('video.player-video')?.readyState >= 2, null, { timeout: 60000 });

  const open = [];
  const capture = [];
  const grabOpen = [];
  const grabCapture = [];
  for (let i = 0; i < runs; i++) {
    // Opening: the other video's row, until its first frame is presented.
    const name = i % 2 === 0 ? 'Video B' : 'Video A';
    const file = i % 2 === 0 ? videoB : videoA;
    open.push(
      await page.evaluate(async (row) => {
        const button = [...document.querySelectorAll('nav.playlist .row')].find((b) => b.textContent.includes(row));
        const before = document.querySelector('video.player-video').currentSrc;
        const t0 = performance.now();
        button.click();
        return new Promise((resolve) => {
          const wait = () => {
            const v = document.querySelector('video.player-video');
            if (v && v.currentSrc && v.currentSrc !== before) {
              // The first presented frame; a paused element that reports loaded data without a
              // presentation callback is counted at the next painted frame.
              v.requestVideoFrameCallback(() => resolve(performance.now() - t0));
              v.addEventListener('loadeddata', () => requestAnimationFrame(() => requestAnimationFrame(() => resolve(performance.now() - t0))), { once: true });
            } else requestAnimationFrame(wait);
          };
          wait();
        });
      }, name),
    );
    grabOpen.push(ffmpegGrab(file, 0));

    // Capture: at a new time each run, until the new cell's image has loaded.
    const secs = 1 + i * 0.5;
    await page.evaluate(
      (t) =>
        new Promise((resolve) => {
          const v = document.querySelector('video.player-video');
          v.addEventListener('seeked', resolve, { once: true });
          v.currentTime = t;
        }),
      secs,
    );
    capture.push(
      await page.evaluate(async (shot) => {
        const t0 = performance.now();
        window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
        return new Promise((resolve) => {
          const wait = () => {
            const img = document.querySelector(`.shot-strip .cell img[alt="${shot}"]`);
            if (img && img.complete && img.naturalWidth > 0) resolve(performance.now() - t0);
            else requestAnimationFrame(wait);
          };
          wait();
        });
      }, `${path.basename(file, '.mp4')}@${secs.toFixed(2)}.png`),
    );
    grabCapture.push(ffmpegGrab(file, secs));
  }
  const row = (what, ours, ref) =>
    console.log(`${what}: page ${median(ours).toFixed(1)} ms, ffmpeg ${median(ref).toFixed(1)} ms, ratio ${(median(ours) / median(ref)).toFixed(2)} (median of ${ours.length})`);
  row('open 1080p H.264 -> first frame drawn', open, grabOpen);
  console.log(`first capture, Enter -> shot in the strip: page ${capture[0].toFixed(1)} ms, ffmpeg grab of the same frame ${grabCapture[0].toFixed(1)} ms, ratio ${(capture[0] / grabCapture[0]).toFixed(2)}`);
  if (runs > 1) {
    const later = capture.slice(1);
    row(`later captures, Enter -> shot in the strip (${Math.min(...later).toFixed(0)} to ${Math.max(...later).toFixed(0)} ms)`, later, grabCapture.slice(1));
  }
} finally {
  await browser.close();
  await app.close();
  rmSync(work, { recursive: true, force: true });
}
