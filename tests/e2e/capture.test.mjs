// Screen and region captures through `quillmark --headless` on a virtual display with two RandR
// monitors and a window of a known colour: which monitor is taken, how regions are cut at its
// edges, opaque 8-bit RGBA PNGs, and the failures without a display.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import path from 'node:path';
import { startHeadless, quillmarkBin } from './harness.mjs';
import { startXvfb } from './desktop.mjs';
import { err, ok, pngHeader } from './shot_case.mjs';

const background = [0x20, 0x40, 0x60];
const red = [0xff, 0, 0];

/** The RGBA pixels of a capture, decoded by ffmpeg. */
function pixels(capture) {
  const png = Buffer.from(capture.data_base64, 'base64');
  assert.deepEqual(pngHeader(png), { width: capture.width, height: capture.height, depth: 8, colourType: 6 });
  const rgba = execFileSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-f', 'png_pipe', '-i', '-',
    '-f', 'rawvideo', '-pix_fmt', 'rgba', '-'], { input: png, maxBuffer: 64 << 20 });
  return {
    at: (x, y) => [...rgba.subarray((y * capture.width + x) * 4, (y * capture.width + x) * 4 + 4)],
    all: (fn) => { for (let i = 0; i < rgba.length; i += 4) if (!fn(rgba.subarray(i, i + 4))) return false; return true; },
  };
}

/** Shows a window of one colour; resolves once the server has drawn it. */
async function colourWindow(display, [x, y, w, h], hex) {
  const bin = path.join(path.dirname(quillmarkBin), 'tests', 'x_colour_window');
  const child = spawn(bin, [x, y, w, h, hex].map(String), { env: { ...process.env, DISPLAY: display }, stdio: ['pipe', 'pipe', 'inherit'] });
  await new Promise((resolve, reject) => {
    child.stdout.on('data', (d) => { if (String(d).includes('shown')) resolve(); });
    child.on('exit', (code) => reject(new Error('x_colour_window exited ' + code)));
  });
  return () => child.stdin.end();
}

test('captures of a display with two monitors take the primary first and cut at monitor edges', async (t) => {
  const x = await startXvfb({ keep: true });
  t.after(() => x.stop());
  const xenv = { env: { ...process.env, DISPLAY: x.display } };
  // LEFT 600 wide, then the primary RIGHT 1000 wide beside it; a red window straddles the two.
  execFileSync('xrandr', ['--setmonitor', 'LEFT', '600/150x1000/250+0+0', 'none'], xenv);
  execFileSync('xrandr', ['--setmonitor', '*RIGHT', '1000/250x1000/250+600+0', 'screen'], xenv);
  execFileSync('xsetroot', ['-solid', '#204060'], xenv);
  const closeWindow = await colourWindow(x.display, [500, 100, 200, 100], 'ff0000');
  t.after(closeWindow);
  const app = await startHeadless({ display: x.display });
  t.after(async () => { await app.stop(); app.home.cleanup(); });

  const screen = ok(await app.call('capture_screen', {}));
  assert.deepEqual(Object.keys(screen), ['data_base64', 'width', 'height']);
  assert.deepEqual([screen.width, screen.height], [1000, 1000]);
  const whole = pixels(screen);
  assert.deepEqual(whole.at(0, 150), [...red, 255]);          // the window's right half
  assert.deepEqual(whole.at(100, 150), [...background, 255]);
  assert.ok(whole.all((px) => px[3] === 255));

  // [x, y, width, height] -> the answered size and the colours of its corners.
  const regions = [
    ['on LEFT, cut at its right edge', [550, 150, 100, 20], [50, 20], red, red],
    ['on RIGHT, cut at its bottom right', [1500, 950, 300, 300], [100, 50], background, background],
    ['on no monitor: the primary from its edges', [-5, 120, 50, 10], [50, 10], red, red],
    ['across the window\'s corner on RIGHT', [690, 190, 20, 20], [20, 20], red, background],
  ];
  for (const [label, [rx, ry, rw, rh], size, first, last] of regions) {
    const shot = ok(await app.call('capture_region', { x: rx, y: ry, width: rw, height: rh }));
    assert.deepEqual([shot.width, shot.height], size, label);
    const px = pixels(shot);
    assert.deepEqual(px.at(0, 0), [...first, 255], label);
    assert.deepEqual(px.at(size[0] - 1, size[1] - 1), [...last, 255], label);
  }
  // Past the primary's right edge the crop is empty, which the PNG encoder refuses.
  assert.deepEqual(err(await app.call('capture_region', { x: 2000, y: 0, width: 10, height: 10 })),
    { code: 'SCREENSHOT.ENCODE_FAILED', detail: 'Invalid IHDR data' });
  assert.match(err(await app.call('capture_region', { x: 0, y: 0, width: -1, height: 10 })) + '',
    /^invalid args `width` for command `capture_region`/);
});

test('without a display the captures say which one is missing', async (t) => {
  for (const [display, why] of [['', '未设置 DISPLAY，没有可用的 X 显示器'], [':9999', '无法连接 X 显示器 ":9999"']]) {
    const app = await startHeadless({ display });
    t.after(async () => { await app.stop(); app.home.cleanup(); });
    assert.deepEqual(err(await app.call('capture_screen', {})),
      { code: 'SCREENSHOT.CAPTURE_FAILED', detail: `枚举显示器失败: ${why}` });
    assert.deepEqual(err(await app.call('capture_region', { x: 1, y: 1, width: 5, height: 5 })),
      { code: 'SCREENSHOT.CAPTURE_FAILED', detail: `定位显示器失败: ${why}` });
  }
});
