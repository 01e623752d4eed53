// Shared by the benchmarks timed on the page's clock: the median, sizes in MB, the input files,
// and the headless program with a browser page on one of its pages and a work folder, all
// closed and removed after the benchmark's body.
import { mkdtempSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { launchBrowser, startHeadless } from '../tests/e2e/harness.mjs';

export const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
export const mb = (n) => `${(n / 1048576).toFixed(1)} MB`;

/** The first `count` files of `dir` whose names end in `ext`, sorted; fails when there are fewer. */
export function benchFiles(dir, ext, count) {
  const files = readdirSync(dir).filter((f) => f.endsWith(ext)).sort().slice(0, count).map((f) => path.join(dir, f));
  if (files.length !== count) throw new Error(`expected ${count} ${ext} files in ${dir}, found ${files.length}`);
  return files;
}

/**
 * Runs `body({ app, page, work })`: the headless program, a browser page on its page `pageName`
 * once `window[ready]` is set, and a work folder named after `name`.
 */
export async function withBenchPage(name, pageName, ready, body) {
  const app = await startHeadless();
  const browser = await launchBrowser();
  const work = mkdtempSync(path.join(tmpdir(), `qm-${name}-bench-`));
  try {
    const page = await browser.newPage();
    await page.goto(new URL(pageName, app.ready.page).href);
    await page.waitForFunction((key) => !!window[key], ready, { timeout: 60_000 });
    await body({ app, page, work });
  } finally {
    await browser.close();
    await app.close();
    rmSync(work, { recursive: true, force: true });
  }
}
