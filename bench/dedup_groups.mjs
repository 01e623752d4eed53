// The duplicates tab's grouping on the page's clock (performance.now in headless Chromium against
// the headless program): a folder scan of small screenshots-like pictures, from the moment the
// scan's answer has arrived until the tab shows the groups, then steps of the similarity slider
// until the groups of the new threshold are shown. Beside each, the textbook grouping in the same
// page: every pair's distance by integer popcount with the same size rule and a union-find. The
// longest task of the page's main thread while the tab grouped is taken from the browser's
// long-task timing (tasks under 50 ms are not reported). Usage: node bench/dedup_groups.mjs SIZES RUNS
// (SIZES a comma-separated list of picture counts).
import { mkdirSync, readdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { launchBrowser, startHeadless } from '../tests/e2e/harness.mjs';
import { fileRecord, makeCase, ok, openCaseTab, png } from '../tests/e2e/shot_case.mjs';

const [sizesText, runsText] = process.argv.slice(2);
const sizes = sizesText.split(',').map(Number);
const runs = Number(runsText);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const THRESHOLD = 92;
const STEPS = [90, 85, 80, 70, 92];

// Pictures of 36 x 32 pixels in blocks of 4 x 4: the difference hash reads the blocks' grey values
// as they are, so the hashes are spread like those of distinct frames. Most pictures show a new
// scene, the others one of the last fifty scenes with up to three blocks changed, as screenshots
// of one video repeat a picture.
function* pictures(count) {
  let a = 20240607;
  const rnd = () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = Math.imul(a ^ (a >>> 15), a | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const scenes = [];
  for (let i = 0; i < count; i++) {
    let blocks;
    if (scenes.length === 0 || rnd() < 0.6) {
      blocks = Array.from({ length: 72 }, () => Math.floor(rnd() * 256));
      scenes.push(blocks);
      if (scenes.length > 50) scenes.shift();
    } else {
      blocks = [...scenes[Math.floor(rnd() * scenes.length)]];
      for (let k = Math.floor(rnd() * 4); k > 0; k--) blocks[Math.floor(rnd() * 72)] = Math.floor(rnd() * 256);
    }
    const grey = (x, y) => {
      const v = blocks[Math.floor(y / 4) * 9 + Math.floor(x / 4)];
      return [v, v, v];
    };
    yield [`shot-${String(i).padStart(5, '0')}@${(i / 2).toFixed(2)}.png`, png(36, 32, grey)];
  }
}

// The textbook grouping, run in the page: hashes parsed into 32-bit halves, every pair's distance
// by popcount, sizes at most threefold apart, joined sets counted as groups.
function textbookGroups({ list, thresholds }) {
  const n = list.length;
  const t0 = performance.now();
  const hi = new Uint32Array(n);
  const lo = new Uint32Array(n);
  for (let i = 0; i < n; i++) {
    hi[i] = parseInt(list[i].dhashHex.slice(0, 8), 16);
    lo[i] = parseInt(list[i].dhashHex.slice(8, 16), 16);
  }
  const pop = (x) => {
    x -= (x >>> 1) & 0x55555555;
    x = (x & 0x33333333) + ((x >>> 2) & 0x33333333);
    return (Math.imul((x + (x >>> 4)) & 0x0f0f0f0f, 0x01010101) >>> 24);
  };
  const parsed = performance.now() - t0;
  return thresholds.map((threshold) => {
    const t1 = performance.now();
    let maxBits = -1;
    for (let d = 0; d <= 64; d++) if (((64 - d) / 64) * 100 >= threshold) maxBits = d;
    const parent = Int32Array.from({ length: n }, (_, i) => i);
    const find = (i) => {
      while (parent[i] !== i) i = parent[i] = parent[parent[i]];
      return i;
    };
    for (let i = 0; i < n; i++) {
      for (let j = i + 1; j < n; j++) {
        if (pop(hi[i] ^ hi[j]) + pop(lo[i] ^ lo[j]) > maxBits) continue;
        const small = Math.min(list[i].size, list[j].size);
        if (small !== 0 && Math.max(list[i].size, list[j].size) / small > 3) continue;
        const a = find(i);
        const b = find(j);
        if (a !== b) parent[Math.max(a, b)] = Math.min(a, b);
      }
    }
    const members = new Map();
    for (let i = 0; i < n; i++) members.set(find(i), (members.get(find(i)) ?? 0) + 1);
    const groups = [...members.values()].filter((c) => c > 1).length;
    return { threshold, groups, ms: parsed + performance.now() - t1 };
  });
}

// In the page: does `act` (a click or a slider step), then waits until the tab shows the groups
// of `threshold`; answers the time from `from` ('act', or the scan's answer) until they are drawn,
// the longest task that overlapped that time, and the count of groups the tab shows.
async function timed(page, act, threshold, from) {
  return page.evaluate(async ({ act, threshold, from }) => {
    performance.clearResourceTimings();
    const tasks = [];
    const po = new PerformanceObserver((l) => tasks.push(...l.getEntries()));
    po.observe({ type: 'longtask' });
    const slider = document.querySelector('.dedup-precision');
    const t0 = performance.now();
    if (act === 'scan') {
      document.querySelector('.dedup-toolbar button.primary').click();
    } else {
      const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
      set.call(slider, String(threshold));
      slider.dispatchEvent(new Event('input', { bubbles: true }));
    }
    const drawnAt = await new Promise((resolve, reject) => {
      const wait = () => {
        const results = document.querySelector(`.dedup-results[data-threshold="${threshold}"]`);
        const scanned = performance.getEntriesByType('resource').some((e) => e.name.includes('/analyze_dir'));
        if (results && (act !== 'scan' || scanned)) requestAnimationFrame(() => resolve(performance.now()));
        else if (performance.now() - t0 > 300000) reject(new Error(`no groups at ${threshold} % after five minutes`));
        else requestAnimationFrame(wait);
      };
      wait();
    });
    // Long tasks are reported after they end; one more frame and a turn of the loop let them in.
    await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
    tasks.push(...po.takeRecords());
    po.disconnect();
    const scan = performance.getEntriesByType('resource').find((e) => e.name.includes('/analyze_dir'));
    const start = from === 'answer' ? scan.responseEnd : t0;
    const longest = Math.max(0, ...tasks.filter((e) => e.startTime < drawnAt && e.startTime + e.duration > start).map((e) => e.duration));
    const badge = [...document.querySelectorAll('.dedup-badges .badge')].map((b) => b.textContent).find((s) => s.startsWith('Suspected groups'));
    return { ms: drawnAt - start, longest, groups: Number(badge.replace(/\D+/g, '')) };
  }, { act, threshold, from });
}

const app = await startHeadless();
const browser = await launchBrowser();
try {
  const library = path.join(app.home.root, 'library');
  mkdirSync(library, { recursive: true });
  const { caseDir } = await makeCase(app, [['v1', [fileRecord(0, 'clip.mp4')]]], { caseName: 'Bench' });
  const raw = path.join(caseDir, 'Item1/shots/raw');
  mkdirSync(raw, { recursive: true });
  const { page } = await openCaseTab(browser, app, { library, caseName: 'Bench', tab: ['4. Duplicates', '4. 图片排重'] });
  await page.locator('.dedup-tab').waitFor();
  const made = pictures(Math.max(...sizes));
  const rows = [];
  for (const size of sizes) {
    while (readdirSync(raw).length < size) {
      const [name, bytes] = made.next().value;
      writeFileSync(path.join(raw, name), bytes);
    }
    const list = ok(await app.call('analyze_dir', { dir: raw }));
    if (list.length !== size) throw new Error(`analyze_dir hashed ${list.length} of ${size} pictures`);
    const thresholds = [THRESHOLD, ...STEPS];
    const ours = thresholds.map(() => ({ ms: [], longest: [] }));
    const theirs = thresholds.map(() => []);
    let expected = [];
    for (let r = 0; r < runs; r++) {
      // The tab afresh for each run: a scan keeps the groups shown until its own are ready.
      await page.getByRole('tab', { name: '1. Case dashboard' }).click();
      await page.locator('.dedup-tab').waitFor({ state: 'detached' });
      await page.getByRole('tab', { name: '4. Duplicates' }).click();
      await page.locator('.dedup-tab').waitFor();
      const seen = [await timed(page, 'scan', THRESHOLD, 'answer')];
      for (const step of STEPS) seen.push(await timed(page, 'step', step, 'act'));
      const reference = await page.evaluate(textbookGroups, { list, thresholds });
      expected = reference.map((x) => x.groups);
      seen.forEach((s, k) => {
        if (s.groups !== expected[k]) throw new Error(`${size} pictures at ${thresholds[k]} %: the tab shows ${s.groups} groups, the textbook grouping ${expected[k]}`);
        ours[k].ms.push(s.ms);
        ours[k].longest.push(s.longest);
        theirs[k].push(reference[k].ms);
      });
    }
    thresholds.forEach((threshold, k) => {
      const what = k === 0 ? `duplicate grouping, ${size} pictures at ${threshold} % (scan answer -> groups drawn)` : `slider ${thresholds[k - 1]} % -> ${threshold} %, ${size} pictures`;
      const page_ = median(ours[k].ms);
      const ref = median(theirs[k]);
      const longest = Math.max(...ours[k].longest);
      rows.push(`${what}: page ${page_.toFixed(1)} ms, all-pairs popcount ${ref.toFixed(1)} ms, ratio ${(page_ / ref).toFixed(2)}; ` +
        `longest main-thread task ${longest > 0 ? `${longest.toFixed(0)} ms` : 'under 50 ms'}; ${expected[k]} groups (median of ${runs})`);
    });
    rows.forEach((line) => console.log(line));
    rows.length = 0;
  }
} finally {
  await browser.close();
  await app.close();
}
