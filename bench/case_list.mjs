// The case list of a library in the browser, timed on the page's own clock: from the start of
// the navigation to the moment every case card is drawn, for fresh page loads (each in a new
// browser profile, so nothing is remembered between them). Beside it, `case_scan` of the same
// library over the command channel, the backend's part of the same work.
// Usage: node bench/case_list.mjs LIBRARY CASES RUNS
import { launchBrowser, startHeadless } from '../tests/e2e/harness.mjs';

const [library, casesText, runsText] = process.argv.slice(2);
const cases = Number(casesText);
const runs = Number(runsText);

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const mean = (xs) => xs.reduce((s, x) => s + x, 0) / xs.length;

const app = await startHeadless();
const browser = await launchBrowser();
try {
  const scanMs = [];
  for (let i = 0; i < runs; i++) {
    const t0 = performance.now();
    const r = await app.call('case_scan', { root: library });
    scanMs.push(performance.now() - t0);
    if (!Array.isArray(r.ok) || r.ok.length !== cases) throw new Error(`case_scan listed ${JSON.stringify(r).slice(0, 200)}`);
  }

  const settings = JSON.stringify({ caseRoot: library, locale: 'en-US' });
  const listMs = [];
  for (let i = 0; i < runs; i++) {
    const context = await browser.newContext({ viewport: { width: 1280, height: 820 } });
    await context.addInitScript(`
      localStorage.setItem('nubix.agreement.v4-en', '1');
      localStorage.setItem('nubix.setup.done.v1', '1');
      localStorage.setItem('nubix.settings', ${JSON.stringify(settings)});
      new MutationObserver((_, observer) => {
        if (document.querySelectorAll('.cl-card').length >= ${cases}) {
          performance.mark('case-list-drawn');
          observer.disconnect();
        }
      }).observe(document, { childList: true, subtree: true });`);
    const page = await context.newPage();
    await page.goto(app.ready.page);
    await page.waitForFunction(() => performance.getEntriesByName('case-list-drawn').length > 0, null, { timeout: 120_000 });
    listMs.push(await page.evaluate(() => performance.getEntriesByName('case-list-drawn')[0].startTime));
    await context.close();
  }
  const list = median(listMs);
  const scan = median(scanMs);
  console.log(`a library of ${cases} encrypted cases, median of ${runs} (mean):`);
  console.log(`  case list in the browser  ${list.toFixed(0).padStart(6)} ms (${mean(listMs).toFixed(0)} ms)  navigation start to every card drawn`);
  console.log(`  case_scan alone           ${scan.toFixed(0).padStart(6)} ms (${mean(scanMs).toFixed(0)} ms)  over the command channel`);
  console.log(`  ratio list/case_scan: ${(list / scan).toFixed(2)}`);
} finally {
  await browser.close();
  await app.stop();
  app.home.cleanup();
}
