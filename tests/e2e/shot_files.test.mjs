// Shots and their files on disk through `quillmark --headless`: rows rebuilt from the images of
// a screenshot folder, image-set paths repaired, renames with their undo, thumbnails made,
// image sets and removals. Files the database names are touched only inside the case folder.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, readdirSync, symlinkSync, unlinkSync, utimesSync } from 'node:fs';
import path from 'node:path';
import { startHeadless } from './harness.mjs';
import { err, fileRecord, makeCase, noDb, noDir, ok, png, pngHeader, shotRecord, writeFile } from './shot_case.mjs';

async function started(t) {
  const app = await startHeadless();
  t.after(async () => { await app.stop(); app.home.cleanup(); });
  return app;
}

test('reconciliation stores the images named after a video file and passes over the rest', async (t) => {
  const app = await started(t);
  assert.deepEqual(err(await app.call('shots_reconcile', { project_id: 'p1' })), { code: 'DB.SAVE_FAILED', detail: noDir });
  const { caseDir, videos } = await makeCase(app, [
    ['v1', [fileRecord(0, 'clip.mp4'), fileRecord(1, 'my.file.v2.mp4'), fileRecord(2, 'cam.MOV'), fileRecord(3, 'myXfile.mp4')]],
    ['v2', [fileRecord(0, 'far.mp4')], { project: 'p2' }],
  ], { projects: [['p1', 'Item1'], ['p2', 'Item2']] });
  const [clip, my, cam] = videos.v1.files.map((f) => f.id);
  const shots = `${caseDir}/Item1/shots`;
  // Shots: a name, a stem with points, a capital stem and extension, a nested folder.
  for (const name of ['raw/clip@12.50.png', 'raw/my.file.v2@3.png', 'raw/CAM@1e1.JPG', 'raw/deep/x/clip@-0.5.webp']) {
    writeFile(`${shots}/${name}`, png(2, 2));
  }
  // Not shots: no "@", nothing timed, a second point, "_" standing for another character,
  // another extension, another item's video, and thumbnails under ".thumbs".
  for (const name of ['raw/plain.png', 'raw/clip@.png', 'raw/clip@12.5.thumb.png', 'raw/my_file@3.png',
    'raw/clip@4.tif', 'raw/far@1.png', '.thumbs/clip@12.50.png', 'raw/.thumbs/clip@9.png']) {
    writeFile(`${shots}/${name}`, png(2, 2));
  }
  // A link back up the tree is entered once, not for ever.
  symlinkSync('..', `${shots}/raw/deep/loop`);

  const first = ok(await app.call('shots_reconcile', { project_id: 'p1' }));
  const rows = (list) => list.map((s) => [s.relPath, s.fileId, s.timeSecs, s.name]);
  assert.deepEqual(rows(first), [
    ['Item1/shots/raw/CAM@1e1.JPG', cam, 10, 'CAM@1e1.JPG'],
    ['Item1/shots/raw/clip@12.50.png', clip, 12.5, 'clip@12.50.png'],
    ['Item1/shots/raw/deep/x/clip@-0.5.webp', clip, -0.5, 'clip@-0.5.webp'],
    ['Item1/shots/raw/my.file.v2@3.png', my, 3, 'my.file.v2@3.png'],
  ]);
  // Again: nothing new, the rows as they were.
  assert.deepEqual(ok(await app.call('shots_reconcile', { project_id: 'p1' })), first);

  // A row re-tied to another file keeps its name and times; a "nan" time rolls the run back.
  const kept = ok(await app.call('shot_upsert', { shot: shotRecord(cam, 'Item1/shots/raw/clip@12.50.png', { name: 'kept', timeSecs: 99 }) }));
  writeFile(`${shots}/raw/clip@nan.png`, png(2, 2));
  assert.deepEqual(err(await app.call('shots_reconcile', { project_id: 'p1' })),
    { code: 'DB.SAVE_FAILED', detail: 'NOT NULL constraint failed: shots.time_secs' });
  assert.equal(ok(await app.call('shots_list', { project_id: 'p1' })).find((s) => s.name === 'kept').timeSecs, 99);
  unlinkSync(`${shots}/raw/clip@nan.png`);
  const back = ok(await app.call('shots_reconcile', { project_id: 'p1' })).find((s) => s.name === 'kept');
  assert.deepEqual([back.fileId, back.timeSecs, back.createdMs, back.updatedMs], [clip, 12.5, kept.createdMs, kept.updatedMs]);

  assert.deepEqual(err(await app.call('shots_reconcile', { project_id: 'nope' })), { code: 'DB.SAVE_FAILED', detail: '项目不存在' });
  // A screenshot folder that is not there gives the item's shots as they are.
  assert.deepEqual(ok(await app.call('shots_reconcile', { project_id: 'p2' })), []);
});

