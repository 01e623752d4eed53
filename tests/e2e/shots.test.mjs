// Shot records through `quillmark --headless`: the upsert with its path forms and command log,
// listing, search and count, what the image files are like (whole and as an event stream),
// preview sizes, source facts and the field setters.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { startHeadless, listen, quillmarkBin } from './harness.mjs';
import { err, fileRecord, makeCase, noDb, noDir, ok, png, projectRecord, shotRecord, tempLog, writeFile } from './shot_case.mjs';

const caseDbTool = path.join(path.dirname(quillmarkBin), 'tests', 'case_db_tool');
const shotKeys = ['id', 'fileId', 'relPath', 'thumbRelPath', 'name', 'timeSecs', 'voiceRelPath', 'voiceMs', 'layout',
  'wmFixed', 'wmApplied', 'createdMs', 'updatedMs', 'featured', 'focusPurpose', 'focusNote', 'videoName', 'videoId',
  'logicalTime'];

test('shot_upsert stores paths below the case, keeps a row\'s identity and logs each call', async (t) => {
  const app = await startHeadless();
  t.after(async () => { await app.stop(); app.home.cleanup(); });

  // Refused records are argument errors and leave no log line; with no case open both lines go.
  const missing = shotRecord(1, 'a.png');
  delete missing.focusNote;
  assert.deepEqual(await app.call('shot_upsert', { shot: missing }),
    { error: 'invalid args `shot` for command `shot_upsert`: missing field `focusNote`' });
  assert.deepEqual(tempLog(app.home, 'nubix-ipc.log'), []);
  assert.deepEqual(err(await app.call('shot_upsert', { shot: shotRecord(1, 'a.png') })),
    { code: 'DB.SAVE_FAILED', detail: noDb });
  assert.match(tempLog(app.home, 'nubix-ipc.log').join('\n'),
    /^\[\d+\] shot_upsert enter\n\[\d+\] shot_upsert exit after \d+ms ok=false$/);

  const { caseDir, videos } = await makeCase(app, [['v1', [fileRecord(0, 'clip.mp4')]]]);
  const fileId = videos.v1.files[0].id;
  const before = Date.now();
  const first = ok(await app.call('shot_upsert', { shot: shotRecord(fileId, `${caseDir}/Item1/shots/raw/clip@1.50.png`, {
    name: 'clip@1.50.png', thumbRelPath: `${caseDir}/`, featured: 1, focusPurpose: 'x', focusNote: 'y',
    layout: { z: 1, a: [1, 2] }, createdMs: 0, extraKey: 'ignored',
  }) }));
  assert.deepEqual(Object.keys(first), shotKeys);
  assert.equal(first.relPath, 'Item1/shots/raw/clip@1.50.png');
  assert.equal(first.thumbRelPath, null);  // the case folder itself normalises to nothing
  assert.deepEqual([first.featured, first.focusPurpose, first.focusNote], [0, '', '']);
  assert.deepEqual(first.layout, { z: 1, a: [1, 2] });
  assert.ok(first.createdMs >= before && first.updatedMs >= first.createdMs);
  assert.deepEqual([first.videoName, first.videoId, first.logicalTime], ['v1', 'v1', 1.5]);

  // Path forms that name the same file, and ones that do not lie below the case as written.
  const forms = [
    [`//?/${caseDir}/Item1/a.png`, 'Item1/a.png'],
    [`${caseDir.replaceAll('/', '\\')}\\Item1\\b.png`, 'Item1/b.png'],
    [`${caseDir}///Item1/c.png`, '//Item1/c.png'],
    [`${caseDir.toUpperCase()}/Item1/d.png`, `${caseDir.toUpperCase()}/Item1/d.png`],
    ['Item1\\shots\\e.png', 'Item1/shots/e.png'],
  ];
  for (const [sent, stored] of forms) {
    assert.equal(ok(await app.call('shot_upsert', { shot: shotRecord(fileId, sent) })).relPath, stored, sent);
  }

  // The same path again: the row keeps its id, creation time and marks; the rest is taken.
  const again = ok(await app.call('shot_upsert', { shot: shotRecord(fileId, 'Item1/shots/raw/clip@1.50.png', {
    name: 'renamed.png', createdMs: 5, timeSecs: 2, thumbRelPath: `${caseDir}/Item1/shots/.thumbs/clip@1.50.png`,
  }) }));
  assert.deepEqual([again.id, again.createdMs, again.name, again.timeSecs, again.thumbRelPath],
    [first.id, first.createdMs, 'renamed.png', 2, 'Item1/shots/.thumbs/clip@1.50.png']);
  assert.equal(again.layout, null);
  assert.ok(again.updatedMs >= first.updatedMs);
  // A sent creation time is kept for a new row.
  assert.equal(ok(await app.call('shot_upsert', { shot: shotRecord(fileId, 'Item1/f.png', { createdMs: 7 }) })).createdMs, 7);

  const refused = [
    [{ timeSecs: null }, 'NOT NULL constraint failed: shots.time_secs'],
    [{ fileId: 999 }, 'FOREIGN KEY constraint failed'],
  ];
  for (const [fields, detail] of refused) {
    assert.deepEqual(err(await app.call('shot_upsert', { shot: shotRecord(fileId, 'Item1/g.png', fields) })),
      { code: 'DB.SAVE_FAILED', detail });
  }
  const log = tempLog(app.home, 'nubix-ipc.log');
  assert.equal(log.length, 2 * (2 + forms.length + 2 + refused.length));
  assert.match(log.at(-1), /^\[\d+\] shot_upsert exit after \d+ms ok=false$/);
  assert.match(log.at(-5), /^\[\d+\] shot_upsert exit after \d+ms ok=true$/);
});

