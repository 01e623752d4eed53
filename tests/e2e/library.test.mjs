// The case library and the evidence videos through `quillmark --headless`, on real video files
// made by ffmpeg: videos added, replaced, ordered, named, patched, relocated and removed;
// categories and trust marks; hashes against sha256sum; copies into the case; a library of
// several cases scanned, validated and counted; cases imported and exported with their videos.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, readFileSync, readdirSync, renameSync } from 'node:fs';
import path from 'node:path';
import { startHeadless, isolatedHome, repoRoot, quillmarkBin } from './harness.mjs';

const fixtures = path.join(path.dirname(quillmarkBin), 'fixtures/clips');
execFileSync('bash', [path.join(repoRoot, 'tests/fixtures/make_clips.sh'), fixtures]);

const sha256sum = (file) => execFileSync('sha256sum', ['-b', file], { encoding: 'utf8' }).split(' ')[0];

async function start(t) {
  const home = isolatedHome();
  const app = await startHeadless({ home });
  t.after(() => app.close());
  const ok = async (cmd, args = {}) => {
    const r = await app.call(cmd, args);
    assert.ok('ok' in r, `${cmd}: ${JSON.stringify(r.error)}`);
    return r.ok;
  };
  const library = path.join(home.home, 'Documents/Evidence-Library');
  mkdirSync(library, { recursive: true });
  return { app, ok, home, library };
}

/** A fresh source folder holding copies of fixture files under the given names. */
function sources(home, name, files) {
  const dir = path.join(home.root, name);
  mkdirSync(dir, { recursive: true });
  for (const [from, to] of Object.entries(files)) copyFileSync(path.join(fixtures, from), path.join(dir, to));
  return dir;
}

function fileRecord(seq, p, extra = {}) {
  return {
    id: 0, videoId: '', seqIndex: seq, fileName: path.basename(p), originFilepath: p, inCaseFileName: '',
    sizeBytes: null, hash: '', hashMs: null, creationTime: '', modifiedMs: null, fileCreatedMs: null,
    location: '', embeddedLocation: '', duration: null, bitrate: null, width: null, height: null, codec: '',
    container: '', suggestedProcessing: '', actualProcessing: '', transcodedPath: '', transcodedMs: null,
    createdMs: 0, ...extra,
  };
}

function videoRecord(id, files, extra = {}) {
  return {
    id, projectId: 'p1', kind: 'video', sortSeq: 0, name: id, meaning: '', aspectRatio: '', resolution: '',
    position: 0, done: false, addedMs: 0, files, ...extra,
  };
}

function projectRecord(caseDir, id, name) {
  return {
    id, caseId: 'case-1', name, currentVideoId: '', workDir: `${caseDir}/${name}`,
    screenshotDir: `${caseDir}/${name}/shots`, outDir: `${caseDir}/${name}/output`, scaleCounter: 1,
    videoSort: { by: 'manual', dir: 1 }, setting: {}, annotate: {}, dedup: {}, remark: '', createdMs: 0,
    updatedMs: 0, videos: [],
  };
}

/** Opens (creating) a case, optionally switched to keeping copies of its videos, with one item. */
async function newCase(ok, caseDir, { copies = false, name } = {}) {
  const snap = await ok('case_open', { path: caseDir });
  const info = { ...snap.case, copyVideosToCase: copies, ...(name ? { name } : {}) };
  await ok('case_save_info', { info });
  await ok('case_save_project', { project: projectRecord(caseDir, 'p1', 'Item1') });
  return snap;
}

