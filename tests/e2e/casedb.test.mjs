// The case database through `quillmark --headless`: open, save and reload every case record,
// refusals while a case is open or missing, and the checkpoint on close.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync, statSync, mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { startHeadless } from './harness.mjs';

const noDb = '没有打开的数据库，请先打开案件';
const noDir = '案件目录未记录，请先打开案件';

function ok(reply) {
  assert.ok('ok' in reply, JSON.stringify(reply));
  return reply.ok;
}

function project(id, caseDir, name) {
  return {
    id, caseId: 'case-1', name, currentVideoId: '', workDir: `${caseDir}/${name}`,
    screenshotDir: `${caseDir}/${name}/shots`, outDir: `${caseDir}/${name}/output`, scaleCounter: 1,
    videoSort: { by: 'manual', dir: 1 }, setting: { layout: { cols: 2 } }, annotate: {}, dedup: {}, remark: '',
    createdMs: 0, updatedMs: 0, videos: [],
  };
}

test('case records are saved and read back through the command channel', async (t) => {
  const app = await startHeadless();
  t.after(() => app.close());
  const caseDir = path.join(app.home.root, 'library', '案件 一');
  const call = (cmd, args) => app.call(cmd, args);

  // With no case open every command answers its own code.
  const noCase = [
    ['case_meta_get', { key: 'k' }, 'DB.READ_FAILED', noDb],
    ['case_meta_set', { key: 'k', value: 'v' }, 'DB.SAVE_FAILED', noDb],
    ['case_save_project', { project: project('p', caseDir, 'P') }, 'DB.SAVE_FAILED', noDir],
    ['project_patch', { project_id: 'p', patch: {} }, 'DB.SAVE_FAILED', noDir],
    ['case_delete_project', { project_id: 'p' }, 'DB.DELETE_FAILED', noDir],
    ['case_delete_note', { note_id: 1 }, 'DB.DELETE_FAILED', noDb],
    ['case_save_watermarks', { case_id: 'case-1', items: [] }, 'DB.SAVE_FAILED', noDb],
    ['project_save_watermarks', { project_id: 'p', overrides: [] }, 'DB.SAVE_FAILED', noDb],
    ['project_save_watermark_templates', { project_id: 'p', templates: [] }, 'DB.SAVE_FAILED', noDb],
    ['case_dir_get', {}, 'DB.NOT_OPEN', noDir],
  ];
  for (const [cmd, args, code, detail] of noCase) {
    assert.deepEqual(await call(cmd, args), { error: { code, detail } }, cmd);
  }
  assert.deepEqual(await call('case_close', {}), { ok: null });

  // Open a new folder: an encrypted database at the current schema and an empty case.
  const snap = ok(await call('case_open', { path: caseDir }));
  assert.equal(snap.case.id, 'case-1');
  assert.equal(snap.case.name, '案件 一');
  assert.deepEqual([snap.projects, snap.watermarks, snap.projectWatermarks, snap.watermarkTemplates, snap.notes],
    [[], [], [], [], []]);
  const dbFile = path.join(caseDir, '_database', 'case.db');
  assert.notEqual(readFileSync(dbFile).subarray(0, 15).toString('latin1'), 'SQLite format 3');
  assert.equal(ok(await call('case_dir_get', {})), caseDir);
  assert.deepEqual(await call('case_open', { path: caseDir }),
    { error: { code: 'DB.OPEN_FAILED', detail: '已有打开的数据库，请先关闭' } });

  // Case record, settings, an evidence item (whole save, then each field patched), notes.
  const info = { ...snap.case, court: '某某法院', lastActiveProjectId: 'p1' };
  ok(await call('case_save_info', { info }));
  ok(await call('case_meta_set', { key: 'trust_title', value: '可信电子签名' }));
  const saved = ok(await call('case_save_project', { project: project('p1', caseDir, 'Item1') }));
  assert.equal(saved.workDir, `${caseDir}/Item1`);
  const patches = [
    { name: 'Renamed' }, { currentVideoId: 'v9' }, { workDir: `${caseDir}/Moved` },
    { screenshotDir: `${caseDir}/Moved/shots` }, { outDir: `${caseDir}/Moved/output` }, { scaleCounter: 4 },
    { videoSort: { dir: -1, by: 'name' } }, { setting: { layout: { cols: 3 } } }, { annotate: { tool: 'arrow' } },
    { dedup: { threshold: 8 } }, { remark: '已核对' },
  ];
  let patched;
  for (const patch of patches) {
    patched = ok(await call('project_patch', { project_id: 'p1', patch }));
    const [key, value] = Object.entries(patch)[0];
    assert.deepEqual(patched[key], value, key);
  }
  const note = ok(await call('case_save_note', { note: {
    id: 0, caseId: 'case-1', noteDate: '2024-05-01', author: '张律师', content: '提交证据', createdMs: 0, updatedMs: 0,
    type: 'todo', done: false,
  } }));
  assert.ok(note.id > 0);
  const marks = ok(await call('case_save_watermarks', { case_id: 'case-1', items: [{
    id: 0, caseId: 'case-1', label: '律所', template: '{律所} {律师}', enabled: true, position: 'bottom-right',
    x: null, y: 0.5, scale: 1, rotation: 0, fontSize: 28, fontEffect: { stroke: 2 }, opacity: 0.8, bgEnabled: true,
    sortSeq: 0, createdMs: 0,
  }] }));
  const overrides = ok(await call('project_save_watermarks', { project_id: 'p1', overrides: [
    { projectId: 'p1', watermarkId: marks[0].id, visible: false, updatedMs: 0 },
  ] }));
  const templates = ok(await call('project_save_watermark_templates', { project_id: 'p1', templates: [{
    id: 0, projectId: 'p1', label: '模板', text: '视频：{视频名}', position: 'bottom-left', scale: 1, rotation: 0,
    fontSize: 24, fontEffect: {}, opacity: 1, sortSeq: 0, createdMs: 0,
  }] }));

  // Close checkpoints the log into the file; a reopen reads everything back.
  assert.ok(statSync(`${dbFile}-wal`).size > 0);
  assert.deepEqual(await call('case_close', {}), { ok: null });
  assert.ok(!existsSync(`${dbFile}-wal`) || statSync(`${dbFile}-wal`).size === 0);
  const again = ok(await call('case_open', { path: caseDir }));
  assert.equal(again.case.court, '某某法院');
  assert.equal(again.case.lastActiveProjectId, 'p1');
  assert.deepEqual(again.projects, [patched]);
  assert.deepEqual(again.notes, [{ ...note }]);
  assert.deepEqual(again.watermarks, marks);
  assert.deepEqual(again.projectWatermarks, overrides);
  assert.deepEqual(again.watermarkTemplates, templates);
  assert.equal(ok(await call('case_meta_get', { key: 'trust_title' })), '可信电子签名');

  // Deleting the item takes its folder and nothing else.
  mkdirSync(path.join(caseDir, 'Moved', 'shots'), { recursive: true });
  writeFileSync(path.join(caseDir, 'Moved', 'shots', 'a.png'), 'x');
  assert.deepEqual(await call('case_delete_project', { project_id: 'p1' }), { ok: null });
  assert.ok(!existsSync(path.join(caseDir, 'Moved')));
  assert.ok(existsSync(dbFile));
  assert.deepEqual(ok(await call('case_stats', { case_dir: caseDir })), { videos: 0, shots: 0, tags: 0, exports: 0 });
});
