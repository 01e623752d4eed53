// Chromium plays an evidence video from the media server and seeks around in it: every seek
// aborts a running range read and starts a new one, and the server must keep answering.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { startHeadless, launchBrowser, repoRoot } from './harness.mjs';

const fixture = path.join(repoRoot, 'tests/fixtures/out/seek.mp4');

function mediaLog(home) {
  const dir = readdirSync(home.tmp).find((d) => d.startsWith('com.stillmaker.tool.v2-'));
  const file = dir && path.join(home.tmp, dir, 'still-maker-media-server.log');
  return file && existsSync(file) ? readFileSync(file, 'utf8') : '';
}

test('Chromium plays and seeks a video served by the media server', async (t) => {
  if (!existsSync(fixture)) execFileSync(path.join(repoRoot, 'tests/fixtures/make_video.sh'), [fixture]);
  const app = await startHeadless();
  t.after(() => app.close());
  const browser = await launchBrowser();
  t.after(() => browser.close());
  const page = await browser.newPage();
  await page.goto(app.ready.page);

  const base = await page.evaluate(() => window.__QUILLMARK__.invoke('media_server_base'));
  assert.equal(base, app.ready.media);
  const url = `${base}/stream?path=${encodeURIComponent(fixture)}`;

  const result = await page.evaluate(async (src) => {
    const video = document.createElement('video');
    video.muted = true;
    video.crossOrigin = 'anonymous';
    video.src = src;
    document.body.append(video);
    const once = (name) => new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`no ${name} event`)), 20000);
      video.addEventListener(name, () => { clearTimeout(timer); resolve(); }, { once: true });
      video.addEventListener('error', () => { clearTimeout(timer); reject(new Error(`media error ${video.error?.code}`)); }, { once: true });
    });
    await once('loadedmetadata');
    const duration = video.duration;
    await video.play();
    const playing = Date.now() + 20000;
    while (video.currentTime < 0.5) {
      if (Date.now() > playing) throw new Error(`playback stuck at ${video.currentTime} s`);
      await once('timeupdate');
    }
    const landed = [];
    for (const target of [25, 3, 17.5, 29, 8, 12]) {
      const seeked = once('seeked');
      video.currentTime = target;
      await seeked;
      landed.push([target, video.currentTime, video.readyState]);
    }
    // A frame from the other origin can be read back only because the reply allows it.
    const canvas = document.createElement('canvas');
    canvas.width = 64;
    canvas.height = 36;
    const ctx = canvas.getContext('2d');
    ctx.drawImage(video, 0, 0, 64, 36);
    const pixels = ctx.getImageData(0, 0, 64, 36).data;
    let lit = 0;
    for (let i = 0; i < pixels.length; i += 4) if (pixels[i] + pixels[i + 1] + pixels[i + 2] > 60) lit++;
    return { duration, landed, lit };
  }, url);

  assert.ok(Math.abs(result.duration - 30) < 0.2, `duration ${result.duration}`);
  for (const [target, at, readyState] of result.landed) {
    assert.ok(Math.abs(at - target) < 0.5, `seek to ${target} landed at ${at}`);
    assert.ok(readyState >= 2, `no frame after seeking to ${target}`);
  }
  assert.ok(result.lit > 100, 'the drawn frame is not blank');

  // The player read the file in pieces: several range replies, started at different places.
  const log = mediaLog(app.home);
  const lengths = new Set();
  for (const m of log.matchAll(/RESP 206 video\/mp4 len=(\d+)/g)) lengths.add(m[1]);
  assert.ok(lengths.size >= 3, `range replies: ${[...lengths].join(', ')}`);
  assert.match(log, /CONN ERR /, 'no range read was aborted');
  assert.ok(!log.includes(new URL(base).pathname.slice(1)), 'the log holds the token');

  // After all the aborted reads the server still answers, byte-exactly.
  const r = await fetch(url, { headers: { Range: 'bytes=1000-1999' } });
  assert.equal(r.status, 206);
  assert.equal(r.headers.get('content-range'), `bytes 1000-1999/${readFileSync(fixture).length}`);
  assert.deepEqual(Buffer.from(await r.arrayBuffer()), readFileSync(fixture).subarray(1000, 2000));
});
