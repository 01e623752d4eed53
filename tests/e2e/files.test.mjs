// Diagnostics files and file services through the headless program's command channel.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import {
  existsSync, lstatSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync, symlinkSync,
  writeFileSync,
} from 'node:fs';
import path from 'node:path';
import { startHeadless, isolatedHome, repoRoot, waitFor } from './harness.mjs';

// No desktop handlers, no session bus: opening anything fails the same way on every machine,
// and no test ever starts a real program.
function quietDesktop(home) {
  const none = path.join(home.root, 'no-desktop');
  mkdirSync(none, { recursive: true });
  return { XDG_DATA_DIRS: none, XDG_CONFIG_DIRS: none, DBUS_SESSION_BUS_ADDRESS: `unix:path=${none}/bus` };
}

async function start(t) {
  const home = isolatedHome();
  const app = await startHeadless({ home, env: quietDesktop(home) });
  t.after(() => app.close());
  const work = path.join(home.root, 'work');
  mkdirSync(work);
  const dataDir = path.join(home.env.XDG_DATA_HOME, 'com.stillmaker.tool.v2');
  return { app, home, work, dataDir };
}

test('diagnostics log, consent and system facts', async (t) => {
  const { app, dataDir } = await start(t);
  assert.deepEqual(await app.call('diag_consent_get'), { ok: null });
  assert.deepEqual(await app.call('diag_report', { code: 'UI_RENDER_ERROR' }), { ok: null });
  const log = path.join(dataDir, 'diagnostics.log');
  assert.match(readFileSync(log, 'utf8'), /^\[\d{13}\] UI_RENDER_ERROR \n$/);

  // Past 256 KiB the log keeps its last 128 KiB.
  writeFileSync(log, 'o'.repeat(262100));
  await app.call('diag_report', { code: 'X', detail: 'd'.repeat(21) }); // a 40-byte line
  assert.equal(statSync(log).size, 262140);
  writeFileSync(log, 'o'.repeat(262100));
  await app.call('diag_report', { code: 'X', detail: 'd'.repeat(31) }); // a 50-byte line
  assert.equal(statSync(log).size, 131072);

  assert.deepEqual(await app.call('diag_consent_set', { consented: true }), { ok: null });
  assert.deepEqual(await app.call('diag_consent_get'), { ok: true });
  assert.match(readFileSync(path.join(dataDir, 'diagnostics.json'), 'utf8'), /^\{"consent":true,"updated_ms":\d+\}$/);
  assert.match((await app.call('diag_consent_set', {})).error, /^invalid args `consented` for command `diag_consent_set`/);

  const env = (await app.call('diag_env')).ok;
  assert.deepEqual(Object.keys(env).sort(), ['arch', 'cpu', 'deviceModel', 'memoryMb', 'os']);
  assert.ok(env.memoryMb > 0 && env.os.length > 0);
  assert.deepEqual((await app.call('diag_env')).ok, env);
  assert.deepEqual(await app.call('log_timing', { label: 'first-paint', ms: 1234.6 }), { ok: null });
  await waitFor(() => /\[timing\] first-paint: 1235ms\n/.test(app.stderr), { what: 'the timing line' });
});

test('copies take free names, trash goes to the freedesktop trash, links are never written through', async (t) => {
  const { app, home, work } = await start(t);
  const src = path.join(work, 'src');
  const dst = path.join(work, 'dst');
  mkdirSync(src);
  writeFileSync(path.join(src, 'photo.jpg'), 'jpeg');
  const copy = async () => (await app.call('copy_file_to_dir', { src: path.join(src, 'photo.jpg'), dir: dst })).ok;
  assert.equal(await copy(), path.join(dst, 'photo.jpg'));
  assert.equal(await copy(), path.join(dst, 'photo(1).jpg'));
  assert.equal(await copy(), path.join(dst, 'photo(2).jpg'));

  // A link planted under the next free name, pointing outside, is skipped, not written through.
  const outside = path.join(home.root, 'outside.jpg');
  symlinkSync(outside, path.join(dst, 'photo(3).jpg'));
  assert.equal(await copy(), path.join(dst, 'photo(4).jpg'));
  assert.ok(!existsSync(outside));
  symlinkSync(outside, path.join(work, 'saved.bin'));
  assert.deepEqual((await app.call('save_bytes', { path: path.join(work, 'saved.bin'), data_b64: 'AQID' })).ok,
    { ok: true, path: path.join(work, 'saved.bin'), bytes: 3 });
  assert.ok(!lstatSync(path.join(work, 'saved.bin')).isSymbolicLink());
  assert.ok(!existsSync(outside));

  assert.deepEqual(await app.call('trash_file', { path: path.join(dst, 'photo.jpg') }), { ok: null });
  const trash = path.join(home.env.XDG_DATA_HOME, 'Trash/files');
  assert.deepEqual(readdirSync(trash), ['photo.jpg']);
  assert.equal(readFileSync(path.join(trash, 'photo.jpg'), 'utf8'), 'jpeg');
  assert.ok(existsSync(path.join(home.env.XDG_DATA_HOME, 'Trash/info/photo.jpg.trashinfo')));
  assert.equal((await app.call('trash_file', { path: path.join(dst, 'photo.jpg') })).error.code, 'FILE.TRASH_FAILED');

  assert.deepEqual(await app.call('remove_dir', { path: dst }), { ok: null });
  assert.deepEqual((await app.call('remove_dir', { path: dst })).error.params, { path: dst });
  assert.deepEqual(await app.call('remove_file', { path: path.join(dst, 'gone') }), { ok: null });
});

