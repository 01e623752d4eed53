// Helpers shared by the end-to-end tests: an isolated home that is removed only once every
// process started in it has ended, `quillmark --headless` and its command channel, Debian's
// Chromium driven by playwright-core, a page past the first-run layers, and waits with deadlines.
import { execFileSync, spawn } from 'node:child_process';
import { appendFileSync, mkdtempSync, mkdirSync, readdirSync, readFileSync, rmSync, chmodSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
export const repoRoot = path.resolve(here, '../..');
const require = createRequire(path.join(repoRoot, 'web/package.json'));

export const quillmarkBin = process.env.QUILLMARK_BIN ?? path.join(repoRoot, 'build-test/quillmark');

/**
 * Polls `probe` until it returns a truthy value (which it resolves with) and fails once
 * `timeout` ms have passed. A probe that throws counts as not yet.
 */
export async function waitFor(probe, { timeout = 20000, interval = 50, what = 'condition' } = {}) {
  const end = Date.now() + timeout;
  for (;;) {
    const v = await Promise.resolve().then(probe).catch(() => undefined);
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out after ${timeout} ms waiting for ${what}`);
    await new Promise((r) => setTimeout(r, interval));
  }
}

/** Resolves as `promise` does, or fails once `ms` have passed. */
export function withDeadline(promise, ms, what) {
  let timer;
  const expired = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`timed out after ${ms} ms waiting for ${what}`)), ms);
  });
  return Promise.race([promise, expired]).finally(() => clearTimeout(timer));
}

/**
 * The live processes whose environment holds HOME=home: every program a test started in the
 * home, and whatever those started in turn (the web view's helper processes, ffmpeg), even
 * once their parent is gone.
 */
export function processesIn(home) {
  const needle = Buffer.from(`\0HOME=${home}\0`);
  const found = [];
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name) || Number(name) === process.pid) continue;
    try {
      const env = Buffer.concat([Buffer.from([0]), readFileSync(`/proc/${name}/environ`), Buffer.from([0])]);
      if (env.includes(needle)) found.push(Number(name));
    } catch {
      // gone meanwhile, or not ours to read
    }
  }
  return found;
}

function commandOf(pid) {
  try {
    return readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0').join(' ').trim();
  } catch {
    return '';
  }
}

/**
 * Waits until no process of the home is left. What is still running after `timeout` ms is
 * killed, and the wait fails naming it: a process that outlives its test is a fault.
 */
export async function processesEnded(home, timeout = 30000) {
  try {
    await waitFor(() => processesIn(home).length === 0, { timeout, interval: 100, what: `the processes of ${home} to end` });
  } catch {
    const left = processesIn(home).map((pid) => `${pid} ${commandOf(pid)}`);
    for (const line of left) {
      try { process.kill(Number(line.split(' ')[0]), 'SIGKILL'); } catch { /* ended meanwhile */ }
    }
    await waitFor(() => processesIn(home).length === 0, { timeout: 10000, interval: 100, what: 'killed processes to end' });
    if (left.length > 0) throw new Error(`processes still running ${timeout} ms after their test:\n${left.join('\n')}`);
  }
}

/**
 * A fresh folder that holds HOME, XDG folders and TMPDIR for one program run. `cleanup()`
 * removes it once every process started in it has ended.
 */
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
  dirs.cleanup = async () => {
    try {
      await processesEnded(dirs.home);
    } finally {
      rmSync(root, { recursive: true, force: true });
    }
  };
  return dirs;
}

/**
 * Ends a child: SIGTERM, then SIGKILL if it is still there after `timeout` ms (which fails the
 * caller, once the child is gone).
 */
export async function endChild(child, what, timeout = 20000) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  const exited = new Promise((r) => child.once('exit', r));
  child.kill('SIGTERM');
  try {
    await withDeadline(exited, timeout, `${what} to end after SIGTERM`);
  } catch (e) {
    child.kill('SIGKILL');
    await exited;
    throw e;
  }
}

/**
 * Starts the program headless. Resolves with {ready, call, stop, close, stderr, home}. `display`
 * names the X display its screen captures reach (none by default); spawnOptions go to
 * child_process.spawn (cwd, uid, gid).
 * `call(cmd, args)` POSTs to the command channel and resolves with the parsed {ok}|{error};
 * `stop()` ends the program; `close()` ends it and removes its home.
 */
export async function startHeadless({ args = [], env = {}, home = isolatedHome(), display = '', spawnOptions = {} } = {}) {
  const child = spawn(quillmarkBin, ['--headless', ...args], {
    env: { ...process.env, ASAN_OPTIONS: 'detect_leaks=0', ...home.env, ...env, DISPLAY: display, WAYLAND_DISPLAY: '' },
    stdio: ['ignore', 'pipe', 'pipe'],
    ...spawnOptions,
  });
  let stderr = '';
  child.stderr.on('data', (d) => { stderr += d; });
  const ready = await withDeadline(new Promise((resolve, reject) => {
    let out = '';
    child.stdout.on('data', (d) => {
      out += d;
      const m = out.match(/^QUILLMARK_READY (.*)$/m);
      if (m) resolve(JSON.parse(m[1]));
    });
    child.on('exit', (code) => reject(new Error(`exited ${code}: ${stderr}`)));
  }), 30000, 'the READY line').catch(async (e) => {
    await endChild(child, 'the program').catch(() => {});
    throw new Error(`${e.message}; stderr: ${stderr}`);
  });
  const call = async (cmd, args = {}, { window = 'main' } = {}) => {
    const r = await fetch(`${ready.ipc}/${encodeURIComponent(cmd)}`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Quillmark-Window': window },
      body: JSON.stringify(args),
    });
    return r.json();
  };
  const stop = () => endChild(child, 'the headless program');
  const close = async () => {
    try {
      await stop();
    } finally {
      await home.cleanup();
    }
  };
  return { ready, call, stop, close, child, home, get stderr() { return stderr; } };
}

/**
 * The headless program for one test (options as startHeadless's), closed with its home after
 * the test, and a folder `work` in that home: `put(name, bytes)` writes a file below it (making
 * its folders) and gives its path.
 */
export async function startWithWork(t, options = {}) {
  const app = await startHeadless(options);
  t.after(() => app.close());
  const work = path.join(app.home.root, 'work');
  mkdirSync(work);
  const put = (name, bytes) => {
    const file = path.join(work, name);
    mkdirSync(path.dirname(file), { recursive: true });
    writeFileSync(file, bytes);
    return file;
  };
  return { app, work, put };
}

/** Collects the server-sent events of the program; `next(name)` waits for the next one. */
export async function listen(url) {
  const res = await fetch(url);
  const reader = res.body.getReader();
  const decoder = new TextDecoder();
  const events = [];
  let buf = '';
  (async () => {
    for (;;) {
      const { value, done } = await reader.read().catch(() => ({ done: true }));
      if (done) return;
      buf += decoder.decode(value, { stream: true });
      let end;
      while ((end = buf.indexOf('\n\n')) >= 0) {
        const frame = buf.slice(0, end);
        buf = buf.slice(end + 2);
        const name = frame.match(/^event: (.*)$/m)?.[1];
        const data = frame.match(/^data: (.*)$/m)?.[1];
        if (!name) continue;
        events.push({ name, data: JSON.parse(data) });
      }
    }
  })();
  const next = (name, timeout = 30000) => {
    const seen = events.filter((e) => e.name === name).length;
    return waitFor(() => events.filter((e) => e.name === name)[seen], { timeout, what: `a ${name} event` });
  };
  return { events, next, close: () => reader.cancel() };
}

/** The Chromium the browser tests and page benchmarks run, and the switches they run it with. */
export const chromiumPath = process.env.CHROMIUM_PATH ?? '/usr/bin/chromium';
export const chromiumArgs = ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
  '--autoplay-policy=no-user-gesture-required'];

/** Launches Debian's Chromium headless through playwright-core. */
export async function launchBrowser() {
  const { chromium } = require('playwright-core');
  return chromium.launch({ executablePath: chromiumPath, headless: true, args: chromiumArgs });
}

/**
 * With QM_E2E_EVENTS=<prefix> set, every page logs its pointer events (time, point, target) and
 * its layout shifts (what moved, from where to where) to <prefix>.<test file>: a click that did
 * nothing shows there as a press on one element and a release on another after a shift.
 */
const pointerTrace = `
  for (const type of ['pointerdown', 'pointerup', 'click']) {
    addEventListener(type, (e) => {
      const t = e.target;
      const name = t ? t.tagName + (typeof t.className === 'string' && t.className ? '.' + t.className : '') : '?';
      console.log('[trace] ' + type + ' ' + Math.round(performance.now()) + ' ' + Math.round(e.clientX) + ',' +
        Math.round(e.clientY) + ' ' + name + ' "' + ((t && t.textContent) || '').slice(0, 40) + '"');
    }, true);
  }
  new PerformanceObserver((list) => {
    for (const e of list.getEntries()) {
      const moved = (e.sources || []).map((s) => ((s.node && s.node.className) || (s.node && s.node.nodeName) || '?') +
        '@' + Math.round(s.previousRect.y) + '->' + Math.round(s.currentRect.y));
      console.log('[trace] shift ' + Math.round(e.startTime) + ' ' + moved.join(' '));
    }
  }).observe({ type: 'layout-shift', buffered: true });`;

/**
 * A page of the program in a fresh browser context (its own local storage); `init` is script
 * run before the page's own, `onPage(page)` runs before the page is loaded (to listen to its
 * traffic). Resolves with {page, context, errors}: `errors` collects uncaught page errors.
 */
export async function openPage(browser, app, { locale = 'en-US', init = '', contextOptions = {}, onPage } = {}) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 820 }, locale, ...contextOptions });
  const traced = Boolean(process.env.QM_E2E_EVENTS);
  if (init || traced) await context.addInitScript(init + (traced ? pointerTrace : ''));
  const page = await context.newPage();
  if (traced) {
    const log = `${process.env.QM_E2E_EVENTS}.${path.basename(process.argv[1] ?? 'test')}`;
    page.on('console', (m) => {
      if (m.text().startsWith('[trace] ')) appendFileSync(log, `${m.text().slice(8)}\n`);
    });
  }
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  if (onPage) await onPage(page);
  await page.goto(app.ready.page);
  return { page, context, errors };
}

/**
 * A page as openPage makes it, past the first-run layers (agreement and setup wizard), with
 * `settings` as the settings record when given.
 */
export function readyPage(browser, app, { settings, init = '', ...options } = {}) {
  const record = settings ? `localStorage.setItem('nubix.settings', ${JSON.stringify(JSON.stringify(settings))});` : '';
  return openPage(browser, app, {
    ...options,
    init: `if (!localStorage.getItem('nubix.setup.done.v1')) {
       localStorage.setItem('nubix.agreement.v4-en', '1');
       localStorage.setItem('nubix.setup.done.v1', '1');
       ${record}
     }
     ${init}`,
  });
}

/**
 * Opens the Toolbox from the sidebar of a page past the first-run layers, then each of its tools
 * and back: `visit(where)` runs on the tool list ("toolbox") and on each tool ("toolbox tool N").
 */
export async function walkToolbox(page, visit) {
  await page.locator('.app-side-foot .app-side-row').nth(0).click();
  await page.locator('.tb-cards').waitFor();
  await visit('toolbox');
  const tools = await page.locator('.tb-tool-card').count();
  for (let i = 0; i < tools; i++) {
    await page.locator('.tb-tool-card').nth(i).click();
    await page.locator('.tb-back').waitFor();
    await visit(`toolbox tool ${i + 1}`);
    await page.locator('.tb-back').click();
    await page.locator('.tb-cards').waitFor();
  }
}

/** Where browser tests put their screenshots (kept after the run for review). */
export function screenshotDir() {
  const dir = path.join(repoRoot, 'build-test/screenshots');
  mkdirSync(dir, { recursive: true });
  return dir;
}

/** The page count pdfinfo reads from a PDF. */
export function pdfPageCount(pdf) {
  return Number(/^Pages:\s+(\d+)$/m.exec(execFileSync('pdfinfo', [pdf]).toString())[1]);
}

/**
 * Converts documents to PDF in one LibreOffice run (it starts slowly: convert everything a test
 * needs at once), with a profile of its own in work, into work/pdf; gives each PDF's path.
 */
export function officePdf(files, work) {
  const pdfDir = path.join(work, 'pdf');
  execFileSync('soffice', [`-env:UserInstallation=file://${path.join(work, 'lo-profile')}`, '--headless', '--norestore',
    '--convert-to', 'pdf', '--outdir', pdfDir, ...files], { timeout: 300000, stdio: 'ignore' });
  return files.map((f) => path.join(pdfDir, path.basename(f).replace(/\.[^.]+$/, '.pdf')));
}

/** officePdf, giving each PDF's page count. */
export function officePdfPages(files, work) {
  return officePdf(files, work).map(pdfPageCount);
}
