// The player in the real desktop window under a private X server: the real page, driven by
// tests/fixtures/page_driver, plays an H.264 video made by ffmpeg in WebKitGTK and captures a shot.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { desktopSession } from './desktop.mjs';
import { isolatedHome, startHeadless, waitFor } from './harness.mjs';
import { fileRecord, makeCase, pngHeader } from './shot_case.mjs';

test('the desktop window plays an H.264 video and a capture there writes the shot and its record', async (t) => {
  const home = isolatedHome();
  const media = path.join(home.root, 'media');
  mkdirSync(media);
  const clip = path.join(media, 'clip.mp4');
  execFileSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-nostdin', '-y', '-f', 'lavfi', '-i',
    'testsrc2=size=320x240:rate=25:duration=3', '-c:v', 'libx264', '-preset', 'ultrafast', '-pix_fmt', 'yuv420p', clip]);
  // The case is made through the headless program in the home the desktop program then uses.
  const seed = await startHeadless({ home });
  let caseDir;
  try {
    ({ caseDir } = await makeCase(seed, [['v1', [fileRecord(0, 'clip.mp4', { origin: clip, duration: 3 })], { name: 'Clip' }]],
      { caseName: 'Player case' }));
  } finally {
    await seed.stop();
  }
  const { app } = await desktopSession(t, 'quillmark_driven', { home });
  const line = (re) => app.output.match(re);
  const stuck = () => line(/\[timing\] driver (stuck|failed) .*/)?.[0];

  await waitFor(() => stuck() ?? line(/\[timing\] player loaded (\d+)x(\d+): 0ms/), { timeout: 60000, what: 'the video in the player' });
  assert.equal(stuck(), undefined, app.output);
  assert.ok(line(/\[timing\] player loaded 320x240: 0ms/), app.output);
  const shots = await waitFor(() => stuck() ?? line(/\[timing\] player shots (.*): 0ms/), { timeout: 30000, what: 'the capture' });
  assert.equal(stuck(), undefined, app.output);
  assert.ok(line(/\[timing\] player played: 0ms/), app.output);
  assert.deepEqual(JSON.parse(shots[1]), [['Item1/shots/raw/clip@1.00.png', 1]]);
  const png = pngHeader(readFileSync(path.join(caseDir, 'Item1/shots/raw/clip@1.00.png')));
  assert.deepEqual([png.width, png.height], [320, 240]);
});
