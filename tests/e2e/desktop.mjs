// Desktop-mode helpers: a private X server (Xvfb) per test, the program started in it, the
// window list read back with xwininfo, and pixels read back with ffmpeg's X11 capture.
import { spawn, execFileSync } from 'node:child_process';
import path from 'node:path';
import { endChild, isolatedHome, repoRoot, withDeadline } from './harness.mjs';

/**
 * Starts Xvfb on a free display; resolves with {display, stop}. With keep, the server keeps its
 * state (such as RandR monitors) when its last client leaves.
 */
export async function startXvfb({ keep = false } = {}) {
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1600x1000x24', '-nolisten', 'tcp',
    ...(keep ? ['-noreset'] : [])], {
    stdio: ['ignore', 'ignore', 'pipe', 'pipe'],
  });
  const display = await withDeadline(new Promise((resolve, reject) => {
    let out = '';
    xvfb.stdio[3].on('data', (d) => {
      out += d;
      if (out.includes('\n')) resolve(':' + out.trim());
    });
    xvfb.on('exit', (code) => reject(new Error('Xvfb exited ' + code)));
  }), 15000, 'Xvfb to start').catch(async (e) => {
    await endChild(xvfb, 'Xvfb').catch(() => {});
    throw e;
  });
  return { display, stop: () => endChild(xvfb, 'Xvfb') };
}

/** The titles of the top-level windows of a display. */
export function windowTitles(display) {
  let out = '';
  try {
    out = execFileSync('xwininfo', ['-root', '-children'], { env: { ...process.env, DISPLAY: display } }).toString();
  } catch { return []; }
  return [...out.matchAll(/^\s+0x[0-9a-f]+ "(.*)": \(.*\)\s+(\d+)x(\d+)/gm)].map((m) => ({
    title: m[1], width: Number(m[2]), height: Number(m[3]),
  }));
}

/**
 * The pixels of a screen rectangle as RGB bytes, row by row.
 */
export function screenPixels(display, { x, y, width, height }) {
  return execFileSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-nostdin', '-f', 'x11grab',
    '-video_size', `${width}x${height}`, '-i', `${display}+${x},${y}`, '-frames:v', '1',
    '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-'], { env: { ...process.env, DISPLAY: display } });
}

/**
 * Starts a desktop-mode program (build-test/<program>) on the display. `exited` resolves with
 * its exit code; `stop()` ends it.
 */
export function startDesktop({ display, home = isolatedHome(), program = 'quillmark', args = [] }) {
  const bin = path.join(path.dirname(process.env.QUILLMARK_BIN ?? path.join(repoRoot, 'build-test/quillmark')), program);
  const child = spawn(bin, args, {
    env: { ...process.env, ...home.env, DISPLAY: display, ASAN_OPTIONS: 'detect_leaks=0', WAYLAND_DISPLAY: '' },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let output = '';
  child.stdout.on('data', (d) => { output += d; });
  child.stderr.on('data', (d) => { output += d; });
  const exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
  return { child, home, exited, get output() { return output; }, stop: () => endChild(child, program) };
}

/**
 * Xvfb and a desktop-mode program in it for one test. The test's teardown ends the program,
 * then the X server (the session bus that GTK started for the display ends with it), then
 * removes the home (a fresh one unless `home` is given). Resolves with {x, app, started}.
 */
export async function desktopSession(t, program = 'quillmark', { home = isolatedHome() } = {}) {
  const x = await startXvfb();
  const started = Date.now();
  const app = startDesktop({ display: x.display, program, home });
  t.after(async () => {
    try {
      await app.stop();
    } finally {
      await x.stop();
      await app.home.cleanup();
    }
  });
  return { x, app, started };
}

/** Runs xdotool on the display (real input through the XTEST extension), within 10 s. */
export function xdotool(display, args) {
  return execFileSync('xdotool', args, { env: { ...process.env, DISPLAY: display }, timeout: 10000 }).toString();
}
