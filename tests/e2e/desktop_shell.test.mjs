// The page's own title bar drives the real window in desktop mode: under a private X server
// with a window manager, its buttons minimise, maximise and close the window, and dragging the
// bar moves it. Dragging is granted to the main window only.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { startXvfb, startDesktop, screenPixels } from './desktop.mjs';
import { endChild, startHeadless, waitFor, withDeadline } from './harness.mjs';

const BUTTON = 46;
const BAR = 40;

function x11(display, cmd, args) {
  return execFileSync(cmd, args, { env: { ...process.env, DISPLAY: display } }).toString();
}

function startWindowManager(display) {
  const wm = spawn('openbox', ['--sm-disable'], { env: { ...process.env, DISPLAY: display }, stdio: 'ignore' });
  return { stop: () => endChild(wm, 'openbox') };
}

function geometry(display, id) {
  const out = x11(display, 'xdotool', ['getwindowgeometry', '--shell', id]);
  const v = Object.fromEntries(out.trim().split('\n').map((l) => l.split('=')));
  return { x: Number(v.X), y: Number(v.Y), width: Number(v.WIDTH), height: Number(v.HEIGHT) };
}

const netState = (display, id) => x11(display, 'xprop', ['-id', id, '_NET_WM_STATE']);
const click = (display, x, y) => x11(display, 'xdotool', ['mousemove', '--sync', String(x), String(y), 'click', '1']);
const near = (a, b) => Math.abs(a.x - b.x) <= 12 && Math.abs(a.y - b.y) <= 12;

/** True once the page has drawn its window buttons: dark icons on the white bar. */
function buttonsDrawn(display, g) {
  const px = screenPixels(display, { x: g.x + g.width - 3 * BUTTON, y: g.y, width: 3 * BUTTON, height: BAR });
  let white = 0;
  let dark = 0;
  for (let i = 0; i < px.length; i += 3) {
    if (px[i] > 230 && px[i + 1] > 230 && px[i + 2] > 230) white++;
    else if (px[i] + px[i + 1] + px[i + 2] < 400) dark++;
  }
  return white > px.length / 6 && dark >= 10;
}

test('title bar buttons and dragging act on the real window', async (t) => {
  const x = await startXvfb();
  const wm = startWindowManager(x.display);
  const app = startDesktop({ display: x.display });
  // The program ends first, then the X server (the session bus that GTK started for the
  // display ends with it); the home goes once nothing runs in it.
  t.after(async () => {
    try {
      await app.stop();
    } finally {
      await wm.stop();
      await x.stop();
      await app.home.cleanup();
    }
  });
  await waitFor(() => x11(x.display, 'xprop', ['-root', '_NET_SUPPORTING_WM_CHECK']).includes('window id'), { what: 'the window manager' });
  const id = await waitFor(() => x11(x.display, 'xdotool', ['search', '--onlyvisible', '--name', '^Quillmark$']).trim().split('\n')[0],
    { timeout: 60000, interval: 200, what: 'the main window' });
  let g = await waitFor(() => { const v = geometry(x.display, id); return v.width === 1280 ? v : null; }, { what: 'the first size' });
  // Until the page has drawn its bar, clicks land on an empty view.
  await waitFor(() => buttonsDrawn(x.display, g), { timeout: 60000, interval: 250, what: 'the title bar' });

  // Dragging the bar moves the window by the pointer's way. The window manager moves it once it
  // has taken the pointer, so each step moves the pointer again until the window followed.
  const from = { x: g.x + 640, y: g.y + BAR / 2 };
  x11(x.display, 'xdotool', ['mousemove', '--sync', String(from.x), String(from.y), 'mousedown', '1']);
  let jitter = 0;
  for (let i = 1; i <= 10; i++) {
    const want = { x: g.x - 10 * i, y: g.y + 6 * i };
    await waitFor(() => {
      jitter = 1 - jitter;
      x11(x.display, 'xdotool', ['mousemove', '--sync', String(from.x - 10 * i + jitter), String(from.y + 6 * i)]);
      return near(geometry(x.display, id), want);
    }, { what: `the window to follow the pointer, step ${i}` });
  }
  x11(x.display, 'xdotool', ['mouseup', '1']);
  const moved = geometry(x.display, id);
  assert.ok(near(moved, { x: g.x - 100, y: g.y + 60 }), JSON.stringify({ g, moved }));
  g = moved;

  // Maximise, then restore.
  click(x.display, g.x + g.width - BUTTON - BUTTON / 2, g.y + BAR / 2);
  await waitFor(() => /MAXIMIZED_VERT/.test(netState(x.display, id)), { what: 'the window to maximise' });
  const max = geometry(x.display, id);
  assert.deepEqual([max.width, max.height], [1600, 1000]);
  click(x.display, max.x + max.width - BUTTON - BUTTON / 2, max.y + BAR / 2);
  await waitFor(() => !/MAXIMIZED/.test(netState(x.display, id)), { what: 'the window to restore' });
  g = await waitFor(() => { const v = geometry(x.display, id); return v.width === 1280 ? v : null; }, { what: 'the restored size' });

  // Minimise; the window manager brings it back on request.
  click(x.display, g.x + g.width - 2 * BUTTON - BUTTON / 2, g.y + BAR / 2);
  await waitFor(() => /HIDDEN/.test(netState(x.display, id)), { what: 'the window to minimise' });
  x11(x.display, 'xdotool', ['windowactivate', '--sync', id]);
  await waitFor(() => !/HIDDEN/.test(netState(x.display, id)), { what: 'the window to come back' });
  g = geometry(x.display, id);

  // Close: the last window closes and the program ends.
  click(x.display, g.x + g.width - BUTTON / 2, g.y + BAR / 2);
  assert.equal(await withDeadline(app.exited, 15000, 'the program to end'), 0, app.output);
});

test('dragging is granted to the main window only', async (t) => {
  const app = await startHeadless();
  t.after(() => app.close());
  assert.deepEqual(await app.call('plugin:window|start_dragging', {}, { window: 'main' }), { ok: null });
  const refused = await app.call('plugin:window|start_dragging', {}, { window: 'viewer' });
  assert.match(refused.error, /not allowed on window "viewer"/);
});