test('listing, search and count walk file, video and item', async (t) => {
  const app = await startHeadless();
  t.after(async () => { await app.stop(); app.home.cleanup(); });
  assert.deepEqual(err(await app.call('shots_count', { project_id: 'p1' })), { code: 'DB.READ_FAILED', detail: noDb });
  assert.deepEqual(err(await app.call('shots_list', { project_id: 'p1' })), { code: 'DB.SAVE_FAILED', detail: noDb });

  const { caseDir, videos } = await makeCase(app, [
    ['v1', [fileRecord(0, 'one.mp4', { duration: 10.5 }), fileRecord(1, 'two.mp4'), fileRecord(2, 'three.mp4')]],
    ['v2', [fileRecord(0, 'other.mp4')], { name: '' }],
    ['v3', [fileRecord(0, 'elsewhere.mp4')], { project: 'p2' }],
  ], { projects: [['p1', 'Item1'], ['p2', 'Item2']] });
  const [f1, f2, f3] = videos.v1.files.map((f) => f.id);
  const put = async (fileId, rel, fields) => ok(await app.call('shot_upsert', { shot: shotRecord(fileId, rel, fields) }));
  const s = {
    late2: await put(f2, 'Item1/b.png', { timeSecs: 90, name: 'abc' }),
    early1: await put(f1, 'Item1/a.png', { timeSecs: 10, name: '50% done' }),
    third: await put(f3, 'Item1/C.png', { timeSecs: 4, name: 'a_b' }),
    other: await put(videos.v2.files[0].id, 'Item1/d.png', { timeSecs: 1, name: 'axb É' }),
    p2: await put(videos.v3.files[0].id, 'Item2/a.png', { name: 'abc' }),
  };
  // Logical time adds the durations of the earlier files (a missing one counts 0); an empty
  // video name gives the file's name.
  assert.equal(s.third.logicalTime, 14.5);
  assert.equal(s.late2.logicalTime, 100.5);
  assert.deepEqual([s.other.videoName, s.other.videoId], ['other.mp4', 'v2']);

  const ids = (list) => list.map((x) => x.id);
  const list = ok(await app.call('shots_list', { project_id: 'p1' }));
  assert.deepEqual(list.map((x) => x.relPath), ['Item1/C.png', 'Item1/a.png', 'Item1/b.png', 'Item1/d.png']);
  assert.deepEqual(list.map((x) => x.logicalTime), [14.5, 10, 100.5, 1]);
  assert.deepEqual(ids(ok(await app.call('shots_list_video', { video_id: 'v1' }))), ids([s.early1, s.late2, s.third]));
  assert.equal(ok(await app.call('shots_count', { project_id: 'p1' })), 4);

  const search = async (query) => ids(ok(await app.call('shot_search', { project_id: 'p1', query })));
  const byUpdate = (...shots) => ids(shots.sort((a, b) => b.updatedMs - a.updatedMs || b.id - a.id));
  assert.deepEqual(await search(' \u3000 '), ids(list));
  assert.deepEqual(await search('  50%\u3000'), ids([s.early1]));
  assert.deepEqual(await search('a_b'), ids([s.third]));
  assert.deepEqual(await search('ABC'), ids([s.late2]));
  assert.deepEqual(await search('é'), []);
  assert.deepEqual((await search('b')).sort(), byUpdate(s.late2, s.third, s.other).sort());
  // Captions and notes match too, each shot once however many of its notes do.
  execFileSync(caseDbTool, ['exec', caseDir, `INSERT INTO shot_notes (shot_id, kind, purpose, body, created_ms, updated_ms)
    VALUES (${s.other.id}, 'caption', 'internal', '车牌 XYZ', 1, 1), (${s.other.id}, 'note', 'internal', 'xyz again', 1, 1),
           (${s.other.id}, 'note', 'court', 'and xYz', 1, 1), (${s.p2.id}, 'note', 'internal', 'xyz', 1, 1)`]);
  assert.deepEqual(await search('xyz'), ids([s.other]));

  // Every path of reading gives a shot the same video.
  for (const shot of [...list, ...ok(await app.call('shot_search', { project_id: 'p1', query: 'a' }))]) {
    assert.equal(shot.videoId, shot.id === s.other.id ? 'v2' : 'v1');
  }
  for (const [cmd, args, empty] of [['shots_list', { project_id: 'nope' }, []], ['shot_search', { project_id: 'nope', query: 'a' }, []],
    ['shots_count', { project_id: 'nope' }, 0], ['shots_list_video', { video_id: 'nope' }, []]]) {
    assert.deepEqual(ok(await app.call(cmd, args)), empty, cmd);
  }
});

