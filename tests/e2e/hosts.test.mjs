// The headless command channel under clients that never finish their request or send a large
// body without the key: such clients are refused or dropped by the listener, hold no threads
// of their own, and a normal client's commands keep being answered at once.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import net from 'node:net';
import { readFileSync } from 'node:fs';
import { startHeadless, waitFor, withDeadline } from './harness.mjs';

const threadsOf = (pid) => Number(readFileSync(`/proc/${pid}/status`, 'utf8').match(/^Threads:\s+(\d+)/m)[1]);

/** A raw connection that collects what the server sends and notes when the server ends it. */
function rawClient(port) {
  const socket = net.connect(port, '127.0.0.1');
  const state = { socket, received: '', closed: false };
  socket.on('data', (d) => { state.received += d.toString('latin1'); });
  socket.on('error', () => {});  // a reset after a refusal is one of the expected endings
  socket.on('close', () => { state.closed = true; });
  state.connected = new Promise((resolve) => socket.once('connect', resolve));
  return state;
}

test('slow heads and a large body without the key do not hold up a normal client', async (t) => {
  const app = await startHeadless();
  t.after(() => app.close());
  const { port, pathname } = new URL(app.ready.ipc);
  const key = pathname.split('/')[1];
  const host = `127.0.0.1:${port}`;
  const baseline = threadsOf(app.child.pid);

  // A head with a wrong key and a 100 MB body is refused from its head alone: the refusal
  // comes while not one byte of the body has been sent.
  const big = rawClient(Number(port));
  await big.connected;
  big.socket.write(`POST /${'0'.repeat(32)}/ipc/app_ready HTTP/1.1\r\nHost: ${host}\r\n` +
                   `Content-Type: application/json\r\nContent-Length: ${100 << 20}\r\n\r\n`);
  await withDeadline(waitFor(() => big.received.includes('\r\n\r\n'), { what: 'the refusal' }), 5000, 'the refusal');
  assert.match(big.received, /^HTTP\/1\.1 403 /);
  // The body follows anyway; the server has stopped listening to this connection.
  const chunk = Buffer.alloc(1 << 20, 0x61);
  (async () => {
    for (let i = 0; i < 100 && !big.closed && !big.socket.destroyed; i++) {
      if (!big.socket.write(chunk)) await new Promise((r) => { big.socket.once('drain', r); big.socket.once('close', r); });
    }
  })();

  // 200 clients that send a header line every half second and never end their head, and one
  // that sends nothing at all.
  const slow = [];
  for (let i = 0; i < 200; i++) {
    const c = rawClient(Number(port));
    c.socket.once('connect', () => {
      c.socket.write(`POST /${key}/ipc/app_ready HTTP/1.1\r\nHost: ${host}\r\n`);
      c.timer = setInterval(() => { if (!c.closed) c.socket.write(`X-Slow: ${i}\r\n`); }, 500);
    });
    slow.push(c);
  }
  const silent = rawClient(Number(port));
  t.after(() => {
    for (const c of [...slow, silent, big]) {
      clearInterval(c.timer);
      c.socket.destroy();
    }
  });
  await Promise.all(slow.map((c) => c.connected));

  // The normal client's commands, each answered under a second, until the listener has
  // dropped every head that did not arrive in time.
  let most = 0;
  let calls = 0;
  const done = () => slow.every((c) => c.closed) && silent.closed;
  const deadline = Date.now() + 30000;
  while (!done()) {
    assert.ok(Date.now() < deadline, `open heads left: ${slow.filter((c) => !c.closed).length + !silent.closed}`);
    const started = performance.now();
    assert.deepEqual(await app.call('app_ready'), { ok: null });
    const took = performance.now() - started;
    assert.ok(took < 1000, `a command took ${Math.round(took)} ms`);
    calls++;
    most = Math.max(most, threadsOf(app.child.pid));
  }
  assert.ok(calls > 0);
  // Heads that never ended got no answer; the connections held no thread each.
  for (const c of [...slow, silent]) assert.equal(c.received, '');
  assert.ok(most < baseline + 20, `threads rose from ${baseline} to ${most}`);
});
