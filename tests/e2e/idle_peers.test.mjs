// Idle and stalled peers on the program's two listeners: thousands of connections that never send
// a request head to the media server, and command calls whose announced bodies never come, hold
// nothing that a normal client needs. Its range read and its command are each answered in under
// a second while they are all open.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import net from 'node:net';
import { readdirSync, readlinkSync } from 'node:fs';
import { startWithWork, waitFor, withDeadline } from './harness.mjs';

const IDLE = 3000;
const BATCH = 100;
const STALLED = 8;

/** The sockets a process holds. */
function socketsOf(pid) {
  let n = 0;
  for (const fd of readdirSync(`/proc/${pid}/fd`)) {
    try {
      if (readlinkSync(`/proc/${pid}/fd/${fd}`).startsWith('socket:')) n++;
    } catch {
      // closed meanwhile
    }
  }
  return n;
}

/** Opens a raw connection; resolves once it is connected. It notes when the server ends it. */
function connectRaw(port) {
  const socket = net.connect(port, '127.0.0.1');
  const state = { socket, closed: false };
  socket.on('error', () => {});
  socket.on('close', () => { state.closed = true; });
  return new Promise((resolve, reject) => {
    socket.once('connect', () => resolve(state));
    socket.once('error', reject);
  });
}

/** Runs fn and fails when it takes a second or more. */
async function underASecond(what, fn) {
  const started = performance.now();
  const value = await withDeadline(fn(), 5000, what);
  const took = performance.now() - started;
  assert.ok(took < 1000, `${what} took ${Math.round(took)} ms`);
  return value;
}

test('idle media connections and stalled command bodies keep no normal client waiting', async (t) => {
  const { app, put } = await startWithWork(t);
  const clip = put('clip.mp4', Buffer.from('0123456789'));
  const media = new URL(app.ready.media);
  const ipc = new URL(app.ready.ipc);
  const open = [];
  t.after(() => { for (const c of open) c.socket.destroy(); });

  // Opened a hundred at a time, each hundred taken by the server before the next: a burst of
  // thousands would overflow the listener's queue, and the kernel would then hand out
  // connections (SYN cookies) that the server never sees.
  const before = socketsOf(app.child.pid);
  const idle = [];
  while (idle.length < IDLE) {
    const batch = await Promise.all(Array.from({ length: BATCH }, () => connectRaw(Number(media.port))));
    idle.push(...batch);
    open.push(...batch);
    await waitFor(() => socketsOf(app.child.pid) >= before + idle.length,
                  { what: `the program to hold ${idle.length} connections` });
  }

  const head = `POST ${ipc.pathname}/app_ready HTTP/1.1\r\nHost: ${ipc.host}\r\n` +
               'Content-Type: application/json\r\nContent-Length: 100\r\n\r\n';
  const stalled = await Promise.all(Array.from({ length: STALLED }, () => connectRaw(Number(ipc.port))));
  open.push(...stalled);
  for (const c of stalled) c.socket.write(head);

  for (let round = 0; round < 3; round++) {
    const body = await underASecond('a range read', async () => {
      const r = await fetch(`${app.ready.media}/stream?path=${encodeURIComponent(clip)}`, { headers: { Range: 'bytes=2-5' } });
      assert.equal(r.status, 206);
      return r.text();
    });
    assert.equal(body, '2345');
    assert.deepEqual(await underASecond('app_ready', () => app.call('app_ready')), { ok: null });
  }
  // All of them were still open while the normal client was served.
  assert.equal(idle.filter((c) => c.closed).length, 0);
  assert.equal(stalled.filter((c) => c.closed).length, 0);
});
