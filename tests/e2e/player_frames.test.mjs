// The player's frame line in Chromium against the headless program, with a 25 fps and a 30 fps
// recording that draw their own frame number: after seeks and frame steps the line names the
// file's own rate and the frame whose picture a capture of the same moment holds, as ffmpeg
// decodes it (the capture matches ffmpeg's frame N closely, frames N-1 and N+1 clearly less).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { launchBrowser, screenshotDir, startWithWork } from './harness.mjs';
import { ffmpeg, ffmpegFrame, fileRecord, loaded, makeCase, measurePsnr, openCaseTab, pngHeader } from './shot_case.mjs';

const font = '/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf';

/**
 * An H.264 MP4 of colour waves that move every frame over the whole picture, with the frame
 * number (from 0) drawn large in its middle.
 */
function countingVideo(out, rate, seconds) {
  const waves = "geq=r='128+100*sin(X/9+N/2)':g='128+100*sin(Y/7+N/3)':b='128+100*sin((X+Y)/11-N/2)'";
  const number = `drawtext=fontfile=${font}:text='%{frame_num}':fontsize=90:fontcolor=white:box=1:boxcolor=black@0.6:x=(w-tw)/2:y=(h-th)/2`;
  ffmpeg(['-f', 'lavfi', '-i', `color=black:size=320x240:rate=${rate}:duration=${seconds},format=yuv444p,${waves},${number},format=yuv420p`,
    '-c:v', 'libx264', '-preset', 'ultrafast', '-qp', '4', '-pix_fmt', 'yuv420p', '-g', String(rate), out]);
  return out;
}

/**
 * Runs `move` and waits until the element has seeked and presented the frame of its new time,
 * and the page has drawn twice since (the frame line then shows that time). Gives the time.
 */
async function settle(page, move) {
  await page.evaluate(() => {
    const v = document.querySelector('video.player-video');
    window.__moved = new Promise((resolve, reject) => {
      let seeked = false;
      let presented = false;
      const limit = setTimeout(() => reject(new Error('no new frame presented')), 10_000);
      const done = () => {
        if (!seeked || !presented) return;
        clearTimeout(limit);
        requestAnimationFrame(() => requestAnimationFrame(() => resolve(v.currentTime)));
      };
      v.requestVideoFrameCallback(() => { presented = true; done(); });
      v.addEventListener('seeked', () => { seeked = true; done(); }, { once: true });
    });
  });
  await move();
  return page.evaluate(() => window.__moved);
}

const seek = (page, secs) => () => page.evaluate((t) => {
  const v = document.querySelector('video.player-video');
  v.pause();
  v.currentTime = t;
}, secs);
// The focus leaves whatever control it is on (a key there could press it) and stays in the page.
const press = (page, key) => async () => {
  await page.evaluate(() => document.activeElement?.blur());
  await page.keyboard.press(key);
};

/** The rate and the frame number the frame line shows. */
async function frameLine(page) {
  const text = await page.locator('.player-frame-info').textContent();
  const m = /([0-9.]+) fps · frame (\d+)/.exec(text);
  assert.ok(m, `frame line: ${text}`);
  return { rate: m[1], frame: Number(m[2]), text };
}

