// Play / Capture and Document output in the real desktop window (1280x820) under a private X
// server: the page, driven by tests/fixtures/page_driver, says which controls cannot be used where
// they are drawn (the browser test's check, run by the page itself), and a real click from
// xdotool on the Capture button where the page draws it makes a shot.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { desktopSession, xdotool } from './desktop.mjs';
import { isolatedHome, startHeadless, waitFor } from './harness.mjs';
import { makeLayoutCase } from './player_layout_case.mjs';
import { pngHeader } from './shot_case.mjs';

test('the desktop window: Play / Capture and Document output are usable where drawn, and a real click on Capture makes a shot', async (t) => {
  const home = isolatedHome();
  // The case is made through the headless program in the home the desktop program then uses.
  const seed = await startHeadless({ home });
  let caseDir;
  try {
    ({ caseDir } = await makeLayoutCase(seed, 'Layout case'));
  } finally {
    await seed.stop();
  }
  const { x, app } = await desktopSession(t, 'quillmark_driven', { home });
  const said = (what) => app.output.match(new RegExp(`\\[timing\\] layout ${what} (.*): 0ms`));
  const stuck = () => app.output.match(/\[timing\] driver (stuck|failed) .*/)?.[0];
  const step = (what, timeout = 30000) =>
    waitFor(() => stuck() ?? said(what), { timeout, what: `the page to say "layout ${what}"` }).then((m) => {
      assert.equal(stuck(), undefined, app.output);
      return m[1];
    });

  const player = JSON.parse(await step('player', 90000));
  assert.deepEqual(player.problems, [], app.output);
  assert.ok(player.checked > 20, `only ${player.checked} controls were checked`);

  // Real input where the page draws Capture.
  const [cx, cy] = (await step('capture at')).split(' ');
  const id = await waitFor(() => xdotool(x.display, ['search', '--onlyvisible', '--name', '^Quillmark$']).trim().split('\n')[0],
    { what: 'the main window' });
  xdotool(x.display, ['mousemove', '--window', id, cx, cy, 'click', '1']);
  assert.deepEqual(JSON.parse(await step('captured')), [['Item1/shots/raw/waves@1.20.png', 1.2]]);
  const png = pngHeader(readFileSync(path.join(caseDir, 'Item1/shots/raw/waves@1.20.png')));
  assert.deepEqual([png.width, png.height], [320, 240]);

  const document = JSON.parse(await step('document'));
  assert.deepEqual(document.problems, [], app.output);
  assert.ok(document.checked > 5, `only ${document.checked} controls were checked`);
});
