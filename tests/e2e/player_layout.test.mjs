// Play / Capture is whole and usable at every window size: at 1024x700, 1280x820 and 1920x1080,
// in English and German, with the strip under the player and beside it, every shown control is
// what a click at its centre reaches, controls that must be whole are, no tab label is cut and
// the page does not scroll sideways. Tab moves the focus through the controls (and switches the
// capture mode only on the picture), the buttons over the picture are readable, and a click on
// Capture makes a shot. Screenshots of every size go to build-test/screenshots.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import path from 'node:path';
import { launchBrowser, readyPage, repoRoot, screenshotDir, startHeadless, waitFor } from './harness.mjs';
import { makeLayoutCase, pageText, shotTimes } from './player_layout_case.mjs';
import { ok } from './shot_case.mjs';

const sizes = [[1024, 700], [1280, 820], [1920, 1080]];
const locales = ['en-US', 'de-DE'];
// One capture per size and language, each at a time of its own.
const captureTimes = [0.4, 0.8, 1.12, 1.48, 2.12, 2.48];

let app;
let browser;
let caseDir;
let library;

before(async () => {
  app = await startHeadless();
  ({ caseDir, library } = await makeLayoutCase(app, 'Layout case'));
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await app?.close();
});

async function openPlayer(locale, [width, height]) {
  const opened = await readyPage(browser, app, {
    settings: { caseRoot: library, locale },
    locale,
    contextOptions: { viewport: { width, height } },
  });
  // The page's own layout check (shared with the desktop tests' pages).
  await opened.context.addInitScript({ path: path.join(repoRoot, 'tests/fixtures/page_steps.js') });
  await opened.page.reload();
  const { page } = opened;
  await page.locator('.cl-card', { hasText: 'Layout case' }).getByRole('button', { name: pageText(locale, 'cases.card.enter'), exact: true }).click();
  await page.getByRole('tab', { name: pageText(locale, 'workspace.tab.player') }).click();
  await page.waitForFunction(() => {
    const v = document.querySelector('video.player-video');
    return v && v.readyState >= 2 && decodeURIComponent(v.currentSrc).includes('waves.mp4');
  }, null, { timeout: 60000 });
  await waitFor(async () => (await page.locator('.shot-strip .cell:not(.spacer)').count()) >= 3, { what: 'the strip' });
  return opened;
}

/** The layout check's problems; a screenshot of the page when there are any. */
async function problems(page, shot) {
  const r = await page.evaluate(() => window.pageSteps.layoutCheck({ whole: window.pageSteps.wholeControls.player }));
  assert.ok(r.checked > 20, `only ${r.checked} controls were checked`);
  if (r.problems.length > 0) await page.screenshot({ path: path.join(screenshotDir(), `${shot}-problems.png`) });
  return r.problems;
}

/** The contrast of text on its own opaque background, by the sRGB relative luminance. */
function contrast(fg, bg) {
  const lum = (c) => {
    const [r, g, b] = c.match(/[\d.]+/g).slice(0, 3).map((v) => {
      const s = Number(v) / 255;
      return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  const [a, b] = [lum(fg), lum(bg)].sort((x, y) => y - x);
  return (a + 0.05) / (b + 0.05);
}

async function overlayContrasts(page) {
  const looks = await page.locator('.player-overlays button:not(.tag-chip)').evaluateAll((els) =>
    els.map((el) => ({ text: el.textContent, color: getComputedStyle(el).color, background: getComputedStyle(el).backgroundColor })));
  return looks.map((l) => ({ ...l, ratio: contrast(l.color, l.background) }));
}

/** Pauses at `t` and resolves once the element has seeked there and the page has drawn it. */
const seekTo = (page, t) => page.evaluate((at) => new Promise((resolve) => {
  const v = document.querySelector('video.player-video');
  v.pause();
  v.addEventListener('seeked', () => requestAnimationFrame(() => requestAnimationFrame(resolve)), { once: true });
  v.currentTime = at;
}), t);

const active = (page) => page.evaluate(() => {
  const el = document.activeElement;
  return el ? `${el.tagName}.${el.className} ${el.textContent.slice(0, 30)}` : '';
});

for (const [k, [locale, size]] of locales.flatMap((l) => sizes.map((s) => [l, s])).entries()) {
  const label = `${size[0]}x${size[1]}-${locale}`;
  test(`Play / Capture at ${label}: whole, reachable and capturing, under and beside the player`, async () => {
    const { page, context, errors } = await openPlayer(locale, size);
    assert.deepEqual(await problems(page, `player-layout-${label}`), []);

    // A shot selected while paused: the buttons over the picture, readable. The playhead on the
    // first shot (the tab may have gone to the position saved by an earlier test) puts its cell
    // in the middle of the strip.
    await seekTo(page, shotTimes[0]);
    await page.locator('.shot-strip .cell.focused', { has: page.locator(`img[alt="waves@${shotTimes[0].toFixed(2)}.png"]`) }).click();
    await page.locator('.player-tagbar .corner-star').waitFor();
    const looks = await overlayContrasts(page);
    assert.ok(looks.length >= 2, JSON.stringify(looks));
    for (const l of looks) assert.ok(l.ratio >= 4.5, `${l.text}: ${l.color} on ${l.background} is ${l.ratio.toFixed(2)}:1`);
    assert.deepEqual(await problems(page, `player-layout-${label}-selected`), []);

    // Tab goes from control to control and leaves the capture mode as it was.
    await page.getByRole('button', { name: pageText(locale, 'player.capture.mode.single'), exact: true }).focus();
    const seen = [await active(page)];
    for (let i = 0; i < 10; i++) {
      await page.keyboard.press('Tab');
      seen.push(await active(page));
      assert.notEqual(seen.at(-1), seen.at(-2), `Tab stayed on ${seen.at(-1)}`);
    }
    assert.equal(await page.evaluate(() => localStorage.getItem('nubix.player.capturemode')), null);
    // On the picture itself Tab switches the mode, twice back to where it was.
    const area = await page.locator('.player-area').boundingBox();
    await page.mouse.click(area.x + area.width / 2, area.y + area.height / 2);
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => localStorage.getItem('nubix.player.capturemode')), 'continuous');
    assert.equal(await page.evaluate(() => document.activeElement?.classList.contains('player-area')), true);
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => localStorage.getItem('nubix.player.capturemode')), 'single');

    // A click where Capture is drawn makes a shot.
    const at = captureTimes[k];
    assert.ok(!shotTimes.includes(at));
    await seekTo(page, at);
    const name = `waves@${at.toFixed(2)}.png`;
    const button = await page.getByRole('button', { name: pageText(locale, 'player.capture.short'), exact: true }).boundingBox();
    await page.mouse.click(button.x + button.width / 2, button.y + button.height / 2);
    await page.locator(`.shot-strip .cell img[alt="${name}"]`).waitFor();
    await waitFor(() => existsSync(path.join(caseDir, 'Item1/shots/raw', name)), { what: 'the shot file' });
    await waitFor(async () => ok(await app.call('shots_list_video', { video_id: 'v1' })).some((s) => s.name === name), { what: 'the record' });
    await page.screenshot({ path: path.join(screenshotDir(), `player-layout-${label}.png`) });

    // The strip beside the player stays inside the window.
    await page.getByRole('button', { name: pageText(locale, 'player.layout.row'), exact: true }).click();
    await page.locator('.player-col.row').waitFor();
    assert.deepEqual(await problems(page, `player-layout-${label}-row`), []);
    await page.screenshot({ path: path.join(screenshotDir(), `player-layout-${label}-row.png`) });
    assert.deepEqual(errors, []);
    await context.close();
  });
}