test('videos of an evidence item: add, replace, order, name, patch, relocate, mark and remove', async (t) => {
  const { app, ok, home, library } = await start(t);
  const caseDir = path.join(library, '案件一');
  await newCase(ok, caseDir, { copies: true });
  const camA = sources(home, 'camera-a', { 'camera-a/clip.mp4': 'clip.mp4' });
  const camB = sources(home, 'camera-b', { 'camera-b/clip.mp4': 'clip.mp4' });
  const dash = sources(home, 'dashcam', { 'dashcam_000.mp4': '000.mp4', 'dashcam_001.mp4': '001.mp4',
    'dashcam_002.mp4': '002.mp4' });
  const stills = sources(home, 'stills', { 'still_1.png': '1.png', 'still_2.png': '2.png' });

  // Copies into the case: the second clip.mp4 takes the next free name.
  const copyA = await ok('copy_video_into_case', { src: `${camA}/clip.mp4`, case_dir: caseDir });
  const copyB = await ok('copy_video_into_case', { src: `${camB}/clip.mp4`, case_dir: caseDir });
  assert.equal(copyA, `${caseDir}/videos/clip.mp4`);
  assert.equal(copyB, `${caseDir}/videos/clip(1).mp4`);
  assert.equal(sha256sum(copyB), sha256sum(`${camB}/clip.mp4`));

  // Hashes equal sha256sum's.
  for (const f of [copyA, copyB, `${dash}/000.mp4`, `${stills}/1.png`]) {
    const h = await ok('hash_video', { path: f });
    assert.equal(h.hash, sha256sum(f), f);
    assert.equal(h.sizeBytes, readFileSync(f).length);
  }
  const missing = await app.call('hash_video', { path: `${home.root}/nope.mp4` });
  assert.equal(missing.error.code, 'VIDEO.HASH_FAILED');
  assert.deepEqual(missing.error.params, { path: `${home.root}/nope.mp4` });

  // A single video, a second one, a continuous sequence and an image set.
  const a = await ok('video_add', { project_id: 'p1', video: videoRecord('a', [
    fileRecord(0, `${camA}/clip.mp4`, { fileName: 'clip.mp4', inCaseFileName: 'clip.mp4' })]) });
  const b = await ok('video_add', { project_id: 'p1', video: videoRecord('b', [
    fileRecord(0, `${camB}/clip.mp4`, { fileName: 'clip(1).mp4', inCaseFileName: 'clip(1).mp4' })]) });
  const seq = await ok('video_add', { project_id: 'p1', video: videoRecord('seq',
    ['000', '001', '002'].map((n, i) => fileRecord(i, `${dash}/${n}.mp4`))) });
  const imgs = await ok('video_add', { project_id: 'p1', video: videoRecord('imgs',
    [fileRecord(0, `${stills}/1.png`), fileRecord(0, `${stills}/2.png`)], { kind: 'images' }) });
  assert.deepEqual([a, b, seq, imgs].map((v) => v.sortSeq), [0, 1, 2, 3]);
  assert.deepEqual(seq.files.map((f) => f.seqIndex), [0, 1, 2]);
  assert.deepEqual(imgs.files.map((f) => f.seqIndex), [0, 1]);
  assert.equal(imgs.kind, 'images');
  assert.ok(seq.files.every((f) => f.id > 0 && f.videoId === 'seq'));

  // Probe facts and the hash go into the file rows.
  for (const [v, i] of [[a, 0], [seq, 1]]) {
    const file = v.files[i];
    const p = v.id === 'a' ? copyA : file.originFilepath;
    const meta = await ok('video_meta', { path: p });
    const h = await ok('hash_video', { path: p });
    const stored = await ok('video_file_set', { video_id: v.id, seq_index: i, patch: {
      creationTime: meta.creationTime, modifiedMs: meta.modifiedMs, sizeBytes: meta.sizeBytes,
      duration: meta.duration, bitrate: meta.bitrate, width: meta.width, height: meta.height, codec: meta.codec,
      hash: h.hash, hashMs: Date.now() } });
    assert.equal(stored.width, 160);
    assert.equal(stored.height, 120);
    assert.equal(stored.codec.startsWith('h264'), true, stored.codec);
    assert.equal(stored.hash, sha256sum(p));
    assert.equal(stored.id, file.id);
  }

  // Replacing the sequence with its first two clips drops the third file row only.
  const two = await ok('video_add', { project_id: 'p1', video: { ...seq, files: seq.files.slice(0, 2) } });
  assert.deepEqual(two.files.map((f) => f.id), seq.files.slice(0, 2).map((f) => f.id));
  assert.equal(two.files[1].createdMs, seq.files[1].createdMs);

  // Order, name, position and done mark.
  assert.equal((await ok('video_reorder', { project_id: 'p1', video_ids: ['seq', 'a'] })), null);
  assert.equal((await ok('video_rename', { video_id: 'a', name: '行车记录' })).name, '行车记录');
  assert.equal(await ok('video_set_name', { video_id: 'b', name: '第二段' }), null);
  assert.equal((await ok('video_set_position', { video_id: 'seq', position: 1.5 })).position, 1.5);
  assert.equal((await ok('video_set_done', { video_id: 'seq', done: true })).done, true);
  assert.equal((await app.call('video_rename', { video_id: 'zz', name: 'x' })).error.detail, '视频不存在: zz');

  // Categories: the set is replaced wholly; a tag that does not exist changes nothing.
  assert.deepEqual(await ok('video_categories_set', { video_id: 'a', tag_ids: [] }), null);
  assert.equal((await app.call('video_categories_set', { video_id: 'a', tag_ids: [999] })).error.code,
    'DB.SAVE_FAILED');
  assert.deepEqual(await ok('video_categories', { project_id: 'p1' }), []);

  // Trust marks per file, trimmed, ordered by name, cleared by an empty value.
  const fileA = a.files[0].id;
  await ok('video_trust_set', { file_id: fileA, name: ' 时间戳 ', value: ' TSA-2024-001 ' });
  await ok('video_trust_set', { file_id: fileA, name: 'digest', value: sha256sum(copyA) });
  await ok('video_trust_set', { file_id: seq.files[0].id, name: 'digest', value: 'x' });
  assert.deepEqual(await ok('video_trust_list', { project_id: 'p1' }), [
    [fileA, 'digest', sha256sum(copyA)], [seq.files[0].id, 'digest', 'x'], [fileA, '时间戳', 'TSA-2024-001']]);
  await ok('video_trust_set', { file_id: seq.files[0].id, name: 'digest', value: '   ' });
  assert.equal((await ok('video_trust_list', { project_id: 'p1' })).length, 2);

  // Finding files by the path the page knows them by.
  assert.equal(await ok('video_file_id_by_path', { path: copyA }), fileA);
  assert.equal(await ok('video_file_id_by_path', { path: `${dash}/000.mp4` }), seq.files[0].id);
  assert.equal(await ok('video_file_id_by_path', { path: `${camA}/clip.mp4` }), null);

  // Relocating the second clip's source: the row points at the moved file, with no in-case copy.
  mkdirSync(`${home.root}/moved`);
  renameSync(`${camB}/clip.mp4`, `${home.root}/moved/clip-b.mp4`);
  const moved = `${home.root}/moved/clip-b.mp4`;
  const h = await ok('hash_video', { path: moved });
  const relocated = await ok('video_file_relocate', { video_id: 'b', seq_index: 0, new_path: moved,
    new_hash: h.hash, new_size_bytes: h.sizeBytes, new_created_ms: null, new_modified_ms: 0 });
  assert.equal(relocated.fileName, 'clip-b.mp4');
  assert.equal(relocated.originFilepath, moved);
  assert.equal(relocated.inCaseFileName, '');
  assert.equal(relocated.hash, sha256sum(moved));
  assert.equal(await ok('video_file_id_by_path', { path: moved }), b.files[0].id);
  assert.equal((await app.call('video_file_relocate', { video_id: 'b', seq_index: 0, new_path: `${home.root}/moved`,
    new_hash: '', new_size_bytes: 0 })).error.detail, `新路径不是文件: ${home.root}/moved`);

  // Removing the first video takes its copy in the case; its source stays.
  await ok('video_trust_set', { file_id: fileA, name: 'digest', value: 'kept until removal' });
  assert.equal(await ok('video_remove', { video_id: 'a' }), null);
  assert.equal(existsSync(copyA), false);
  assert.equal(existsSync(`${camA}/clip.mp4`), true);
  assert.deepEqual((await ok('video_trust_list', { project_id: 'p1' })), []);

  // What the case holds after a reopen.
  await ok('case_close');
  const snap = await ok('case_open', { path: caseDir });
  const videos = snap.projects[0].videos;
  assert.deepEqual(videos.map((v) => [v.id, v.sortSeq, v.name]),
    [['seq', 0, 'seq'], ['b', 2, '第二段'], ['imgs', 3, 'imgs']]);
  assert.equal(videos[0].done, true);
  assert.equal(videos[0].files.length, 2);
  assert.equal(videos[1].files[0].originFilepath, moved);
  assert.deepEqual(readdirSync(`${caseDir}/videos`), ['clip(1).mp4']);
});