test('path repair gives an image set\'s shots the paths of their files and leaves recorded videos alone', async (t) => {
  const app = await started(t);
  mkdirSync(path.join(app.home.root, 'library', '案件', 'videos'), { recursive: true });
  const caseDir = path.join(app.home.root, 'library', '案件');
  const { videos } = await makeCase(app, [
    ['set', [fileRecord(0, 'a.png', { inCase: 'a(1).png' }), fileRecord(1, 'b.png', { origin: `${caseDir}/Item1/shots/raw/b.png` }),
      fileRecord(2, 'c.png', { origin: '/old/place/shots/raw/c.png' }), fileRecord(3, 'd.png', { origin: '/elsewhere/d.png' })],
    { kind: 'images' }],
    ['rec', [fileRecord(0, 'clip.mp4', { origin: `${caseDir}/clip.mp4` })]],
  ]);
  const ids = videos.set.files.map((f) => f.id);
  for (const [i, fileId] of ids.entries()) {
    ok(await app.call('shot_upsert', { shot: shotRecord(fileId, `C:/x/${i}.png`) }));
  }
  ok(await app.call('shot_upsert', { shot: shotRecord(videos.rec.files[0].id, '/abs/clip@1.png') }));
  // An item whose stored work folder is an older absolute place of the case.
  ok(await app.call('project_patch', { project_id: 'p1', patch: { workDir: '/old/place' } }));

  assert.equal(ok(await app.call('shot_repair_rel_paths', { video_id: 'set' })), 3);
  const paths = ok(await app.call('shots_list_video', { video_id: 'set' })).map((s) => s.relPath);
  assert.deepEqual(paths, ['videos/a(1).png', 'Item1/shots/raw/b.png', 'Item1/shots/raw/c.png', 'C:/x/3.png']);
  // A recorded video's shots are frames, not its files: nothing is written.
  assert.equal(ok(await app.call('shot_repair_rel_paths', { video_id: 'rec' })), 0);
  assert.equal(ok(await app.call('shots_list_video', { video_id: 'rec' }))[0].relPath, '/abs/clip@1.png');
  assert.equal(ok(await app.call('shot_repair_rel_paths', { video_id: 'nope' })), 0);
});

