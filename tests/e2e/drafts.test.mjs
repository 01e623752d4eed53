// Document drafts through `quillmark --headless`: revisions that refuse a stale save, the
// snapshot history and its pruning, and the draft's text kept byte for byte.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { startHeadless } from './harness.mjs';

const noDb = '没有打开的数据库，请先打开案件';
const conflict = { error: { code: 'DOC.CONFLICT', detail: '文档已在其它窗口修改' } };

function project(id, caseDir) {
  return {
    id, caseId: 'case-1', name: id, currentVideoId: '', workDir: `${caseDir}/${id}`, screenshotDir: `${caseDir}/${id}/shots`,
    outDir: `${caseDir}/${id}/output`, scaleCounter: 1, videoSort: {}, setting: {}, annotate: {}, dedup: {}, remark: '',
    createdMs: 0, updatedMs: 0, videos: [],
  };
}

test('drafts: revisions, conflicts, snapshots and their pruning', async (t) => {
  const app = await startHeadless();
  t.after(async () => { await app.stop(); app.home.cleanup(); });
  const call = (cmd, args) => app.call(cmd, args);
  const caseDir = path.join(app.home.root, 'library', '案件');
  assert.ok('ok' in await call('case_open', { path: caseDir }));
  for (const id of ['p1', 'p2']) assert.ok('ok' in await call('case_save_project', { project: project(id, caseDir) }));

  // Text that is not JSON, with a NUL, a line break and characters outside the BMP.
  const odd = '{"blocks":[ unterminated \u0000 \r\n 证据 😀';
  const history = async (id) => (await call('doc_draft_history', { project_id: id })).ok;

  // [label, command, args, expected reply]
  const steps = [
    ['no draft yet', 'doc_draft_get', { project_id: 'p1' }, { ok: null }],
    ['no snapshots yet', 'doc_draft_history', { project_id: 'p1' }, { ok: [] }],
    ['unknown snapshot id', 'doc_draft_history_model', { id: 987654321 }, { ok: null }],
    ['snapshot without a draft', 'doc_draft_snapshot', { project_id: 'p1', model: 'before any draft' }, { ok: null }],
    ['first save ignores the expected revision', 'doc_draft_save', { project_id: 'p1', model: 'm1', expected_revision: 7 }, { ok: 1 }],
    ['expected revision equal', 'doc_draft_save', { project_id: 'p1', model: 'm2', expected_revision: 1 }, { ok: 2 }],
    ['expected revision different', 'doc_draft_save', { project_id: 'p1', model: 'stale', expected_revision: 1 }, conflict],
    ['the conflict changed nothing', 'doc_draft_get', { project_id: 'p1' }, { ok: ['m2', 2] }],
    ['expected revision null', 'doc_draft_save', { project_id: 'p1', model: 'm3', expected_revision: null }, { ok: 3 }],
    ['expected revision absent', 'doc_draft_save', { project_id: 'p1', model: odd }, { ok: 4 }],
    ['text kept byte for byte', 'doc_draft_get', { project_id: 'p1' }, { ok: [odd, 4] }],
    ['a first save with null', 'doc_draft_save', { project_id: 'p2', model: 'q1', expected_revision: null }, { ok: 1 }],
    ['an item that does not exist', 'doc_draft_save', { project_id: 'ghost', model: 'x' },
      { error: { code: 'DB.SAVE_FAILED', detail: 'FOREIGN KEY constraint failed' } }],
    ['a revision that is no integer', 'doc_draft_save', { project_id: 'p1', model: 'x', expected_revision: 1.5 },
      { error: 'invalid args `expected_revision` for command `doc_draft_save`: invalid type: floating point `1.5`, expected i64' }],
  ];
  for (const [label, cmd, args, expected] of steps) assert.deepEqual(await call(cmd, args), expected, label);

  const [first] = await history('p1');
  assert.equal(first.length, 3);
  assert.equal(first[1], 0, 'a snapshot of an item without a draft records revision 0');
  assert.deepEqual(await call('doc_draft_history_model', { id: first[0] }), { ok: 'before any draft' });

  // 31 more snapshots of p1 (the newest at revision 4) and two of p2: p1 keeps its newest 30.
  for (let i = 0; i < 31; i++) assert.deepEqual(await call('doc_draft_snapshot', { project_id: 'p1', model: `s${i}` }), { ok: null });
  for (const m of ['t0', odd]) assert.deepEqual(await call('doc_draft_snapshot', { project_id: 'p2', model: m }), { ok: null });
  const kept = await history('p1');
  assert.equal(kept.length, 30);
  const ids = kept.map(([id]) => id);
  assert.deepEqual(ids, [...ids].sort((a, b) => b - a), 'newest first');
  assert.ok(kept.every(([, rev, ms], i) => rev === 4 && (i === 0 || ms <= kept[i - 1][2])));
  assert.ok(!ids.includes(first[0]), 'the oldest snapshot went');
  assert.deepEqual(await call('doc_draft_history_model', { id: ids[0] }), { ok: 's30' });
  assert.deepEqual(await call('doc_draft_history_model', { id: ids[29] }), { ok: 's1' });
  const p2 = await history('p2');
  assert.deepEqual(p2.map(([, rev]) => rev), [1, 1], 'another item keeps its snapshots');
  assert.deepEqual(await call('doc_draft_history_model', { id: p2[0][0] }), { ok: odd });

  // Deleting the item takes its draft and leaves its history.
  assert.deepEqual(await call('case_delete_project', { project_id: 'p1' }), { ok: null });
  assert.deepEqual(await call('doc_draft_get', { project_id: 'p1' }), { ok: null });
  assert.deepEqual(await history('p1'), kept);
  assert.deepEqual(await call('doc_draft_snapshot', { project_id: 'p1', model: 'after delete' }), { ok: null });
  assert.equal((await history('p1'))[0][1], 0);

  // No case open: every command fails the same way.
  assert.deepEqual(await call('case_close', {}), { ok: null });
  const noCase = { error: { code: 'DB.SAVE_FAILED', detail: noDb } };
  for (const [cmd, args] of [
    ['doc_draft_get', { project_id: 'p2' }], ['doc_draft_save', { project_id: 'p2', model: 'x' }],
    ['doc_draft_snapshot', { project_id: 'p2', model: 'x' }], ['doc_draft_history', { project_id: 'p2' }],
    ['doc_draft_history_model', { id: 1 }],
  ]) assert.deepEqual(await call(cmd, args), noCase, cmd);
});