test('a library of several cases: scan, validate and count', async (t) => {
  const { app, ok, home, library } = await start(t);
  const dash = sources(home, 'dashcam', { 'dashcam_000.mp4': '000.mp4', 'dashcam_001.mp4': '001.mp4' });
  const names = ['甲诉乙合同纠纷', '丙案', '丁案'];
  for (const [i, name] of names.entries()) {
    const dir = path.join(library, `case-${i}`);
    await newCase(ok, dir, { name, copies: i === 1 });
    for (let k = 0; k <= i && k < 2; ++k) {
      await ok('video_add', { project_id: 'p1', video: videoRecord(`v${k}`, [fileRecord(0, `${dash}/00${k}.mp4`)]) });
    }
    await ok('case_close');
  }
  mkdirSync(path.join(library, 'case-1', 'Item1', 'output'), { recursive: true });
  copyFileSync(path.join(fixtures, 'still_1.png'), path.join(library, 'case-1', 'Item1', 'output', 'report.pdf'));
  mkdirSync(path.join(library, 'not-a-case'));

  const listed = await ok('case_scan', { root: library });
  const byDir = Object.fromEntries(listed.map((e) => [e.dir, e]));
  assert.equal(listed.length, 3);
  for (const [i, name] of names.entries()) {
    const dir = path.join(library, `case-${i}`);
    assert.equal(byDir[dir].name, name);
    assert.ok(byDir[dir].createdMs > 0);
    assert.equal(await ok('case_validate', { case_dir: dir }), null);
    assert.equal(await ok('case_copy_setting', { case_dir: dir }), i === 1);
    assert.deepEqual(await ok('case_stats', { case_dir: dir }),
      { videos: Math.min(i + 1, 2), shots: 0, tags: 0, exports: i === 1 ? 1 : 0 });
  }
  assert.deepEqual((await app.call('case_validate', { case_dir: path.join(library, 'not-a-case') })).error,
    { code: 'DB.NOT_A_CASE_DB', detail: '缺少案件数据库（_database/case.db）' });
  assert.deepEqual(await ok('case_scan', { root: path.join(library, 'missing') }), []);
});

