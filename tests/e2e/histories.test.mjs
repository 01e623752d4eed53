// Tool histories and the remembered output folder through `quillmark --headless`: a key given
// twice in a saved list, the "[history]" lines of the program's stderr, and a user without an
// application data directory, whose working directory is never used instead.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { startHeadless, isolatedHome } from './harness.mjs';

const record = '{"inputs":["a.docx"],"output":"o.docx","useFirstHeader":true,"restartPageNum":false,"ts":1}';

async function waitFor(cond, what) {
  const end = Date.now() + 10000;
  while (!cond()) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 20));
  }
}

test('a saved list is read strictly and the re-flow store reports on stderr', async (t) => {
  const app = await startHeadless();
  t.after(async () => { await app.stop(); app.home.cleanup(); });
  const dataDir = path.join(app.home.env.XDG_DATA_HOME, 'com.stillmaker.tool.v2');
  const post = async (cmd, body) => (await fetch(`${app.ready.ipc}/${cmd}`, { method: 'POST', body })).json();

  assert.deepEqual(await post('save_merge_history', `{"records":[${record}]}`), { ok: null });
  const file = path.join(dataDir, 'merge-history.json');
  assert.equal(readFileSync(file, 'utf8'), `[${record}]`);
  // The channel's JSON reader would keep the last "ts"; the record reader refuses the list.
  const twice = record.replace('"ts":1', '"ts":1,"ts":2');
  assert.deepEqual(await post('save_merge_history', `{"records":[${record},${twice}]}`),
    { error: 'invalid args `records` for command `save_merge_history`: duplicate field `ts`' });
  assert.equal(readFileSync(file, 'utf8'), `[${record}]`);
  writeFileSync(file, `[${twice}]`);
  assert.deepEqual(await app.call('get_merge_history'), {
    error: { code: 'FILE.PARSE_FAILED', params: { path: file }, detail: 'duplicate field `ts` (record 1)' },
  });

  const rebuild = path.join(dataDir, 'rebuild-history.json');
  assert.deepEqual(await app.call('get_rebuild_history'), { ok: [] });
  assert.deepEqual(await app.call('save_rebuild_history', { records: [{ input: 'i', output: 'o', startPage: 2, ts: 3 }] }),
    { ok: null });
  assert.ok((await app.call('save_rebuild_history', { records: [{ input: 'i', output: 'o', startPage: -1, ts: 3 }] })).error);
  const lines = [
    '[history] get_rebuild_history 调用', `[history] 文件不存在: ${rebuild}`,
    '[history] save_rebuild_history 调用, 条数=1', `[history] 已写入: ${rebuild}`,
  ];
  await waitFor(() => app.stderr.includes(lines.at(-1)), 'the written line');
  assert.deepEqual(app.stderr.split('\n').filter((l) => l.startsWith('[history]')), lines);
});

// A user the system does not know and who has no HOME: there is no application data directory
// and no Documents folder. Needs root to start the program as such a user.
test('without an application data directory nothing is read from or written to the working directory', async (t) => {
  if (process.getuid() !== 0) return t.skip('needs root to run the program as an unknown user');
  const home = isolatedHome();
  const root = mkdtempSync(path.join(tmpdir(), 'qm-nohome-'));
  t.after(() => { home.cleanup(); rmSync(root, { recursive: true, force: true }); });
  const cwd = path.join(root, 'cwd');
  const tmp = path.join(root, 'tmp');
  const remembered = path.join(root, 'remembered');
  for (const d of [cwd, tmp, remembered]) mkdirSync(d);
  chmodSync(root, 0o755);
  chmodSync(tmp, 0o777);
  chmodSync(cwd, 0o777);
  writeFileSync(path.join(cwd, 'last-output-dir.json'), remembered);
  const env = { HOME: '', XDG_DATA_HOME: '', XDG_CACHE_HOME: '', XDG_CONFIG_HOME: '', TMPDIR: tmp, XDG_RUNTIME_DIR: tmp };
  const app = await startHeadless({ home, env, spawnOptions: { cwd, uid: 54321, gid: 54321 } });
  t.after(() => app.stop());

  const unknown = (code) => ({ error: { code, detail: 'unknown path' } });
  assert.deepEqual(await app.call('default_output_dir'), unknown('DIR.NO_DOCUMENTS_DIR'));
  assert.deepEqual(await app.call('set_last_output_dir', { path: '/elsewhere' }), unknown('SYS.NO_APP_DATA_DIR'));
  assert.equal(readFileSync(path.join(cwd, 'last-output-dir.json'), 'utf8'), remembered);
  assert.deepEqual(await app.call('get_extract_history'), unknown('SYS.NO_APP_DATA_DIR'));
  assert.deepEqual(await app.call('save_extract_history', { records: [] }), unknown('SYS.NO_APP_DATA_DIR'));
  assert.ok(!existsSync(path.join(cwd, 'extract-history.json')));
});