test('the frame line names the frame a capture holds, after seeks and frame steps at 25 and 30 fps', async (t) => {
  const { app, work } = await startWithWork(t);
  const videos = path.join(work, 'videos');
  mkdirSync(videos);
  const count25 = countingVideo(path.join(videos, 'count25.mp4'), 25, 14);
  const count30 = countingVideo(path.join(videos, 'count30.mp4'), 30, 8);
  const library = path.join(app.home.root, 'library');
  mkdirSync(library);
  const { caseDir } = await makeCase(app, [
    ['v25', [fileRecord(0, 'count25.mp4', { origin: count25 })], { name: 'Count 25' }],
    ['v30', [fileRecord(0, 'count30.mp4', { origin: count30 })], { name: 'Count 30' }],
  ], { caseName: 'Frames case', library });
  const browser = await launchBrowser();
  t.after(() => browser.close());
  const { page, errors } = await openCaseTab(browser, app, { library, caseName: 'Frames case', tab: ['3. Play / Capture', '3. 播放/截图'] });
  await page.locator('.player-tab').waitFor();
  const raw = path.join(caseDir, 'Item1/shots/raw');
  const frames = path.join(work, 'frames');
  mkdirSync(frames);

  // ffmpeg's frames, each decoded once: checks one frame apart compare the same neighbours.
  const decoded = new Map();
  const frameOf = (file, n) => {
    const out = path.join(frames, `${path.basename(file, '.mp4')}-${n}.png`);
    if (!decoded.has(out)) decoded.set(out, ffmpegFrame(file, n, out));
    return decoded.get(out);
  };

  /** Captures the moment on screen and checks that its picture is the frame the line names. */
  async function check(file, count, label, time, rate) {
    const line = await frameLine(page);
    assert.equal(line.rate, rate, `${label}: ${line.text}`);
    const name = `${path.basename(file, '.mp4')}@${time.toFixed(2)}.png`;
    await press(page, 'Enter')();
    await page.locator('.shot-strip .cell').filter({ has: page.locator(`img[alt="${name}"]`) }).waitFor();
    const shot = path.join(raw, name);
    const { width, height } = pngHeader(readFileSync(shot));
    assert.deepEqual([width, height], [320, 240]);
    const psnr = (n) => measurePsnr(shot, frameOf(file, n));
    const own = psnr(line.frame);
    const others = [line.frame - 1, line.frame + 1].filter((n) => n >= 0 && n < count).map((n) => [n, psnr(n)]);
    assert.ok(own >= 35, `${label} at ${time} s: the line says frame ${line.frame}, whose PSNR with the capture is ${own} dB`);
    for (const [n, db] of others) {
      assert.ok(db < 30 && db <= own - 10, `${label} at ${time} s: frame ${n} is as close as frame ${line.frame} (${db} vs ${own} dB)`);
    }
    return line.frame;
  }

  // The video, its frame count, its name and rate in the player, and its moves: [what is done,
  // the move, the frame it must reach (or one of them)].
  const runs = [
    [count25, 14 * 25, 'Count 25', '25.0', [
      ['a seek to 12.016 s', (p) => seek(p, 12.016), 300],
      ['a frame step forward', (p) => press(p, 'Shift+ArrowRight'), 301],
      ['another frame step forward', (p) => press(p, 'Shift+ArrowRight'), 302],
      ['a seek to the start of frame 50', (p) => seek(p, 2), 50],
      ['a frame step back', (p) => press(p, 'Shift+ArrowLeft'), 49],
      ['a seek into the middle of frame 75', (p) => seek(p, 3.02), 75],
      ['a step of 5 frames forward', (p) => press(p, 'ArrowRight'), 80, { unit: 5 }],
      ['a step of 5 frames back', (p) => press(p, 'ArrowLeft'), 75],
    ]],
    [count30, 8 * 30, 'Count 30', '30.0', [
      ['a seek to 6.00 s', (p) => seek(p, 6), 180],
      ['a frame step forward', (p) => press(p, 'Shift+ArrowRight'), 181],
      ['another frame step forward', (p) => press(p, 'Shift+ArrowRight'), 182],
      ['a third frame step forward', (p) => press(p, 'Shift+ArrowRight'), 183],
      ['a seek to the start of frame 1', (p) => seek(p, 1 / 30), 1],
      // The web view may keep 2/30 s as 0.066666 s, before frame 2 starts (0.066667 s): the
      // picture and the line are then frame 1.
      ['a seek to the start of frame 2', (p) => seek(p, 2 / 30), [1, 2]],
      ['a seek to the start of frame 7', (p) => seek(p, 7 / 30), 7],
      ['a frame step back', (p) => press(p, 'Shift+ArrowLeft'), 6],
      ['a seek to the end', (p) => seek(p, 8), 239],
      ['a frame step back from the end', (p) => press(p, 'Shift+ArrowLeft'), 238],
    ]],
  ];
  for (const [file, count, name, rate, moves] of runs) {
    await page.locator('nav.playlist').getByRole('button', { name: new RegExp(name) }).click();
    await loaded(page, path.basename(file));
    // The file's own rate has arrived (the playlist's probe and the line's are one).
    await page.locator('.player-frame-info', { hasText: `${rate} fps` }).waitFor();
    await page.evaluate(() => document.activeElement?.blur());
    for (const [label, move, expected, options] of moves) {
      if (options?.unit) {
        await page.getByTitle('Step size, 1 to 100').locator('input').fill(String(options.unit));
        await page.getByRole('combobox', { name: 'Step' }).selectOption('帧');
        await page.evaluate(() => document.activeElement?.blur());
      }
      const time = await settle(page, move(page));
      const frame = await check(file, count, `${name}, ${label}`, time, rate);
      assert.ok([expected].flat().includes(frame), `${name}, ${label}: the line says frame ${frame} at ${time} s`);
    }
    await page.screenshot({ path: path.join(screenshotDir(), `player-frames-${rate}.png`) });
  }
  assert.deepEqual(errors, []);
});