test('renaming a video\'s shots renames their files and rows together, or neither', async (t) => {
  const app = await started(t);
  assert.deepEqual(err(await app.call('video_rename_shots', { video_id: 'v1', old_base: 'a', new_base: 'b' })),
    { code: 'DB.SAVE_FAILED', detail: noDir });
  const { caseDir, videos } = await makeCase(app, [['v1', [fileRecord(0, 'clip.mp4'), fileRecord(1, 'clip2.mp4')]]]);
  const [f0, f1] = videos.v1.files.map((f) => f.id);
  const raw = 'Item1/shots/raw', thumbs = 'Item1/shots/.thumbs';
  const put = async (fileId, name, fields = {}) => {
    writeFile(`${caseDir}/${raw}/${name}`, png(2, 2));
    return ok(await app.call('shot_upsert', { shot: shotRecord(fileId, `${raw}/${name}`, { name, ...fields }) }));
  };
  writeFile(`${caseDir}/${thumbs}/clip@12.50.png`, png(1, 1));
  writeFile(`${caseDir}/voice/clip@12.50.webm`, 'voice');
  writeFile(`${caseDir}/${thumbs}/other.png`, png(1, 1));
  const a = await put(f0, 'clip@12.50.png', { thumbRelPath: `${thumbs}/clip@12.50.png`, voiceRelPath: 'voice/clip@12.50.webm', name: 'clip@12.50.png clip@' });
  const b = await put(f0, 'clip@20.png', { thumbRelPath: `${thumbs}/other.png` });
  const c = await put(f1, 'clip2@1.png');
  const list = async () => ok(await app.call('shots_list_video', { video_id: 'v1' }));
  const before = await list();

  // Nothing to do: equal or empty stems touch nothing.
  for (const [oldBase, newBase] of [['clip', 'clip'], ['', 'x'], ['clip', '']]) {
    assert.equal(ok(await app.call('video_rename_shots', { video_id: 'v1', old_base: oldBase, new_base: newBase })), 0);
  }
  // A stem that holds a separator would move files to other folders.
  for (const base of ['../x', 'a\\b']) {
    assert.deepEqual(err(await app.call('video_rename_shots', { video_id: 'v1', old_base: 'clip', new_base: base })),
      { code: 'DB.SAVE_FAILED', detail: `文件名前缀不能包含路径分隔符: ${base}` });
  }

  // A taken name: the files already renamed go back, the rows stay.
  writeFile(`${caseDir}/${raw}/clip-2@20.png`, 'taken');
  assert.deepEqual(err(await app.call('video_rename_shots', { video_id: 'v1', old_base: 'clip', new_base: 'clip-2' })),
    { code: 'DB.SAVE_FAILED', detail: `目标文件已存在: ${caseDir}/${raw}/clip-2@20.png` });
  assert.deepEqual(await list(), before);
  for (const f of [`${raw}/clip@12.50.png`, `${thumbs}/clip@12.50.png`, 'voice/clip@12.50.webm', `${raw}/clip@20.png`]) {
    assert.ok(existsSync(`${caseDir}/${f}`), f);
  }
  assert.equal(readFileSync(`${caseDir}/${raw}/clip-2@20.png`, 'utf8'), 'taken');
  unlinkSync(`${caseDir}/${raw}/clip-2@20.png`);

  // Done: image, thumbnail and voice renamed; a thumbnail of another name stays; clip2 is no match.
  assert.equal(ok(await app.call('video_rename_shots', { video_id: 'v1', old_base: 'clip', new_base: 'clip-2' })), 2);
  const after = Object.fromEntries((await list()).map((s) => [s.id, s]));
  assert.deepEqual([after[a.id].relPath, after[a.id].thumbRelPath, after[a.id].voiceRelPath, after[a.id].name],
    [`${raw}/clip-2@12.50.png`, `${thumbs}/clip-2@12.50.png`, 'voice/clip-2@12.50.webm', 'clip-2@12.50.png clip-2@']);
  assert.deepEqual([after[b.id].relPath, after[b.id].thumbRelPath], [`${raw}/clip-2@20.png`, `${thumbs}/other.png`]);
  assert.deepEqual(after[c.id], before.find((s) => s.id === c.id));
  for (const f of [`${raw}/clip-2@12.50.png`, `${thumbs}/clip-2@12.50.png`, 'voice/clip-2@12.50.webm', `${thumbs}/other.png`]) {
    assert.ok(existsSync(`${caseDir}/${f}`), f);
  }

  // A missing image fails the run; so does a file outside the case (absolute or through ".."),
  // which is never renamed. Each time the renames before it are undone and no row changes.
  const outside = writeFile(path.join(caseDir, '..', 'outside', 'clip-2@7.png'), 'outside');
  const failing = [
    [`${raw}/clip-2@5.png`, '(No such file or directory (os error 2))'],
    [outside, '(不在案件目录内)'],
    ['../outside/clip-2@7.png', '(不在案件目录内)'],
  ];
  for (const [rel, why] of failing) {
    const extra = ok(await app.call('shot_upsert', { shot: shotRecord(f1, rel, { timeSecs: 99 }) }));
    const rows = await list();
    const e = err(await app.call('video_rename_shots', { video_id: 'v1', old_base: 'clip-2', new_base: 'clip-3' }));
    assert.equal(e.code, 'DB.SAVE_FAILED');
    assert.ok(e.detail.startsWith('重命名截图失败（可能文件被占用）: ') && e.detail.endsWith(why), e.detail);
    assert.deepEqual(await list(), rows);
    assert.ok(existsSync(`${caseDir}/${raw}/clip-2@12.50.png`) && !existsSync(`${caseDir}/${raw}/clip-3@12.50.png`));
    assert.equal(readFileSync(outside, 'utf8'), 'outside');
    ok(await app.call('shot_remove', { rel_path: extra.relPath }));
  }
});

