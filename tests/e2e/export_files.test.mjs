// Export files through `quillmark --headless`: fresh temporary names, the purge of old ones,
// refused paths and payloads, appends with and without an offset, finishing into place (also
// from another file system) and the log lines of each step.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  existsSync, lstatSync, lutimesSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, symlinkSync, utimesSync,
  writeFileSync,
} from 'node:fs';
import path from 'node:path';
import { startHeadless, isolatedHome } from './harness.mjs';

const b64 = (s) => Buffer.from(s).toString('base64');
const badPath = (p) => ({ error: { code: 'FILE.BAD_PATH', params: { path: p }, detail: '临时文件路径不合法' } });

function ok(reply) {
  assert.ok('ok' in reply, JSON.stringify(reply));
  return reply.ok;
}

async function start(t, env = {}) {
  const home = isolatedHome();
  if (env.TMPDIR) home.env.TMPDIR = env.TMPDIR;
  const app = await startHeadless({ home });
  t.after(async () => { await app.stop(); home.cleanup(); });
  const priv = path.join(home.env.TMPDIR, `com.stillmaker.tool.v2-${process.getuid()}`);
  const out = path.join(home.root, 'out');
  mkdirSync(out);
  return {
    app, home, priv, out, exportDir: path.join(priv, 'still-maker-docx'),
    // The media server's log lines written since the last call, without their time stamps.
    logSince: (() => {
      let seen = 0;
      return () => {
        const log = path.join(priv, 'still-maker-media-server.log');
        const text = existsSync(log) ? readFileSync(log, 'utf8') : '';
        const fresh = text.slice(seen);
        seen = text.length;
        return fresh.split('\n').filter(Boolean).map((l) => l.replace(/^\[\d+\] /, ''));
      };
    })(),
  };
}

test('temporary names are fresh and old temporary files are purged', async (t) => {
  const { app, exportDir, logSince } = await start(t);
  const a = ok(await app.call('docx_temp_path'));
  const b = ok(await app.call('docx_temp_path'));
  assert.notEqual(a, b);
  for (const p of [a, b]) {
    assert.match(p, /\/docx-\d+00\.tmp$/);
    assert.equal(path.dirname(p), exportDir);
    assert.ok(!existsSync(p), 'no file is made');
  }
  assert.equal(statSync(exportDir).mode & 0o777, 0o700);
  assert.deepEqual(logSince(), ['DOCX temp_path called', `DOCX temp_path OK ${a}`, 'DOCX temp_path called', `DOCX temp_path OK ${b}`]);

  const outside = path.join(path.dirname(exportDir), 'outside-target');
  writeFileSync(outside, 'keep');
  const minutesAgo = (m) => new Date(Date.now() - m * 60000);
  // [name, make it, its age in minutes, still there after the purge]
  const entries = [
    ['docx-1000.tmp', (p) => writeFileSync(p, 'x'), 61, false],
    ['docx-2000.tmp', (p) => writeFileSync(p, 'x'), 59, true],
    ['docx-3000.tmp', (p) => mkdirSync(p), 120, true],
    ['notes.txt', (p) => writeFileSync(p, 'x'), 120, true],
    ['docx-12a.tmp', (p) => writeFileSync(p, 'x'), 120, true],
    ['docx-4000.tmp', (p) => symlinkSync(outside, p), 120, true],
  ];
  for (const [name, make, age] of entries) {
    const p = path.join(exportDir, name);
    make(p);
    lutimesSync(p, minutesAgo(age), minutesAgo(age));
  }
  utimesSync(outside, minutesAgo(120), minutesAgo(120));
  ok(await app.call('docx_temp_path'));
  for (const [name, , , stays] of entries) {
    assert.equal(lstatSync(path.join(exportDir, name), { throwIfNoEntry: false }) !== undefined, stays, name);
  }
  assert.equal(readFileSync(outside, 'utf8'), 'keep');

  // The export folder must be a real folder of this user: a link or a file in its place is refused.
  rmSync(exportDir, { recursive: true });
  const elsewhere = mkdtempSync(path.join(path.dirname(exportDir), 'elsewhere-'));
  for (const plant of [() => symlinkSync(elsewhere, exportDir), () => writeFileSync(exportDir, 'x')]) {
    rmSync(exportDir, { force: true });
    plant();
    logSince();
    const r = await app.call('docx_temp_path');
    assert.equal(r.error?.code, 'DIR.CREATE_FAILED', JSON.stringify(r));
    assert.deepEqual(r.error.params, { path: exportDir });
    const lines = logSince();
    assert.equal(lines[0], 'DOCX temp_path called');
    assert.match(lines[1], /^DOCX temp_path create_dir_all FAILED: /);
  }
  rmSync(exportDir, { force: true });
  ok(await app.call('docx_temp_path'));
});

