// The viewer window in desktop mode under a private X server: a page that opens it step by step
// (tests/fixtures/viewer_page), the window list read back from the X server, and the real page
// driven by tests/fixtures/page_driver with real input from xdotool.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import path from 'node:path';
import { desktopSession, windowTitles, xdotool } from './desktop.mjs';
import { isolatedHome, quillmarkBin, startHeadless, waitFor, withDeadline } from './harness.mjs';
import { fileRecord, makeCase, ok, png, shotRecord, writeFile } from './shot_case.mjs';

test('the viewer window opens, is replaced, and outlives the main window', async (t) => {
  const { x, app } = await desktopSession(t, 'quillmark_viewer_steps');
  const go = (n) => writeFileSync(path.join(app.home.env.XDG_DATA_HOME, `go-${n}`), '');
  const said = (line) => app.output.includes(`[timing] ${line}: 0ms\n`);
  const windows = () => windowTitles(x.display).filter((w) => w.width > 100);
  const viewers = () => windows().filter((w) => w.title !== 'Quillmark');

  await waitFor(() => said('target before null'), { timeout: 60000, what: 'the main page' });
  assert.deepEqual(viewers(), []);

  // Without a title the window is called "Viewer"; its page is the viewer's.
  go(1);
  await waitFor(() => said('opened first'), { timeout: 30000, what: 'the first viewer' });
  const first = await waitFor(() => viewers().find((w) => w.title === 'Viewer'), { what: 'the Viewer window' });
  assert.deepEqual([first.width, first.height], [800, 600]);
  await waitFor(() => said('viewer page ?view=viewer viewer ["p1",7]'), { timeout: 30000, what: 'the viewer page' });

  // Two calls in a row: the open viewer is asked through its page to close (the second one,
  // still loading, may miss the request and is closed by the program); one window stays.
  go(2);
  await waitFor(() => said('opened third'), { timeout: 30000, what: 'the second and third calls' });
  assert.ok(said('viewer closing'), app.output);
  await waitFor(() => said('viewer page ?view=viewer viewer ["p3",9]'), { timeout: 30000, what: 'the third viewer page' });
  assert.deepEqual(viewers().map((w) => w.title), ['Third']);

  // A viewer whose page does not close is closed by the program after its limit.
  go(3);
  await waitFor(() => said('viewer page ?view=viewer viewer ["mute",1]'), { timeout: 30000, what: 'the silent viewer' });
  go(4);
  await waitFor(() => said('opened fourth'), { timeout: 30000, what: 'the viewer after the silent one' });
  assert.ok(said('viewer ignores the request'), app.output);
  assert.deepEqual(viewers().map((w) => w.title), ['Fourth']);

  // The main window goes first: the program stays for the viewer, and ends with it.
  go(5);
  await waitFor(() => !windows().some((w) => w.title === 'Quillmark'), { what: 'the main window to close' });
  assert.deepEqual(viewers().map((w) => w.title), ['Fourth']);
  assert.equal(app.child.exitCode, null, app.output);
  go(6);
  assert.equal(await withDeadline(app.exited, 20000, 'the program to end with its last window'), 0, app.output);
});

// The page's lines are read from a pipe while the window list is read with a blocking call:
// each step waits for the page's line first, then for the window.
test("the window manager's close of a viewer goes to its page; a page that does not listen closes at once", async (t) => {
  const { x, app } = await desktopSession(t, 'quillmark_viewer_close');
  const go = (n) => writeFileSync(path.join(app.home.env.XDG_DATA_HOME, `go-${n}`), '');
  const said = (line) => app.output.includes(`[timing] ${line}: 0ms\n`);
  const titles = () => windowTitles(x.display).filter((w) => w.width > 100).map((w) => w.title);
  const closeRequest = (title) => execFileSync(path.join(path.dirname(quillmarkBin), 'tests', 'x_close_request'), [title],
    { env: { ...process.env, DISPLAY: x.display } }).toString();

  await waitFor(() => said('main ready'), { timeout: 60000, what: 'the main page' });
  go(1);
  await waitFor(() => said('keeper listens'), { timeout: 30000, what: 'the listening viewer' });
  assert.ok(titles().includes('Keeper'), titles().join());

  // The page hears the request and keeps its window: the window stays.
  assert.equal(closeRequest('Keeper'), 'sent\n');
  await waitFor(() => said('viewer asked 1 {"reason":"window-manager"}'), { timeout: 20000, what: 'the request in the page' });
  go(2);
  await waitFor(() => said('keeper still here'), { timeout: 20000, what: 'the kept viewer' });
  assert.ok(titles().includes('Keeper'), titles().join());

  // Asked again, the page closes its window itself; the main window stays.
  assert.equal(closeRequest('Keeper'), 'sent\n');
  await waitFor(() => said('viewer asked 2 {"reason":"window-manager"}'), { timeout: 20000, what: `the second request in the page: ${app.output}` });
  await waitFor(() => !titles().includes('Keeper'), { timeout: 20000, what: 'the viewer to close' });
  assert.ok(titles().includes('Quillmark'), titles().join());

  // A viewer page that does not listen is closed by the program at once.
  go(3);
  await waitFor(() => said('deaf page') && titles().includes('Deaf'), { timeout: 30000, what: 'the deaf viewer' });
  closeRequest('Deaf');
  await waitFor(() => !titles().includes('Deaf'), { timeout: 20000, what: 'the deaf viewer to close' });
  assert.ok(titles().includes('Quillmark'), titles().join());
  assert.equal(app.child.exitCode, null, app.output);
});