test('thumbnail backfill makes what is missing or stale, at 480 pixels wide at most', async (t) => {
  const app = await started(t);
  assert.deepEqual(err(await app.call('shots_backfill_thumbs', { project_id: 'p1' })), { code: 'DB.SAVE_FAILED', detail: noDir });
  const { caseDir, videos } = await makeCase(app, [['v1', [fileRecord(0, 'clip.mp4')]], ['v2', [fileRecord(0, 'x.mp4')], { project: 'p2' }]],
    { projects: [['p1', 'Item1'], ['p2', 'Item2', { screenshotDir: '' }], ['p3', 'Item3']] });
  const fileId = videos.v1.files[0].id;
  const raw = `${caseDir}/Item1/shots/raw`;
  const put = async (rel, fields = {}) => ok(await app.call('shot_upsert', { shot: shotRecord(fileId, rel, fields) }));
  const sizes = [[1920, 1080, 480, 270], [1000, 3, 480, 1], [481, 481, 480, 480], [480, 2000, 480, 2000], [12, 7, 12, 7]];
  for (const [w, h] of sizes) {
    writeFile(`${raw}/s${w}x${h}.png`, png(w, h, (x, y) => [x & 255, y & 255, 90]));
    await put(`Item1/shots/raw/s${w}x${h}.png`);
  }
  // The thumbnail takes the shot's name, a JPEG one too; an old ".thumb" record is replaced and
  // its file removed; a stale thumbnail recorded outside the case is replaced, never removed.
  writeFile(`${raw}/j.png`, png(8, 8));
  writeFile(`${caseDir}/old/j.THUMB`, 'old');
  await put('Item1/shots/raw/j.png', { name: 'j.jpg', thumbRelPath: 'old/j.THUMB' });
  const long = new Date(2001, 1, 1);
  const outside = [writeFile(path.join(caseDir, '..', 'elsewhere', 'k.png'), png(1, 1)),
    writeFile(path.join(app.home.root, 'abs', 'm.png'), png(1, 1))];
  for (const f of outside) utimesSync(f, long, long);
  writeFile(`${raw}/k.png`, png(9, 9));
  writeFile(`${raw}/m.png`, png(9, 9));
  await put('Item1/shots/raw/k.png', { thumbRelPath: '../elsewhere/k.png' });
  await put('Item1/shots/raw/m.png', { thumbRelPath: outside[1] });
  // Passed over: an image that is not one, and one that is missing.
  writeFile(`${raw}/bad.png`, 'not a png');
  await put('Item1/shots/raw/bad.png');
  await put('Item1/shots/raw/gone.png');

  assert.equal(ok(await app.call('shots_backfill_thumbs', { project_id: 'p1' })), sizes.length + 3);
  const thumbs = `${caseDir}/Item1/shots/.thumbs`;
  for (const [w, h, tw, th] of sizes) {
    assert.deepEqual(pngHeader(readFileSync(`${thumbs}/s${w}x${h}.png`)), { width: tw, height: th, depth: 8, colourType: 2 });
  }
  const byName = async () => Object.fromEntries(ok(await app.call('shots_list', { project_id: 'p1' })).map((s) => [s.name, s]));
  const stored = await byName();
  assert.equal(stored['s1920x1080.png'].thumbRelPath, 'Item1/shots/.thumbs/s1920x1080.png');
  assert.equal(stored['j.jpg'].thumbRelPath, 'Item1/shots/.thumbs/j.jpg');
  assert.equal(pngHeader(readFileSync(`${thumbs}/j.jpg`)).width, 8);
  assert.equal(existsSync(`${caseDir}/old/j.THUMB`), false);
  assert.deepEqual([stored['k.png'].thumbRelPath, stored['m.png'].thumbRelPath],
    ['Item1/shots/.thumbs/k.png', 'Item1/shots/.thumbs/m.png']);
  for (const f of outside) assert.ok(existsSync(f), f);
  assert.equal(stored['bad.png'].thumbRelPath, null);
  assert.deepEqual(readdirSync(thumbs).filter((n) => n.startsWith('.')), []);  // no temporary file left

  // Nothing is stale now; an image rewritten after its thumbnail gets a new one.
  assert.equal(ok(await app.call('shots_backfill_thumbs', { project_id: 'p1' })), 0);
  const later = new Date(Date.now() + 60000);
  writeFile(`${raw}/s12x7.png`, png(30, 20));
  utimesSync(`${raw}/s12x7.png`, later, later);
  assert.equal(ok(await app.call('shots_backfill_thumbs', { project_id: 'p1' })), 1);
  assert.equal(pngHeader(readFileSync(`${thumbs}/s12x7.png`)).width, 30);

  // An empty screenshot folder puts ".thumbs" in the case folder; an item without shots makes
  // nothing, not even the folder; an unknown item is refused.
  writeFile(`${caseDir}/top.png`, png(3, 3));
  ok(await app.call('shot_upsert', { shot: shotRecord(videos.v2.files[0].id, 'top.png') }));
  assert.equal(ok(await app.call('shots_backfill_thumbs', { project_id: 'p2' })), 1);
  assert.equal(ok(await app.call('shots_list', { project_id: 'p2' }))[0].thumbRelPath, '.thumbs/top.png');
  assert.ok(existsSync(`${caseDir}/.thumbs/top.png`));
  assert.equal(ok(await app.call('shots_backfill_thumbs', { project_id: 'p3' })), 0);
  assert.equal(existsSync(`${caseDir}/Item3/shots/.thumbs`), false);
  assert.deepEqual(err(await app.call('shots_backfill_thumbs', { project_id: 'nope' })),
    { code: 'DB.SAVE_FAILED', detail: 'Query returned no rows' });
});

