// Image similarity through `quillmark --headless`: the folder scan with its progress events,
// skipped files and cancel, the comparison of two images and the new-shot check.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync, mkdtempSync, rmSync, statSync, utimesSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { startHeadless, listen } from './harness.mjs';

const ff = (...args) => execFileSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-nostdin', '-y', ...args]);
/** A frame of ffmpeg's testsrc2 at a size and time, written in the format of the name. */
const frame = (file, size, t = 0) =>
  ff('-f', 'lavfi', '-i', `testsrc2=size=${size}:rate=10`, '-ss', String(t), '-frames:v', '1', file);
/** The names of a folder in the order the system lists them. */
const listing = (dir) => execFileSync('ls', ['-U', '-A', dir], { encoding: 'utf8' }).split('\n').filter(Boolean);
const modifiedMs = (file) => Number(statSync(file, { bigint: true }).mtimeNs / 1000000n);
const similarity = (a, b) => {
  let x = BigInt('0x' + a) ^ BigInt('0x' + b);
  let d = 0;
  for (; x; x >>= 1n) d += Number(x & 1n);
  return ((64 - d) / 64) * 100;
};

async function start(t) {
  const app = await startHeadless();
  const work = mkdtempSync(path.join(tmpdir(), 'qm-dedup-'));
  const events = await listen(app.ready.events);
  t.after(async () => { events.close(); await app.stop(); app.home.cleanup(); rmSync(work, { recursive: true, force: true }); });
  const progress = () => events.events.filter((e) => e.name === 'dedup-analyze-progress').map((e) => e.data);
  return { app, work, events, progress };
}

test('a folder scan hashes its image files in listing order with progress for every file', async (t) => {
  const { app, work, events, progress } = await start(t);
  const dir = path.join(work, 'shots');
  mkdirSync(path.join(dir, 'd.png'), { recursive: true });
  frame(path.join(dir, 'a.PNG'), '320x240');
  frame(path.join(dir, 'b.jpeg'), '160x90', 1);
  frame(path.join(dir, 'x.png'), '64x48');
  copyFileSync(path.join(dir, 'b.jpeg'), path.join(dir, 'x.png'));  // JPEG data named .png
  copyFileSync(path.join(dir, 'a.PNG'), path.join(dir, 'copy.png'));
  writeFileSync(path.join(dir, 'c.txt'), 'text');
  copyFileSync(path.join(dir, 'a.PNG'), path.join(dir, 'e'));
  frame(path.join(dir, 'd.png', 'inner.png'), '64x48');

  const kept = listing(dir).filter((n) => ['a.PNG', 'b.jpeg', 'x.png', 'copy.png'].includes(n));
  const got = await app.call('analyze_dir', { dir });
  assert.ok(got.ok, JSON.stringify(got));
  const hashed = kept.filter((n) => n !== 'x.png');
  assert.deepEqual(got.ok.map((i) => i.name), hashed);
  for (const item of got.ok) {
    const file = path.join(dir, item.name);
    const size = item.name === 'b.jpeg' ? [160, 90] : [320, 240];
    assert.deepEqual(item, { name: item.name, path: file, size: statSync(file).size, modifiedMs: modifiedMs(file),
      width: size[0], height: size[1], dhashHex: item.dhashHex });
    assert.match(item.dhashHex, /^[0-9a-f]{16}$/);
  }
  const byName = Object.fromEntries(got.ok.map((i) => [i.name, i.dhashHex]));
  assert.equal(byName['a.PNG'], byName['copy.png']);
  assert.notEqual(byName['a.PNG'], byName['b.jpeg']);

  // One event per kept file, the undecodable one too, in listing order.
  while (progress().length < kept.length) await events.next('dedup-analyze-progress');
  assert.deepEqual(progress(), kept.map((current, i) => ({ done: i + 1, total: kept.length, current })));
  assert.match(app.stderr, /^dedup\.analyze_dir: x\.png: DEDUP\.DECODE_FAILED: 无法解码图片: not a PNG file \(no PNG signature\)$/m);

  // The folder as given, its separator kept; a missing folder or a file is no folder.
  const slash = await app.call('analyze_dir', { dir: dir + '/' });
  assert.deepEqual(slash.ok.map((i) => i.path), hashed.map((n) => dir + '/' + n));
  assert.deepEqual(await app.call('analyze_dir', { dir: path.join(work, 'none') }), { ok: [] });
  assert.deepEqual(await app.call('analyze_dir', { dir: path.join(dir, 'c.txt') }), { ok: [] });
  assert.match((await app.call('analyze_dir', {})).error, /^invalid args `dir` for command `analyze_dir`/);
});

