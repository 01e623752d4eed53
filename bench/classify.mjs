// Timings of the classify tab on the page's clock (performance.now in headless Chromium): a
// click on the tab until the grid is drawn (the count shows every shot and the grid box is
// filled with cards), and a keystroke in the search box until the grid is drawn narrowed; beside
// each, the bare `shots_list` call over the command channel. The opening is also taken apart on
// the same clock: when `shots_list` went out and came back, how many cards the page holds, and
// how many thumbnails were fetched before the grid was drawn. The program's memory (VmRSS, and
// VmHWM its peak) is read right after the last call and again 3 s later. Usage: node bench/classify.mjs SHOTS RUNS
import path from 'node:path';
import { mkdirSync, readFileSync } from 'node:fs';
import { launchBrowser, readyPage, startHeadless } from '../tests/e2e/harness.mjs';
import { fileRecord, makeCase, ok, shotRecord } from '../tests/e2e/shot_case.mjs';

const [shotsText, runsText] = process.argv.slice(2);
const total = Number(shotsText);
const runs = Number(runsText);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const app = await startHeadless();
const browser = await launchBrowser();
try {
  const library = path.join(app.home.root, 'library');
  mkdirSync(library, { recursive: true });
  const { videos } = await makeCase(app, [['v1', [fileRecord(0, 'clip.mp4')]]], { caseName: 'Bench' });
  const fileId = videos.v1.files[0].id;
  // Eight calls in flight at a time: the program takes them one after the other all the same.
  let next = 0;
  const insert = async () => {
    for (let i = next++; i < total; i = next++) {
      const secs = (i / 10).toFixed(2);
      ok(await app.call('shot_upsert', { shot: shotRecord(fileId, `Item1/shots/raw/clip@${secs}.png`, { timeSecs: Number(secs), logicalTime: Number(secs) }) }));
    }
  };
  await Promise.all(Array.from({ length: 8 }, insert));
  const memory = () => Object.fromEntries(readFileSync(`/proc/${app.child.pid}/status`, 'utf8').split('\n')
    .filter((l) => /^Vm(RSS|HWM):/.test(l)).map((l) => [l.slice(0, 5), Math.round(parseInt(l.slice(6), 10) / 1024)]));
  const before = memory();
  const bare = async () => {
    const t0 = performance.now();
    const list = ok(await app.call('shots_list', { project_id: 'p1' }));
    if (list.length !== total) throw new Error(`shots_list gave ${list.length} shots`);
    return performance.now() - t0;
  };
  ok(await app.call('case_close'));
  const { page } = await readyPage(browser, app, { settings: { caseRoot: library, locale: 'en-US' } });
  await page.locator('.cl-card', { hasText: 'Bench' }).getByRole('button', { name: 'Open' }).click();
  await page.getByRole('tab', { name: '1. Case dashboard' }).waitFor();

  // The grid shows n shots: the count says so, and its cards reach the bottom of the grid box (or
  // all n are there).
  const gridDrawn = () => {
    window.__gridDrawn = (n) => {
      const count = document.querySelector('.cls-count');
      if (!count || Number(count.textContent.split('shots')[0].replace(/\D/g, '')) !== n) return false;
      const grid = document.querySelector('.cls-grid');
      const cards = grid.querySelectorAll('.cls-card');
      if (cards.length === n) return true;
      const last = cards[cards.length - 1];
      return !!last && last.getBoundingClientRect().bottom >= grid.getBoundingClientRect().bottom;
    };
  };
  await page.evaluate(gridDrawn);

  // The cards a search for "9" leaves: names whose time text holds a 9.
  const narrowed = Array.from({ length: total }, (_, i) => `clip@${(i / 10).toFixed(2)}.png`).filter((n) => n.includes('9')).length;
  const open = [];
  const parts = [];
  const keystroke = [];
  const listOpen = [];
  const listKey = [];
  for (let i = 0; i < runs; i++) {
    await page.getByRole('tab', { name: '1. Case dashboard' }).click();
    await page.locator('.cls-view').waitFor({ state: 'detached' });
    const opened = await page.evaluate(async (n) => {
      const tab = [...document.querySelectorAll('[role="tab"]')].find((b) => b.textContent.includes('5. Classify'));
      performance.clearResourceTimings();
      performance.setResourceTimingBufferSize(4 * n + 1000);
      const t0 = performance.now();
      tab.click();
      const drawn = await new Promise((resolve, reject) => {
        const wait = () => {
          if (window.__gridDrawn(n)) requestAnimationFrame(() => resolve(performance.now() - t0));
          else if (performance.now() - t0 > 120000) reject(new Error(`no grid of ${n} shots after two minutes`));
          else requestAnimationFrame(wait);
        };
        wait();
      });
      const resources = performance.getEntriesByType('resource').filter((e) => e.startTime >= t0 && e.startTime <= t0 + drawn);
      const list = resources.find((e) => e.name.includes('/shots_list'));
      return {
        drawn,
        listSent: list ? list.startTime - t0 : Number.NaN,
        listAnswered: list ? list.responseEnd - t0 : Number.NaN,
        cards: document.querySelectorAll('.cls-grid .cls-card').length,
        thumbnails: resources.filter((e) => e.initiatorType === 'img').length,
      };
    }, total);
    open.push(opened.drawn);
    parts.push(opened);
    listOpen.push(await bare());
    const box = page.getByPlaceholder('Search file name / caption / note');
    await box.fill('');
    await page.waitForFunction((n) => window.__gridDrawn(n), total);
    await box.focus();
    // The listener is in place before the key is pressed; the result waits on the window.
    await page.evaluate((n) => {
      window.__keyTiming = undefined;
      const input = document.querySelector('.cls-search');
      input.addEventListener(
        'keydown',
        () => {
          const t0 = performance.now();
          const wait = () => {
            if (window.__gridDrawn(n)) requestAnimationFrame(() => (window.__keyTiming = performance.now() - t0));
            else if (performance.now() - t0 > 120000) window.__keyTiming = Number.NaN;
            else requestAnimationFrame(wait);
          };
          wait();
        },
        { once: true },
      );
    }, narrowed);
    await page.keyboard.press('9');
    await page.waitForFunction(() => window.__keyTiming !== undefined, null, { timeout: 180000 });
    keystroke.push(await page.evaluate(() => window.__keyTiming));
    listKey.push(await bare());
  }
  const row = (what, ours, ref) =>
    console.log(`${what}: page ${median(ours).toFixed(1)} ms, shots_list ${median(ref).toFixed(1)} ms, ratio ${(median(ours) / median(ref)).toFixed(2)} (median of ${runs})`);
  row(`classify tab, ${total} shots -> first grid drawn`, open, listOpen);
  const at = (key) => median(parts.map((p) => p[key])).toFixed(0);
  console.log(`  ms from the click (median): shots_list sent ${at('listSent')}, answered ${at('listAnswered')}, ` +
    `grid drawn ${at('drawn')}; ${at('cards')} cards in the page, thumbnails fetched by then ${at('thumbnails')}`);
  row(`search keystroke -> grid redrawn (${narrowed} of ${total})`, keystroke, listKey);
  const right = memory();
  // The program hands an answer's pages back a little after it was written.
  await new Promise((r) => setTimeout(r, 3000));
  const later = memory();
  console.log(`  program memory after ${3 * runs} shots_list calls: VmRSS ${right.VmRSS} MiB right after the last, ${later.VmRSS} MiB 3 s later, ` +
    `peak (VmHWM) ${later.VmHWM} MiB; before the calls ${before.VmRSS} MiB`);
} finally {
  await browser.close();
  await app.close();
}