test('paths outside the export folder and bad payloads are refused', async (t) => {
  const { app, priv, exportDir, out, logSince } = await start(t);
  const temp = ok(await app.call('docx_temp_path'));
  const refused = [
    `${exportDir}/../docx-1.tmp`,
    `${exportDir}/sub/../../docx-1.tmp`,
    `${priv}/docx-1.tmp`,
    `${priv}/still-maker-docx2/docx-1.tmp`,
    exportDir,
    `${exportDir}/`,
    'still-maker-docx/docx-1.tmp',
  ];
  mkdirSync(`${priv}/still-maker-docx2`);
  writeFileSync(`${priv}/still-maker-docx2/docx-1.tmp`, 'sibling');
  logSince();
  for (const p of refused) {
    // The path is checked before the payload is looked at.
    assert.deepEqual(await app.call('docx_append', { docx_path: p, data_b64: '***' }), badPath(p), p);
    assert.deepEqual(await app.call('docx_finish', { docx_path: p, out_path: `${out}/r.docx` }), badPath(p), p);
    assert.deepEqual(await app.call('docx_abort', { docx_path: p }), badPath(p), p);
  }
  // Finish and abort log refused paths too.
  assert.deepEqual(logSince(), refused.flatMap((p) => [`DOCX finish ${p} -> ${out}/r.docx`, `DOCX abort ${p}`]));
  // A path holding a NUL is refused where the arguments are read, before the command runs.
  const nul = `${temp}\u0000.tail`;
  const nulRefusal = { error: { code: 'FILE.BAD_PATH', params: { path: nul }, detail: '路径含有空字符 (NUL)' } };
  assert.deepEqual(await app.call('docx_append', { docx_path: nul, data_b64: '***' }), nulRefusal);
  assert.deepEqual(await app.call('docx_finish', { docx_path: nul, out_path: `${out}/r.docx` }), nulRefusal);
  assert.deepEqual(await app.call('docx_abort', { docx_path: nul }), nulRefusal);
  assert.equal(readFileSync(`${priv}/still-maker-docx2/docx-1.tmp`, 'utf8'), 'sibling');
  assert.ok(existsSync(exportDir));

  for (const data of ['YWJj\n', 'YWI', 'YWJ=', 'YW=I', 'Y W I =']) {
    const r = await app.call('docx_append', { docx_path: temp, data_b64: data });
    assert.equal(r.error?.code, 'INPUT.BAD_BASE64', data);
    assert.equal(r.error.params, undefined);
  }
  assert.ok(!existsSync(temp));
  assert.match((await app.call('docx_append', { docx_path: temp, data_b64: '', offset: -1 })).error,
    /^invalid args `offset` for command `docx_append`: invalid value: integer `-1`, expected u64$/);

  const names = [['a/y.docx', path.join(priv, 'y.docx')], ['C:\\x\\合并文档_1.docx', path.join(priv, '合并文档_1.docx')]];
  for (const [name, want] of names) assert.deepEqual(await app.call('temp_file_path', { name }), { ok: want }, name);
  for (const name of ['..', 'a/..', '', '/']) {
    assert.deepEqual(await app.call('temp_file_path', { name }),
      { error: { code: 'FILE.BAD_NAME', params: { name }, detail: '非法文件名' } }, name);
  }
});