test('image sets hold one shot per file inside the case; removal takes rows and files apart', async (t) => {
  const app = await started(t);
  const caseDir = path.join(app.home.root, 'library', '案件');
  mkdirSync(`${caseDir}/videos`, { recursive: true });
  const raw = `${caseDir}/item1/shots/raw`;
  const { videos } = await makeCase(app, [
    ['set', [fileRecord(3, 'IMG_0007.JPG', { origin: `${raw}/IMG_0007.JPG` }), fileRecord(4, 'a.png', { inCase: 'a.png' }),
      fileRecord(5, 'far.png', { origin: '/elsewhere/far.png' }), fileRecord(6, 'case.png', { origin: `${caseDir.toUpperCase()}/x.png` })],
    { kind: 'images' }],
    ['dup', [fileRecord(0, 'IMG_0007.JPG', { origin: `${raw}/IMG_0007.JPG` })], { kind: 'images' }],
    ['solo', [fileRecord(0, 'solo.png', { origin: `${raw}/solo.png` })], { kind: 'images' }],
    ['rec', [fileRecord(0, 'clip.mp4')]],
  ]);
  assert.equal(ok(await app.call('image_set_create_shots', { video_id: 'solo' })), 1);
  assert.equal(ok(await app.call('image_set_create_shots', { video_id: 'set' })), 2);
  assert.equal(ok(await app.call('image_set_create_shots', { video_id: 'set' })), 0);
  assert.equal(ok(await app.call('image_set_create_shots', { video_id: 'dup' })), 0);  // the path is another file's shot
  assert.equal(ok(await app.call('image_set_create_shots', { video_id: 'none' })), 0);
  assert.deepEqual(ok(await app.call('shots_list_video', { video_id: 'set' })).map((s) => [s.relPath, s.name, s.timeSecs, s.fileId]), [
    ['item1/shots/raw/IMG_0007.JPG', 'IMG_0007.JPG', 3, videos.set.files[0].id],
    ['videos/a.png', 'a.png', 4, videos.set.files[1].id],
  ]);

  // Removing an image of a set takes its file row and shot; the last one takes the set. A
  // recorded video's shot and an unknown path are left to shot_remove.
  const rec = ok(await app.call('shot_upsert', { shot: shotRecord(videos.rec.files[0].id, 'item1/clip@1.png') }));
  for (const relPath of [`${caseDir}/videos/a.png`, rec.relPath, 'no/such.png']) {
    assert.equal(ok(await app.call('shot_remove_image_set', { rel_path: relPath })), false, relPath);
  }
  assert.equal(ok(await app.call('shot_remove_image_set', { rel_path: 'videos/a.png' })), true);
  assert.equal(ok(await app.call('shots_list_video', { video_id: 'set' })).length, 1);
  writeFile(`${raw}/IMG_0007.JPG`, png(2, 2));
  assert.equal(ok(await app.call('shot_remove_image_set', { rel_path: 'item1/shots/raw/IMG_0007.JPG' })), true);
  assert.ok(existsSync(`${raw}/IMG_0007.JPG`));  // the page deletes the image itself
  assert.equal(ok(await app.call('shot_remove_image_set', { rel_path: 'item1/shots/raw/solo.png' })), true);
  ok(await app.call('case_close', {}));
  const snap = ok(await app.call('case_open', { path: caseDir }));
  assert.deepEqual(snap.projects[0].videos.map((v) => [v.id, v.files.length]), [['set', 2], ['dup', 1], ['rec', 1]]);

  // shot_remove takes the row only, whatever it names.
  writeFile(`${caseDir}/item1/clip@1.png`, 'x');
  assert.equal(ok(await app.call('shot_remove', { rel_path: rec.relPath })), null);
  assert.ok(existsSync(`${caseDir}/item1/clip@1.png`));
  assert.equal(ok(await app.call('shot_remove', { rel_path: rec.relPath })), null);

  // shots_remove_video deletes the files of the video's shots that lie in the case, keeps the
  // rows, and answers their number however many files were there.
  const outside = writeFile(path.join(caseDir, '..', 'outside', 'o.png'), 'keep');
  const inside = [writeFile(`${caseDir}/item1/r1.png`, 'x'), writeFile(`${caseDir}/item1/.thumbs/r1.png`, 'x'),
    writeFile(`${caseDir}/item1/r1.webm`, 'x')];
  const recFile = videos.rec.files[0].id;
  ok(await app.call('shot_upsert', { shot: shotRecord(recFile, 'item1/gone.png') }));
  ok(await app.call('shot_upsert', { shot: shotRecord(recFile, 'item1/r1.png', { thumbRelPath: 'item1/.thumbs/r1.png', voiceRelPath: 'item1/r1.webm' }) }));
  ok(await app.call('shot_upsert', { shot: shotRecord(recFile, outside, { thumbRelPath: '../outside/o.png', voiceRelPath: `${caseDir}/../outside/o.png` }) }));
  assert.equal(ok(await app.call('shots_remove_video', { video_id: 'rec' })), 3);
  for (const f of inside) assert.equal(existsSync(f), false, f);
  assert.equal(readFileSync(outside, 'utf8'), 'keep');
  assert.equal(ok(await app.call('shots_remove_video', { video_id: 'rec' })), 3);
  assert.equal(ok(await app.call('shots_remove_video', { video_id: 'nope' })), 0);
  assert.equal(ok(await app.call('shots_count', { project_id: 'p1' })), 3);

  ok(await app.call('case_close', {}));
  for (const [cmd, args, code, detail] of [
    ['shot_remove', { rel_path: 'x' }, 'DB.DELETE_FAILED', noDb],
    ['shots_remove_video', { video_id: 'x' }, 'DB.DELETE_FAILED', noDir],
    ['shot_remove_image_set', { rel_path: 'x' }, 'DB.DELETE_FAILED', noDir],
    ['image_set_create_shots', { video_id: 'x' }, 'DB.SAVE_FAILED', noDir],
    ['shot_repair_rel_paths', { video_id: 'x' }, 'DB.SAVE_FAILED', noDir],
    ['shot_source_info', { shot_id: 1 }, 'DB.READ_FAILED', noDb],
  ]) {
    assert.deepEqual(err(await app.call(cmd, args)), { code, detail }, cmd);
  }
});