test('import with repaired video paths, and export with videos', async (t) => {
  const { app, ok, home, library } = await start(t);
  const cam = sources(home, 'camera-a', { 'camera-a/clip.mp4': 'clip.mp4' });
  const dash = sources(home, 'dashcam', { 'dashcam_000.mp4': '000.mp4' });

  // A case from elsewhere: its rows name sources that are not on this machine, and the copies
  // came along in its "videos" folder, without in-case names recorded.
  const foreign = path.join(home.root, 'usb/外来案件');
  await newCase(ok, foreign);
  await ok('video_add', { project_id: 'p1', video: videoRecord('v', [
    fileRecord(0, 'D:/evidence/clip.mp4')]) });
  await ok('case_close');
  mkdirSync(`${foreign}/videos`);
  copyFileSync(`${cam}/clip.mp4`, `${foreign}/videos/clip.mp4`);
  assert.deepEqual(await ok('list_case_videos', { case_dir: foreign }), []);

  const imported = path.join(library, '外来案件');
  assert.equal(await ok('case_validate', { case_dir: foreign }), null);
  const totals = await ok('copy_dir_recursive', { src: foreign, dst: imported });
  assert.ok(totals.files >= 2 && totals.bytes > readFileSync(`${cam}/clip.mp4`).length);
  assert.equal(await ok('case_fix_video_paths', { case_dir: imported, force: true }), 1);
  assert.deepEqual(await ok('list_case_videos', { case_dir: imported }),
    [{ srcPath: `${imported}/videos/clip.mp4`, name: 'clip.mp4' }]);
  assert.equal(await ok('case_copy_setting', { case_dir: imported }), true);
  const snap = await ok('case_open', { path: imported });
  assert.equal(snap.projects[0].videos[0].files[0].inCaseFileName, 'clip.mp4');
  assert.equal(snap.case.copyVideosToCase, true);

  // Copying a case into itself is refused, also into a folder that does not exist yet.
  for (const dst of [imported, `${imported}/sub/copy`]) {
    const r = await app.call('copy_dir_recursive', { src: imported, dst });
    assert.equal(r.error.code, 'FILE.COPY_FAILED');
  }
  assert.equal(existsSync(`${imported}/sub`), false);

  // Export of a case that refers to its sources: the copy carries them and stands on its own.
  await ok('case_close');
  const own = path.join(library, '本地案件');
  await newCase(ok, own);
  await ok('video_add', { project_id: 'p1', video: videoRecord('a', [fileRecord(0, `${cam}/clip.mp4`)]) });
  await ok('video_add', { project_id: 'p1', video: videoRecord('b', [fileRecord(0, `${dash}/000.mp4`)]) });
  // Exported while still open: the page has flushed its writes, the database is copied whole.
  const out = path.join(home.root, 'export/本地案件');
  const r = await ok('archive_case_with_videos', { src_case_dir: own, dest_case_dir: out, remove_source: false });
  assert.deepEqual(r, { videoCount: 2, videoBytes: readFileSync(`${cam}/clip.mp4`).length +
    readFileSync(`${dash}/000.mp4`).length, removedSource: false });
  assert.equal(sha256sum(`${out}/videos/clip.mp4`), sha256sum(`${cam}/clip.mp4`));
  assert.equal(sha256sum(`${out}/videos/000.mp4`), sha256sum(`${dash}/000.mp4`));
  assert.equal(await ok('case_validate', { case_dir: out }), null);
  assert.equal(await ok('case_copy_setting', { case_dir: out }), true);
  assert.deepEqual((await ok('list_case_videos', { case_dir: out })).map((v) => v.srcPath).sort(),
    [`${out}/videos/000.mp4`, `${out}/videos/clip.mp4`]);
  assert.equal(await ok('case_copy_setting', { case_dir: own }), false);
  assert.equal(await ok('video_set_name', { video_id: 'a', name: 'still open' }), null);
});
