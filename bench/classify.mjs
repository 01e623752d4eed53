// Timings of the classify tab on the page's clock (performance.now in headless Chromium): a
// click on the tab until the grid shows every card, and a keystroke in the search box until the
// grid shows the narrowed cards; beside each, the bare `shots_list` call over the command
// channel. The opening is also taken apart on the same clock: when `shots_list` went out and came
// back, when the last card was in the DOM, and how many thumbnails were fetched before the grid
// was drawn. Usage: node bench/classify.mjs SHOTS RUNS
import path from 'node:path';
import { mkdirSync } from 'node:fs';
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
  for (let i = 0; i < total; i++) {
    const secs = (i / 10).toFixed(2);
    ok(await app.call('shot_upsert', { shot: shotRecord(fileId, `Item1/shots/raw/clip@${secs}.png`, { timeSecs: Number(secs), logicalTime: Number(secs) }) }));
  }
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
      let inDom = Number.NaN;
      const watch = new MutationObserver(() => {
        if (document.querySelectorAll('.cls-grid .cls-card').length === n) {
          inDom = performance.now() - t0;
          watch.disconnect();
        }
      });
      watch.observe(document.body, { childList: true, subtree: true });
      tab.click();
      const drawn = await new Promise((resolve, reject) => {
        const wait = () => {
          const shown = document.querySelectorAll('.cls-grid .cls-card').length;
          if (shown === n) requestAnimationFrame(() => resolve(performance.now() - t0));
          else if (performance.now() - t0 > 120000) reject(new Error(`${shown} of ${n} cards after two minutes`));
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
        inDom,
        thumbnails: resources.filter((e) => e.initiatorType === 'img').length,
      };
    }, total);
    open.push(opened.drawn);
    parts.push(opened);
    listOpen.push(await bare());
    const box = page.getByPlaceholder('Search file name / caption / note');
    await box.fill('');
    await page.waitForFunction((n) => document.querySelectorAll('.cls-grid .cls-card').length === n, total);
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
            const shown = document.querySelectorAll('.cls-grid .cls-card').length;
            if (shown === n) requestAnimationFrame(() => (window.__keyTiming = performance.now() - t0));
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
    `last card in the DOM ${at('inDom')}, grid drawn ${at('drawn')}; thumbnails fetched by then ${at('thumbnails')}`);
  row(`search keystroke -> grid redrawn (${narrowed} of ${total})`, keystroke, listKey);
} finally {
  await browser.close();
  await app.close();
}