test('appends with and without an offset', async (t) => {
  const { app } = await start(t);
  const temp = ok(await app.call('docx_temp_path'));
  const append = (data, offset) => app.call('docx_append', { docx_path: temp, data_b64: b64(data), ...(offset === undefined ? {} : { offset }) });
  const writeFailed = (detail) => ({ error: { code: 'FILE.WRITE_FAILED', params: { path: temp }, detail } });
  // [piece, offset, reply, the file afterwards (null: none)]
  const steps = [
    ['ab', undefined, { ok: null }, 'ab'],
    ['cd', undefined, { ok: null }, 'abcd'],
    ['ef', 4, { ok: null }, 'abcdef'],
    ['ef', 4, { ok: null }, 'abcdef'],
    ['cd', 2, { ok: null }, 'abcdef'],
    ['xy', 4, writeFailed('文件已有 6 字节，与偏移 4 不符'), 'abcdef'],
    ['gh', 9, writeFailed('文件已有 6 字节，与偏移 9 不符'), 'abcdef'],
    ['', undefined, { ok: null }, 'abcdef'],
  ];
  for (const [piece, offset, reply, after] of steps) {
    assert.deepEqual(await append(piece, offset), reply, `${piece}@${offset}`);
    assert.equal(readFileSync(temp, 'utf8'), after);
  }
  assert.equal(statSync(temp).mode & 0o777, 0o600);

  // The file vanished (purged, or removed by hand): a later piece never starts a new one.
  rmSync(temp);
  assert.deepEqual(await append('gh', 6), writeFailed('文件不存在，不能从偏移 6 续写'));
  assert.ok(!existsSync(temp));
  assert.deepEqual(await append('new', 0), { ok: null });
  assert.equal(readFileSync(temp, 'utf8'), 'new');

  // A link in the export folder is never written through.
  const victim = path.join(path.dirname(temp), '..', 'victim');
  writeFileSync(victim, 'keep');
  const linked = ok(await app.call('docx_temp_path'));
  symlinkSync(victim, linked);
  const r = await app.call('docx_append', { docx_path: linked, data_b64: b64('x') });
  assert.equal(r.error?.code, 'FILE.WRITE_FAILED');
  assert.equal(readFileSync(victim, 'utf8'), 'keep');
});

test('finishing moves the whole file into place', async (t) => {
  const { app, out, logSince } = await start(t);
  const exported = async (content) => {
    const p = ok(await app.call('docx_temp_path'));
    ok(await app.call('docx_append', { docx_path: p, data_b64: b64(content) }));
    return p;
  };
  const finish = (docx, outPath, extra = {}) => app.call('docx_finish', { docx_path: docx, out_path: outPath, ...extra });

  writeFileSync(`${out}/over-file.docx`, 'old');
  writeFileSync(`${out}/victim`, 'keep');
  symlinkSync(`${out}/victim`, `${out}/over-link.docx`);
  mkdirSync(`${out}/folder.docx`);
  mkdirSync(`${out}/twice.docx`);
  writeFileSync(`${out}/twice (2).docx`, 'taken');
  mkdirSync(`${out}/report`);
  // [label, requested path, path written]
  const cases = [
    ['into a missing folder', `${out}/new/deeper/a.docx`, `${out}/new/deeper/a.docx`],
    ['over a file', `${out}/over-file.docx`, `${out}/over-file.docx`],
    ['over a link', `${out}/over-link.docx`, `${out}/over-link.docx`],
    ['over a folder', `${out}/folder.docx`, `${out}/folder (2).docx`],
    ['over a folder and a taken (2)', `${out}/twice.docx`, `${out}/twice (3).docx`],
    ['a name without an extension', `${out}/report`, `${out}/report (2)`],
    ['with the expected size', `${out}/sized.docx`, `${out}/sized.docx`],
  ];
  for (const [label, want, written] of cases) {
    const content = `content of ${label}`;
    const temp = await exported(content);
    const extra = label === 'with the expected size' ? { expected_bytes: content.length } : {};
    logSince();
    assert.deepEqual(await finish(temp, want, extra), { ok: written }, label);
    assert.deepEqual(logSince(), [`DOCX finish ${temp} -> ${want}`, 'DOCX finish OK (rename)'], label);
    assert.ok(lstatSync(written).isFile(), label);
    assert.equal(readFileSync(written, 'utf8'), content, label);
    assert.ok(!existsSync(temp), label);
  }
  assert.equal(readFileSync(`${out}/victim`, 'utf8'), 'keep');
  assert.ok(statSync(`${out}/folder.docx`).isDirectory());

  // A size that differs from what arrived: nothing moves, the temporary file stays.
  const short = await exported('12345');
  const r = await finish(short, `${out}/short.docx`, { expected_bytes: 9 });
  assert.equal(r.error?.code, 'FILE.MOVE_FAILED');
  assert.deepEqual(r.error.params, { path: `${out}/short.docx` });
  assert.match(r.error.detail, /5.*9/);
  assert.ok(existsSync(short) && !existsSync(`${out}/short.docx`));

  // Every numbered name taken: refused, the temporary file stays.
  mkdirSync(`${out}/full`);
  mkdirSync(`${out}/full/x.docx`);
  for (let n = 2; n <= 999; n++) writeFileSync(`${out}/full/x (${n}).docx`, '');
  assert.deepEqual(await finish(short, `${out}/full/x.docx`),
    { error: { code: 'FILE.MOVE_FAILED', params: { path: `${out}/full/x.docx` }, detail: 'too many same-name files' } });
  assert.ok(existsSync(short));

  // A target without a file name is refused; a missing temporary file fails without side effects.
  for (const bad of [`${out}/`, '', `${out}/..`]) {
    assert.deepEqual(await finish(short, bad), { error: { code: 'FILE.BAD_PATH', params: { path: bad }, detail: '目标路径不合法' } });
  }
  const gone = ok(await app.call('docx_temp_path'));
  const missing = await finish(gone, `${out}/never/x.docx`);
  assert.equal(missing.error?.code, 'FILE.MOVE_FAILED');
  assert.ok(!existsSync(`${out}/never`));

  // Abort deletes; a second abort of the same path is no failure.
  assert.deepEqual(await app.call('docx_abort', { docx_path: short }), { ok: null });
  assert.ok(!existsSync(short));
  assert.deepEqual(await app.call('docx_abort', { docx_path: short }), { ok: null });
});