test('the real page: a shot opens in the viewer window; its button and Escape close it, a window-manager close asks first', async (t) => {
  // The case is made through the headless program in the home the desktop program then uses.
  const home = isolatedHome();
  const seed = await startHeadless({ home });
  try {
    const { caseDir, videos } = await makeCase(seed, [['v1', [fileRecord(0, 'cam.mp4')]]], { caseName: 'Viewer case' });
    for (const time of [1, 2]) {
      const rel = `Item1/shots/raw/cam@${time}.00.png`;
      writeFile(path.join(caseDir, rel), png(320, 200, [60 * time, 120, 200]));
      ok(await seed.call('shot_upsert', { shot: shotRecord(videos.v1.files[0].id, rel, { timeSecs: time }) }));
    }
  } finally {
    await seed.stop();
  }
  const { x, app } = await desktopSession(t, 'quillmark_driven', { home });
  const go = (name) => writeFileSync(path.join(home.env.XDG_DATA_HOME, name), '');
  const said = (line) => app.output.includes(`[timing] ${line}: 0ms\n`);
  const titles = () => windowTitles(x.display).filter((w) => w.width > 100).map((w) => w.title);
  const viewer = 'Screenshot viewer';
  const closeRequest = () => execFileSync(path.join(path.dirname(quillmarkBin), 'tests', 'x_close_request'), [viewer],
    { env: { ...process.env, DISPLAY: x.display } }).toString();
  const viewerWindow = () => xdotool(x.display, ['search', '--limit', '1', '--name', `^${viewer}$`]).trim();
  // A step that does not come fails with what the program and its pages said.
  const step = (probe, what, timeout = 20000) => waitFor(probe, { timeout, what }).catch((e) => {
    throw new Error(`${e.message}\n${app.output}`);
  });
  const open = async (n) => {
    go(`open-${n}`);
    await step(() => said(`viewer ready ${n} cam@1.00.png`), `viewer ${n}`, 30000);
    assert.deepEqual(titles().filter((w) => w === viewer), [viewer]);
    go(`act-${n}`);
  };
  const closedWithCaseKept = async (n) => {
    await step(() => !titles().includes(viewer), `viewer ${n} to close`);
    go(`check-${n}`);
    await step(() => said(`main check ${n} shows the shots`), `the main window after viewer ${n}`);
    assert.ok(titles().includes('Quillmark'), titles().join());
    assert.equal(app.child.exitCode, null, app.output);
  };

  await step(() => said('main shows the shots'), 'the case in the main window', 60000);

  // The viewer's own close button.
  await open(1);
  await closedWithCaseKept(1);

  // Escape typed into the viewer window (without a window manager the pointer's window has the keys).
  await open(2);
  xdotool(x.display, ['mousemove', '--window', viewerWindow(), '400', '20', 'key', 'Escape']);
  await closedWithCaseKept(2);

  // A mark that cannot be saved (its shot's record is gone): the window manager's close asks.
  await open(3);
  const area = await step(() => app.output.match(/\[timing\] viewer draws in (\d+) (\d+) (\d+) (\d+): 0ms/), 'the rectangle tool');
  const [left, top, width, height] = area.slice(1).map(Number);
  const at = (fx, fy) => [String(Math.round(left + fx * width)), String(Math.round(top + fy * height))];
  const id = viewerWindow();
  // One call a step: the page handles each event before the next arrives, as under a hand.
  xdotool(x.display, ['mousemove', '--window', id, ...at(0.2, 0.2)]);
  xdotool(x.display, ['mousedown', '1']);
  for (const f of [0.3, 0.4, 0.5, 0.6]) xdotool(x.display, ['mousemove', '--window', id, ...at(f, f)]);
  xdotool(x.display, ['mouseup', '1']);
  await step(() => said('viewer holds unsaved marks'), 'the unsaved mark');
  assert.equal(closeRequest(), 'sent\n');
  const asked = await step(() => app.output.match(/\[timing\] viewer asks (.*): 0ms/), 'the question in the viewer');
  assert.match(asked[1], /^Marks not saved.*Keep the window open, or close it and discard the marks\?/);
  assert.ok(said('viewer heard close request 1'), app.output);
  assert.ok(titles().includes(viewer), titles().join());
  // Asked again while the question shows, the page keeps its window.
  assert.equal(closeRequest(), 'sent\n');
  await step(() => said('viewer heard close request 2'), 'the second request in the viewer');
  assert.ok(titles().includes(viewer), titles().join());
  go('discard-3');
  await closedWithCaseKept(3);
});