test('shot metadata, its event stream, preview sizes and source facts read the files as they are', async (t) => {
  const app = await startHeadless();
  t.after(async () => { await app.stop(); app.home.cleanup(); });
  const events = await listen(app.ready.events);
  t.after(() => events.close());

  assert.deepEqual(err(await app.call('shots_meta_stream', { project_id: 'p1' })), { code: 'DB.READ_FAILED', detail: noDir });
  const { caseDir, videos } = await makeCase(app, [
    ['v1', [fileRecord(0, 'clip.mp4', { inCase: 'clip(1).mp4', duration: 3 })]],
    ['v2', [fileRecord(0, 'outside.mp4', { origin: '/media/outside.mp4' })]],
  ]);
  const fileId = videos.v1.files[0].id;
  const raw = `${caseDir}/Item1/shots/raw`;
  const put = async (rel, fields = {}) => ok(await app.call('shot_upsert', { shot: shotRecord(fileId, rel, fields) }));
  writeFile(`${raw}/a.png`, png(40, 30));
  writeFile(`${raw}/b.jpg`, png(12, 34));  // PNG bytes under a JPEG name
  writeFile(`${raw}/c.png`, 'not an image');
  writeFile(`${raw}/d-named.png`, png(5, 6));
  writeFile(`${caseDir}/Item1/shots/.thumbs/a.png`, png(20, 15));
  const a = await put('Item1/shots/raw/a.png', { thumbRelPath: 'Item1/shots/.thumbs/a.png' });
  const b = await put('Item1/shots/raw/b.jpg');
  const c = await put('Item1/shots/raw/c.png');
  const d = await put('Item1/shots/raw/d.png', { name: 'd-named.png' });   // missing: the raw file named after the shot
  const e = await put('C:/old/e.png', { name: 'd-named.png' });             // a drive path is not tried
  const f = await put('Item1/shots/raw/gone.png', { thumbRelPath: 'Item1/shots/.thumbs/gone.png' });
  writeFile(`${raw}/h.png`, png(7, 8));
  const h = await put('Item1/shots/raw/h.png', { thumbRelPath: 'Item1/shots/.thumbs/missing.png' });

  const meta = ok(await app.call('shots_meta', { project_id: 'p1' }));
  assert.deepEqual(Object.keys(meta[0]), ['id', 'fileId', 'name', 'timeSecs', 'createdMs', 'fileExists', 'width', 'height', 'size']);
  const facts = Object.fromEntries(meta.map((m) => [m.id, [m.fileExists, m.width, m.height, m.size]]));
  assert.deepEqual(facts, {
    [a.id]: [true, 40, 30, png(40, 30).length],
    [b.id]: [true, 12, 34, png(12, 34).length],
    [c.id]: [true, null, null, 12],
    [d.id]: [true, 5, 6, png(5, 6).length],
    [e.id]: [true, 5, 6, png(5, 6).length],
    [f.id]: [false, null, null, null],
    [h.id]: [true, 7, 8, png(7, 8).length],
  });
  assert.deepEqual(meta.map((m) => m.id), [e.id, a.id, b.id, c.id, d.id, f.id, h.id]);  // rel_path order

  // The thumbnail's size first, else the image's; each read as its extension names it.
  const dims = ok(await app.call('shots_preview_dims', { project_id: 'p1' }));
  assert.deepEqual(dims, [{ shotId: a.id, w: 20, h: 15 }, { shotId: h.id, w: 7, h: 8 }]);
  assert.deepEqual(Object.keys(dims[0]), ['shotId', 'w', 'h']);

  const source = ok(await app.call('shot_source_info', { shot_id: a.id }));
  assert.deepEqual(Object.entries(source), Object.entries({ shotId: a.id, videoName: 'v1', fileName: 'clip(1).mp4',
    timeSecs: 1.5, hash: '', duration: 3, width: null, height: null }));
  const g = ok(await app.call('shot_upsert', { shot: shotRecord(videos.v2.files[0].id, 'Item1/g.png') }));
  assert.equal(ok(await app.call('shot_source_info', { shot_id: g.id })).fileName, '/media/outside.mp4');
  assert.equal(ok(await app.call('shot_source_info', { shot_id: 9999 })), null);

  // 120 rows stream as 50, 50 and 20, then the count; an unknown item streams nothing.
  for (let i = 0; i < 112; i++) await put(`Item1/many/${String(i).padStart(3, '0')}.png`);
  const seen = events.events.length;
  const done = events.next('shots-meta-done');
  assert.equal(ok(await app.call('shots_meta_stream', { project_id: 'p1' })), null);
  await done;
  const streamed = events.events.slice(seen);
  assert.deepEqual(streamed.map((ev) => [ev.name, Array.isArray(ev.data) ? ev.data.length : ev.data]),
    [['shots-meta-data', 50], ['shots-meta-data', 50], ['shots-meta-data', 20], ['shots-meta-done', 120]]);
  assert.deepEqual(streamed.slice(0, 3).flatMap((ev) => ev.data),
    ok(await app.call('shots_meta', { project_id: 'p1' })));
  assert.match(app.stderr, /\[shots_meta_stream\] n=120 compute=\S+ emit=\S+ total=\S+\n/);

  assert.deepEqual(err(await app.call('shots_meta', { project_id: 'nope' })),
    { code: 'DB.SAVE_FAILED', detail: 'Query returned no rows' });
  assert.deepEqual(err(await app.call('shots_meta_stream', { project_id: 'nope' })),
    { code: 'DB.READ_FAILED', detail: 'Query returned no rows' });
  ok(await app.call('case_save_project', { project: projectRecord('empty', caseDir, 'Empty') }));
  const none = events.next('shots-meta-done');
  assert.equal(ok(await app.call('shots_meta_stream', { project_id: 'empty' })), null);
  assert.deepEqual((await none).data, 0);
  assert.equal(events.events.slice(seen + 4).filter((ev) => ev.name === 'shots-meta-data').length, 0);
});