test('finishing from another file system copies, then removes the temporary file', async (t) => {
  // The program's TMPDIR on a tmpfs (/dev/shm), the output folder on the disk of the test's home.
  if (!existsSync('/dev/shm')) return t.skip('no /dev/shm');
  const shm = mkdtempSync('/dev/shm/qm-e2e-');
  t.after(() => rmSync(shm, { recursive: true, force: true }));
  const { app, out, logSince } = await start(t, { TMPDIR: shm });
  if (statSync(shm).dev === statSync(out).dev) return t.skip('/dev/shm is on the same file system as the output');

  writeFileSync(`${out}/victim`, 'keep');
  symlinkSync(`${out}/victim`, `${out}/linked.docx`);
  writeFileSync(`${out}/existing.docx`, 'old');
  for (const target of [`${out}/cross.docx`, `${out}/linked.docx`, `${out}/existing.docx`]) {
    const temp = ok(await app.call('docx_temp_path'));
    assert.ok(temp.startsWith(shm));
    const body = 'x'.repeat(300000) + target;
    ok(await app.call('docx_append', { docx_path: temp, data_b64: b64(body) }));
    logSince();
    assert.deepEqual(await app.call('docx_finish', { docx_path: temp, out_path: target, expected_bytes: body.length }),
      { ok: target });
    assert.deepEqual(logSince(), [`DOCX finish ${temp} -> ${target}`, 'DOCX finish OK (copy+remove)']);
    assert.ok(lstatSync(target).isFile());
    assert.equal(readFileSync(target, 'utf8'), body);
    assert.ok(!existsSync(temp));
  }
  assert.equal(readFileSync(`${out}/victim`, 'utf8'), 'keep');

  // A folder that refuses the copy (not for root, which is refused nothing).
  if (process.getuid() !== 0) {
    mkdirSync(`${out}/locked`, { mode: 0o500 });
    const temp = ok(await app.call('docx_temp_path'));
    ok(await app.call('docx_append', { docx_path: temp, data_b64: b64('x') }));
    logSince();
    const r = await app.call('docx_finish', { docx_path: temp, out_path: `${out}/locked/x.docx` });
    assert.equal(r.error?.code, 'FILE.NO_PERMISSION');
    assert.deepEqual(r.error.params, { path: `${out}/locked/x.docx` });
    assert.match(logSince()[1], /^DOCX finish copy FAILED: /);
    assert.ok(existsSync(temp));
  }
});