test('a cancel stops a running scan before its next file and the next scan runs whole', async (t) => {
  const { app, work, events, progress } = await start(t);
  const dir = path.join(work, 'big');
  mkdirSync(dir);
  // Large pictures take long enough to decode that the cancel arrives while most are waiting.
  frame(path.join(dir, 'p00.png'), '2000x1500');
  const count = 48;
  for (let i = 1; i < count; i++) copyFileSync(path.join(dir, 'p00.png'), path.join(dir, `p${String(i).padStart(2, '0')}.png`));

  const pending = app.call('analyze_dir', { dir });
  await events.next('dedup-analyze-progress', 120000);
  assert.deepEqual(await app.call('cancel_analyze'), { ok: null });
  assert.deepEqual(await pending, { error: { code: 'DEDUP.CANCELLED', detail: '分析已中止' } });
  const stopped = progress();
  assert.ok(stopped.length < count, `${stopped.length} events`);
  assert.deepEqual(stopped.map((p) => p.done), stopped.map((_, i) => i + 1));

  const again = await app.call('analyze_dir', { dir });
  assert.equal(again.ok.length, count);
  assert.equal(new Set(again.ok.map((i) => i.dhashHex)).size, 1);
  while (progress().length < stopped.length + count) await events.next('dedup-analyze-progress');
  assert.deepEqual(progress().slice(stopped.length).map((p) => p.done), again.ok.map((_, i) => i + 1));
  // A cancel with no scan running changes nothing for the next scan.
  assert.deepEqual(await app.call('cancel_analyze'), { ok: null });
  assert.equal((await app.call('analyze_dir', { dir })).ok.length, count);
});

test('compare_images compares two files by their hashes and sizes', async (t) => {
  const { app, work } = await start(t);
  const a = path.join(work, 'a.png');
  const b = path.join(work, 'b.jpg');
  const bad = path.join(work, 'bad.png');
  frame(a, '320x240');
  frame(b, '320x240', 3);
  copyFileSync(b, bad);
  const hashes = (await app.call('analyze_dir', { dir: work })).ok;
  const hash = (file) => hashes.find((i) => i.path === file).dhashHex;

  assert.deepEqual(await app.call('compare_images', { a, b: a }),
    { ok: { similarity: 100, sizeRatio: 1, aSize: statSync(a).size, bSize: statSync(a).size } });
  assert.deepEqual(await app.call('compare_images', { a, b }), { ok: {
    similarity: similarity(hash(a), hash(b)), sizeRatio: statSync(a).size / statSync(b).size,
    aSize: statSync(a).size, bSize: statSync(b).size } });

  const missing = path.join(work, 'missing.png');
  const decodeFailed = (file, why) => ({ error: { code: 'DEDUP.DECODE_FAILED', params: { path: file }, detail: '无法解码图片: ' + why } });
  assert.deepEqual(await app.call('compare_images', { a: missing, b: bad }), decodeFailed(missing, 'No such file or directory (os error 2)'));
  assert.deepEqual(await app.call('compare_images', { a, b: bad }), decodeFailed(bad, 'not a PNG file (no PNG signature)'));
  assert.deepEqual(await app.call('compare_images', { a: work, b: a }), decodeFailed(work, 'no decoder for this file name\'s extension'));
  assert.match((await app.call('compare_images', { a })).error, /^invalid args `b` for command `compare_images`/);
});