test('field setters overwrite one group, stamp the row and answer it', async (t) => {
  const app = await startHeadless();
  t.after(async () => { await app.stop(); app.home.cleanup(); });
  assert.deepEqual(err(await app.call('shot_set_thumb', { rel_path: 'x' })), { code: 'DB.SAVE_FAILED', detail: noDb });
  const { videos } = await makeCase(app, [['v1', [fileRecord(0, 'clip.mp4')]]]);
  const shot = ok(await app.call('shot_upsert', { shot: shotRecord(videos.v1.files[0].id, 'Item1/a.png') }));

  const thumb = ok(await app.call('shot_set_thumb', { rel_path: 'Item1/a.png', thumb_rel_path: 't/a.png' }));
  const twice = ok(await app.call('shot_set_thumb', { rel_path: 'Item1/a.png', thumb_rel_path: 't/a.png' }));
  assert.deepEqual({ ...twice, updatedMs: 0 }, { ...thumb, updatedMs: 0 });
  assert.ok(twice.updatedMs >= thumb.updatedMs && thumb.updatedMs >= shot.updatedMs);
  assert.equal(ok(await app.call('shot_set_thumb', { rel_path: 'Item1/a.png', thumb_rel_path: null })).thumbRelPath, null);

  const wm = ok(await app.call('shot_set_watermarks', { rel_path: 'Item1/a.png', wm_fixed: { b: 1, a: 'x' } }));
  assert.deepEqual([wm.wmFixed, wm.wmApplied], [{ b: 1, a: 'x' }, null]);
  assert.equal(ok(await app.call('shot_set_watermarks', { rel_path: 'Item1/a.png', wm_applied: 'text' })).wmApplied, 'text');

  const voice = ok(await app.call('shot_set_voice', { rel_path: 'Item1/a.png', voice_rel_path: 'v.webm', voice_ms: 1500 }));
  assert.deepEqual([voice.voiceRelPath, voice.voiceMs], ['v.webm', 1500]);
  assert.equal(ok(await app.call('shot_set_voice', { rel_path: 'Item1/a.png', voice_rel_path: 'v.webm' })).voiceMs, null);
  assert.match(await app.call('shot_set_voice', { rel_path: 'Item1/a.png', voice_ms: 1.5 }).then((r) => r.error),
    /^invalid args `voice_ms` for command `shot_set_voice`/);

  for (const cmd of ['shot_set_thumb', 'shot_set_voice', 'shot_set_watermarks']) {
    for (const relPath of ['/abs/Item1/a.png', 'Item1\\a.png']) {
      assert.deepEqual(err(await app.call(cmd, { rel_path: relPath })),
        { code: 'DB.SAVE_FAILED', detail: `截图点位 ${relPath} 不存在: Query returned no rows` }, cmd);
    }
  }
});