test('opening refuses bad links and reports a desktop without handlers', async (t) => {
  const { app, work } = await start(t);
  writeFileSync(path.join(work, 'a.txt'), 'x');
  const ftp = await app.call('open_url', { url: 'ftp://example.org' });
  assert.deepEqual(ftp.error, { code: 'INPUT.BAD_URL', params: { url: 'ftp://example.org' }, detail: '仅支持 http/https/mailto 链接' });
  assert.equal((await app.call('open_url', { url: 'https://a"b' })).error.detail, '链接含非法字符');
  assert.deepEqual((await app.call('open_url', { url: 'HTTPS://example.org' })).error.params, { url: 'HTTPS://example.org' });
  assert.equal((await app.call('open_url', { url: 'HTTPS://example.org' })).error.code, 'SYS.OPEN_FAILED');
  const open = await app.call('open_file', { path: path.join(work, 'a.txt/') });
  assert.deepEqual([open.error.code, open.error.params], ['SYS.OPEN_FAILED', { path: path.join(work, 'a.txt') }]);
  const reveal = await app.call('open_in_folder', { path: path.join(work, 'a.txt') });
  assert.equal(reveal.error.code, 'SYS.OPEN_FAILED');
});

test('image listing by name and sizes read from headers', async (t) => {
  const { app, work } = await start(t);
  const images = path.join(work, 'images');
  execFileSync('bash', [path.join(repoRoot, 'tests/fixtures/make_images.sh'), images]);
  const sizes = readFileSync(path.join(images, 'sizes.txt'), 'utf8').trim().split('\n').map((l) => l.split(' '));
  for (const [name, width, height] of sizes) {
    const r = (await app.call('read_image', { path: path.join(images, name) })).ok;
    assert.deepEqual([r.name, r.width, r.height], [name, Number(width), Number(height)], name);
    assert.ok(Buffer.from(r.data_base64, 'base64').equals(readFileSync(path.join(images, name))));
  }
  const listed = (await app.call('list_images', { dir: images })).ok.map((e) => e.name);
  // tif is not an image extension for listings, and sizes.txt is not an image.
  assert.deepEqual(listed, ['alpha.webp', 'bmp.bmp', 'gif.gif', 'jpeg.jpg', 'lossless.webp', 'lossy.webp', 'png.png']);
  assert.equal((await app.call('read_image', { path: path.join(images, 'sizes.txt') })).error.code, 'FILE.NOT_IMAGE');

  for (const [dir, n] of [['b', 2], ['A', 1], ['.thumbs', 1]]) {
    mkdirSync(path.join(work, 'shots', dir), { recursive: true });
    for (let i = 0; i < n; i++) writeFileSync(path.join(work, 'shots', dir, `${i}.png`), 'x');
  }
  mkdirSync(path.join(work, 'shots', 'empty'));
  assert.deepEqual((await app.call('list_screenshot_dirs', { root: path.join(work, 'shots') })).ok, [
    { name: 'A', path: path.join(work, 'shots', 'A'), imageCount: 1 },
    { name: 'b', path: path.join(work, 'shots', 'b'), imageCount: 2 },
  ]);
});

test('direct writes: strict Base64, shot targets need an open case and create nothing otherwise', async (t) => {
  const { app, work } = await start(t);
  const target = path.join(work, 'new', 'out.bin');
  assert.deepEqual((await app.call('save_bytes', { path: target, data_b64: ' AQID\n' })).ok, { ok: true, path: target, bytes: 3 });
  assert.deepEqual([...readFileSync(target)], [1, 2, 3]);
  const bad = await app.call('save_bytes', { path: target, data_b64: 'AQI' });
  assert.equal(bad.error.code, 'INPUT.BAD_BASE64');
  assert.deepEqual([...readFileSync(target)], [1, 2, 3]);
  assert.equal((await app.call('save_bytes', { path: path.join(work, 'new'), data_b64: 'AQID' })).error.code, 'FILE.WRITE_FAILED');

  const shots = path.join(work, 'case', 'shots');
  const none = await app.call('shot_write_target', { dir: shots, name: 'a.png' });
  assert.deepEqual(none.error, { code: 'CASE.NOT_OPEN', detail: '案件目录未记录，请先打开案件' });
  assert.ok(!existsSync(path.join(work, 'case')));

  writeFileSync(path.join(work, 'grab.png'), 'pixels');
  assert.equal((await app.call('save_screenshot', { dir: shots, name: '../x.png', src_path: path.join(work, 'grab.png') })).ok,
    path.join(shots, 'x.png'));
  assert.ok(!existsSync(path.join(work, 'grab.png')));
  assert.equal((await app.call('save_screenshot', { dir: shots, name: 'x.png', src_path: path.join(shots, 'x.png') })).ok,
    path.join(shots, 'x.png'));
  assert.equal(readFileSync(path.join(shots, 'x.png'), 'utf8'), 'pixels');
});

test('read-only bookmarks are inert and answer with plain texts', async (t) => {
  const { app, dataDir } = await start(t);
  assert.deepEqual(await app.call('grant_readonly_bookmark', { path: '   ' }), { error: '路径为空' });
  assert.deepEqual(await app.call('grant_readonly_bookmark', { path: '/evidence' }), { error: '只读书签仅支持 macOS' });
  assert.deepEqual(await app.call('restore_readonly_bookmarks'), { ok: [] });
  const store = path.join(dataDir, 'readonly-bookmarks.json');
  assert.ok(!existsSync(store));
  assert.deepEqual(await app.call('forget_readonly_bookmark', { path: '/evidence' }), { ok: null });
  assert.equal(readFileSync(store, 'utf8'), '{\n  "bookmarks": {}\n}');
});