test('dedup_check_new compares a new shot with the newest other image of its folder', async (t) => {
  const { app, work } = await start(t);
  const dir = path.join(work, 'shots');
  mkdirSync(path.join(dir, 'z.png'), { recursive: true });
  const at = (name, seconds) => { utimesSync(path.join(dir, name), seconds, seconds); return path.join(dir, name); };
  frame(path.join(dir, 'clip@10.5.png'), '320x240', 2);
  frame(path.join(dir, 'clip@10.5.jpg'), '320x240', 2);
  frame(path.join(dir, 'old@1.png'), '320x240', 5);
  writeFileSync(path.join(dir, 'notes.txt'), 'newest, but no image');
  const fresh = at('clip@10.5.png', 5000);
  const prev = at('clip@10.5.jpg', 4000);
  at('old@1.png', 3000);
  at('notes.txt', 6000);
  at('z.png', 6000);  // a folder named like an image

  const hashes = (await app.call('analyze_dir', { dir })).ok;
  const hash = (file) => hashes.find((i) => i.path === file).dhashHex;
  assert.deepEqual(await app.call('dedup_check_new', { dir, new_path: fresh }), { ok: {
    prevName: 'clip@10.5.jpg', prevPath: prev, similarity: similarity(hash(fresh), hash(prev)),
    sizeRatio: statSync(fresh).size / statSync(prev).size, timeSame: true } });

  // Other times in the names; a name without one.
  const other = at('old@1.png', 4500);
  const check = await app.call('dedup_check_new', { dir, new_path: fresh });
  assert.equal(check.ok.prevName, 'old@1.png');
  assert.equal(check.ok.timeSame, false);
  copyFileSync(other, path.join(dir, 'plain.png'));
  at('plain.png', 4800);
  const plain = (await app.call('dedup_check_new', { dir, new_path: fresh })).ok;
  assert.deepEqual([plain.prevName, plain.timeSame], ['plain.png', false]);

  // Equal times: the first listed wins.
  at('old@1.png', 4900);
  at('plain.png', 4900);
  const first = listing(dir).find((n) => n === 'old@1.png' || n === 'plain.png');
  assert.equal((await app.call('dedup_check_new', { dir, new_path: fresh })).ok.prevName, first);

  // The new file spelled otherwise is another file: here the newest, compared with itself.
  at('clip@10.5.png', 7000);
  assert.deepEqual(await app.call('dedup_check_new', { dir, new_path: `${dir}/./clip@10.5.png` }),
    { ok: { prevName: 'clip@10.5.png', prevPath: fresh, similarity: 100, sizeRatio: 1, timeSame: true } });

  // Failures: the folder, the new file, the candidate.
  assert.deepEqual(await app.call('dedup_check_new', { dir: path.join(work, 'none'), new_path: fresh }), { error: {
    code: 'DEDUP.READ_FAILED', params: { path: path.join(work, 'none') },
    detail: '读取目录失败: No such file or directory (os error 2)' } });
  const gone = path.join(dir, 'gone.png');
  assert.deepEqual(await app.call('dedup_check_new', { dir, new_path: gone }), { error: {
    code: 'DEDUP.DECODE_FAILED', params: { path: gone }, detail: '无法解码图片: No such file or directory (os error 2)' } });
  const broken = path.join(dir, 'broken.png');
  copyFileSync(prev, broken);  // JPEG data named .png, now the newest
  at('broken.png', 8000);
  assert.deepEqual(await app.call('dedup_check_new', { dir, new_path: fresh }), { error: {
    code: 'DEDUP.DECODE_FAILED', params: { path: broken }, detail: '无法解码图片: not a PNG file (no PNG signature)' } });

  // A folder without another image answers null.
  const lone = path.join(work, 'lone');
  mkdirSync(path.join(lone, 'sub.png'), { recursive: true });
  copyFileSync(fresh, path.join(lone, 'only.png'));
  writeFileSync(path.join(lone, 'a.txt'), '');
  assert.deepEqual(await app.call('dedup_check_new', { dir: lone, new_path: path.join(lone, 'only.png') }), { ok: null });
  assert.match((await app.call('dedup_check_new', { dir })).error, /^invalid args `new_path` for command `dedup_check_new`/);
});
