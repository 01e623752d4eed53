// The page's own title bar drives the real window in desktop mode: under a private X server
// with a window manager, its buttons minimise, maximise and close the window, and dragging the
// bar moves it. Dragging is granted to the main window only.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { startXvfb, startDesktop, waitFor, sleep } from './desktop.mjs';
import { startHeadless } from './harness.mjs';

const BUTTON = 46;
const BAR = 40;

function x11(display, cmd, args) {
  return execFileSync(cmd, args, { env: { ...process.env, DISPLAY: display } }).toString();
}

function startWindowManager(display) {
  const wm = spawn('openbox', ['--sm-disable'], { env: { ...process.env, DISPLAY: display }, stdio: 'ignore' });
  return { stop: () => wm.kill('SIGTERM') };
}

function geometry(display, id) {
  const out = x11(display, 'xdotool', ['getwindowgeometry', '--shell', id]);
  const v = Object.fromEntries(out.trim().split('\n').map((l) => l.split('=')));
  return { x: Number(v.X), y: Number(v.Y), width: Number(v.WIDTH), height: Number(v.HEIGHT) };
}

const netState = (display, id) => x11(display, 'xprop', ['-id', id, '_NET_WM_STATE']);
const click = (display, x, y) => x11(display, 'xdotool', ['mousemove', '--sync', String(x), String(y), 'click', '1']);

test('title bar buttons and dragging act on the real window', async (t) => {
  const x = await startXvfb();
  t.after(() => x.stop());
  const wm = startWindowManager(x.display);
  t.after(() => wm.stop());
  await waitFor(() => x11(x.display, 'xprop', ['-root', '_NET_SUPPORTING_WM_CHECK']).includes('window id'), { what: 'the window manager' });

  const app = startDesktop({ display: x.display });
  t.after(() => { app.stop(); app.home.cleanup(); });
  const id = await waitFor(() => {
    try {
      return x11(x.display, 'xdotool', ['search', '--onlyvisible', '--name', '^Quillmark$']).trim().split('\n')[0];
    } catch { return ''; }
  }, { what: 'the main window' });
  let g = await waitFor(() => { const v = geometry(x.display, id); return v.width === 1280 ? v : null; }, { what: 'the first size' });
  // The page draws its bar once it has loaded; until then clicks land on an empty view.
  await sleep(4000);

  // Dragging the bar moves the window by the pointer's way.
  const from = { x: g.x + 640, y: g.y + BAR / 2 };
  x11(x.display, 'xdotool', ['mousemove', '--sync', String(from.x), String(from.y), 'mousedown', '1']);
  for (let i = 1; i <= 10; i++) {
    x11(x.display, 'xdotool', ['mousemove', '--sync', String(from.x - 10 * i), String(from.y + 6 * i)]);
    await sleep(30);
  }
  x11(x.display, 'xdotool', ['mouseup', '1']);
  const moved = await waitFor(() => { const v = geometry(x.display, id); return v.x !== g.x ? v : null; }, { what: 'the window to move' });
  assert.ok(Math.abs(moved.x - (g.x - 100)) <= 12 && Math.abs(moved.y - (g.y + 60)) <= 12, JSON.stringify({ g, moved }));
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
  assert.equal(await Promise.race([app.exited, sleep(15000).then(() => 'still running')]), 0, app.output);
});

test('dragging is granted to the main window only', async (t) => {
  const app = await startHeadless();
  t.after(async () => { await app.stop(); app.home.cleanup(); });
  assert.deepEqual(await app.call('plugin:window|start_dragging', {}, { window: 'main' }), { ok: null });
  const refused = await app.call('plugin:window|start_dragging', {}, { window: 'viewer' });
  assert.match(refused.error, /not allowed on window "viewer"/);
});
