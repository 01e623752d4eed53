// The case list of a library in the browser, timed on the page's own clock: from the start of
// the navigation to the moment every case card is drawn, each load with nothing kept from the
// one before (bench/bare_browser.mjs). Beside it, `case_scan` of the same library over the
// command channel, the backend's part of the same work.
// Each run starts a fresh program in a fresh home, because its first listing is the one that
// derives the keys of the library's databases; later listings find them known. Reported apart:
//   the first case_scan of a fresh program, and a later one in the same program;
//   the first page load of a program that never listed the library (its list is that first
//   case_scan), a later load in the same program, and the first page load after a restart
//   (the program remembers the library it listed last and derives its keys as it starts).
// Each page load is also taken apart on the same clock (medians): the page's scripts all
// loaded, its boot done (app_ready sent; the first listing may go out before it), the first
// case_scan sent and answered, the first paint, the last card drawn and the frame that shows it.
// Usage: node bench/case_list.mjs LIBRARY CASES RUNS
import { isolatedHome, startHeadless } from '../tests/e2e/harness.mjs';
import { launchBareBrowser } from './bare_browser.mjs';

const [library, casesText, runsText] = process.argv.slice(2);
const cases = Number(casesText);
const runs = Number(runsText);

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const mean = (xs) => xs.reduce((s, x) => s + x, 0) / xs.length;

async function withProgram(home, fn) {
  const app = await startHeadless({ home });
  try {
    return await fn(app);
  } finally {
    await app.stop();
  }
}

async function scanMs(app) {
  const t0 = performance.now();
  const r = await app.call('case_scan', { root: library });
  const ms = performance.now() - t0;
  if (!Array.isArray(r.ok) || r.ok.length !== cases) throw new Error(`case_scan listed ${JSON.stringify(r).slice(0, 200)}`);
  return ms;
}

const settings = JSON.stringify({ caseRoot: library, locale: 'en-US' });
const DRAWN = 'qm-bench-case-list-drawn';
// Each load starts with nothing kept from the one before (bench/bare_browser.mjs).
async function listMs(browser, app) {
  return browser.load({
    url: app.ready.page,
    doneSignal: DRAWN,
    initScript: `
      localStorage.setItem('nubix.agreement.v4-en', '1');
      localStorage.setItem('nubix.setup.done.v1', '1');
      localStorage.setItem('nubix.settings', ${JSON.stringify(settings)});
      performance.setResourceTimingBufferSize(10000);
      // A live list: counting it on every change of the page costs next to nothing.
      const cards = document.getElementsByClassName('cl-card');
      new MutationObserver((_, observer) => {
        if (cards.length >= ${cases}) {
          performance.mark('case-list-drawn');
          observer.disconnect();
          // On screen: the frame that lays the cards out and paints them has been made.
          requestAnimationFrame(() => setTimeout(() => {
            performance.mark('case-list-painted');
            history.replaceState(history.state, '', '#${DRAWN}');
          }));
        }
      }).observe(document, { childList: true, subtree: true });`,
    measure: async () => {
      // The cards may be drawn in the page's first paint, which is recorded a moment later.
      const painted = () => performance.getEntriesByName('first-contentful-paint')[0];
      if (!painted()) {
        await new Promise((resolve) => {
          new PerformanceObserver(() => painted() && resolve()).observe({ type: 'paint', buffered: true });
          setTimeout(resolve, 2000);
        });
      }
      const drawn = performance.getEntriesByName('case-list-drawn')[0].startTime;
      const onScreen = performance.getEntriesByName('case-list-painted')[0].startTime;
      const resources = performance.getEntriesByType('resource').filter((e) => e.startTime <= drawn);
      const commands = resources.filter((e) => e.name.includes('/ipc/'));
      const scan = commands.find((e) => e.name.includes('/ipc/case_scan'));
      const ready = commands.find((e) => e.name.includes('/ipc/app_ready'));
      const scripts = resources.filter((e) => /\.js(\?|$)/.test(e.name));
      // Every script came over the wire: nothing was kept from an earlier load.
      if (scripts.some((e) => e.transferSize === 0)) throw new Error('a script came from the cache');
      const paint = painted();
      return {
        drawn,
        onScreen,
        scripts: Math.max(0, ...scripts.map((e) => e.responseEnd)),
        boot: ready ? ready.startTime : NaN,
        scanSent: scan ? scan.startTime : NaN,
        scanAnswered: scan ? scan.responseEnd : NaN,
        paint: paint ? paint.startTime : NaN,
        commandsBeforeScan: scan ? commands.filter((e) => e.startTime < scan.startTime).length : NaN,
      };
    },
  });
}

const browser = await launchBareBrowser();
try {
  const firstScan = [];
  const laterScan = [];
  const firstList = [];
  const laterList = [];
  const restartList = [];
  for (let i = 0; i < runs; i++) {
    const scanHome = isolatedHome();
    const listHome = isolatedHome();
    try {
      await withProgram(scanHome, async (app) => {
        firstScan.push(await scanMs(app));
        laterScan.push(await scanMs(app));
      });
      await withProgram(listHome, async (app) => {
        firstList.push(await listMs(browser, app));
        laterList.push(await listMs(browser, app));
      });
      await withProgram(listHome, async (app) => {
        restartList.push(await listMs(browser, app));
      });
    } finally {
      scanHome.cleanup();
      listHome.cleanup();
    }
  }
  const row = (label, xs, what) =>
    console.log(`  ${label.padEnd(34)} ${median(xs).toFixed(0).padStart(6)} ms (${mean(xs).toFixed(0)} ms)  ${what}`);
  const drawn = (loads) => loads.map((l) => l.drawn);
  console.log(`a library of ${cases} encrypted cases, ${runs} fresh programs, median (mean):`);
  row('case list, first load of a program', drawn(firstList), 'navigation start to every card drawn; keys derived');
  row('case list, later load', drawn(laterList), 'the same program again; keys known');
  row('case list, first load after restart', drawn(restartList), 'keys derived while the program and page start');
  row('case_scan, first of a program', firstScan, 'over the command channel; keys derived');
  row('case_scan, later', laterScan, 'the same program again; keys known');
  console.log(`  ratio first/later case list: ${(median(drawn(firstList)) / median(drawn(laterList))).toFixed(2)}`);
  console.log(`  ratio after restart/later case list: ${(median(drawn(restartList)) / median(drawn(laterList))).toFixed(2)}`);
  console.log(`  ratio list/case_scan (later): ${(median(drawn(laterList)) / median(laterScan)).toFixed(2)}`);
  const at = (loads, key) => median(loads.map((l) => l[key])).toFixed(0).padStart(6);
  console.log('  where the time goes, ms from navigation start (median):');
  console.log('    load                  scripts   boot  scan sent  scan answered  first paint  last card  on screen  commands before scan');
  for (const [label, loads] of [['first of a program', firstList], ['later', laterList], ['first after restart', restartList]]) {
    console.log(`    ${label.padEnd(20)} ${at(loads, 'scripts')} ${at(loads, 'boot')} ${at(loads, 'scanSent').padStart(10)} ${at(loads, 'scanAnswered').padStart(14)} ${at(loads, 'paint').padStart(12)} ${at(loads, 'drawn').padStart(10)} ${at(loads, 'onScreen').padStart(10)} ${at(loads, 'commandsBeforeScan').padStart(21)}`);
  }
} finally {
  await browser.close();
}
