// Desktop-mode helpers: a private X server (Xvfb) per test, the program started in it, and
// the window list read back with xwininfo.
import { spawn, execFileSync } from 'node:child_process';
import path from 'node:path';
import { isolatedHome, repoRoot } from './harness.mjs';

/**
 * Starts Xvfb on a free display; resolves with {display, stop}. With keep, the server keeps its
 * state (such as RandR monitors) when its last client leaves.
 */
export async function startXvfb({ keep = false } = {}) {
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1600x1000x24', '-nolisten', 'tcp',
    ...(keep ? ['-noreset'] : [])], {
    stdio: ['ignore', 'ignore', 'pipe', 'pipe'],
  });
  const display = await new Promise((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => reject(new Error('Xvfb did not start')), 15000);
    xvfb.stdio[3].on('data', (d) => {
      out += d;
      if (out.includes('\n')) { clearTimeout(timer); resolve(':' + out.trim()); }
    });
    xvfb.on('exit', (code) => reject(new Error('Xvfb exited ' + code)));
  });
  return { display, stop: () => xvfb.kill('SIGTERM') };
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

/** Starts a desktop-mode program (build-test/<program>) on the display. */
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
  return { child, home, exited, get output() { return output; }, stop: () => child.kill('SIGTERM') };
}

export async function waitFor(fn, { timeout = 20000, interval = 200, what = 'condition' } = {}) {
  const end = Date.now() + timeout;
  for (;;) {
    const v = await fn();
    if (v) return v;
    if (Date.now() > end) throw new Error('timed out waiting for ' + what);
    await new Promise((r) => setTimeout(r, interval));
  }
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
