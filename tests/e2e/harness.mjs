// Browser and command-channel helpers for the end-to-end tests: start `quillmark --headless`
// in an isolated home, call its commands, and drive Debian's Chromium with playwright-core.
import { spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, rmSync, chmodSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
export const repoRoot = path.resolve(here, '../..');
const require = createRequire(path.join(repoRoot, 'web/package.json'));

export const quillmarkBin = process.env.QUILLMARK_BIN ?? path.join(repoRoot, 'build-test/quillmark');

/** A fresh folder that holds HOME, XDG folders and TMPDIR for one program run. */
export function isolatedHome() {
  const root = mkdtempSync(path.join(tmpdir(), 'qm-e2e-'));
  const dirs = {
    root,
    home: path.join(root, 'home'),
    tmp: path.join(root, 'tmp'),
    run: path.join(root, 'run'),
  };
  for (const d of [dirs.home, dirs.tmp, dirs.run]) mkdirSync(d, { recursive: true });
  chmodSync(dirs.run, 0o700);
  dirs.env = {
    HOME: dirs.home,
    XDG_DATA_HOME: path.join(dirs.home, '.local/share'),
    XDG_CACHE_HOME: path.join(dirs.home, '.cache'),
    XDG_CONFIG_HOME: path.join(dirs.home, '.config'),
    XDG_RUNTIME_DIR: dirs.run,
    TMPDIR: dirs.tmp,
  };
  dirs.cleanup = () => rmSync(root, { recursive: true, force: true });
  return dirs;
}

/**
 * Starts the program headless. Resolves with {ready, call, stop, stderr, home}. spawnOptions go to
 * child_process.spawn (cwd, uid, gid).
 * `call(cmd, args)` POSTs to the command channel and resolves with the parsed {ok}|{error}.
 */
export async function startHeadless({ args = [], env = {}, home = isolatedHome(), spawnOptions = {} } = {}) {
  const child = spawn(quillmarkBin, ['--headless', ...args], {
    env: { ...process.env, ASAN_OPTIONS: 'detect_leaks=0', ...home.env, ...env, DISPLAY: '', WAYLAND_DISPLAY: '' },
    stdio: ['ignore', 'pipe', 'pipe'],
    ...spawnOptions,
  });
  let stderr = '';
  child.stderr.on('data', (d) => { stderr += d; });
  const ready = await new Promise((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => reject(new Error('no READY line; stderr: ' + stderr)), 20000);
    child.stdout.on('data', (d) => {
      out += d;
      const m = out.match(/^QUILLMARK_READY (.*)$/m);
      if (m) { clearTimeout(timer); resolve(JSON.parse(m[1])); }
    });
    child.on('exit', (code) => { clearTimeout(timer); reject(new Error(`exited ${code}: ${stderr}`)); });
  });
  const call = async (cmd, args = {}, { window = 'main' } = {}) => {
    const r = await fetch(`${ready.ipc}/${encodeURIComponent(cmd)}`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Quillmark-Window': window },
      body: JSON.stringify(args),
    });
    return r.json();
  };
  const stop = async () => {
    if (child.exitCode !== null) return;
    const exited = new Promise((r) => child.on('exit', r));
    child.kill('SIGTERM');
    await exited;
  };
  return { ready, call, stop, child, home, get stderr() { return stderr; } };
}

/** Launches Debian's Chromium headless through playwright-core. */
export async function launchBrowser() {
  const { chromium } = require('playwright-core');
  return chromium.launch({
    executablePath: process.env.CHROMIUM_PATH ?? '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      '--autoplay-policy=no-user-gesture-required'],
  });
}

/** Where browser tests put their screenshots (kept after the run for review). */
export function screenshotDir() {
  const dir = path.join(repoRoot, 'build-test/screenshots');
  mkdirSync(dir, { recursive: true });
  return dir;
}
