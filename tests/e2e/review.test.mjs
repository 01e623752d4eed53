// A reviewer's work on shots through `quillmark --headless`: tags on shots with their primary
// tag, captions and notes, annotation documents and the key-image marks.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startHeadless, waitFor } from './harness.mjs';
import { err, fileRecord, makeCase, noDb, ok, shotRecord } from './shot_case.mjs';

const linkKeys = ['shotId', 'tagIds', 'primaryTagId'];
const noteKeys = ['id', 'shotId', 'kind', 'purpose', 'body', 'author', 'createdMs', 'updatedMs'];
const tagKeys = ['id', 'name', 'nameLong', 'color', 'shortcut', 'sortOrder', 'createdMs', 'updatedMs'];

/** A headless program with a case of two evidence items: shots[0..count) in p1, one shot in p2. */
async function reviewCase(t, count = 4) {
  const app = await startHeadless();
  t.after(() => app.close());
  const { videos } = await makeCase(app, [['v1', [fileRecord(0, 'a.mp4')]], ['v2', [fileRecord(0, 'b.mp4')], { project: 'p2' }]],
    { projects: [['p1', 'Item1'], ['p2', 'Item2']] });
  const shots = [];
  for (let i = 0; i < count; i++) {
    shots.push(ok(await app.call('shot_upsert', { shot: shotRecord(videos.v1.files[0].id, `Item1/s${i}.png`, { timeSecs: count - i }) })).id);
  }
  const other = ok(await app.call('shot_upsert', { shot: shotRecord(videos.v2.files[0].id, 'Item2/o.png') })).id;
  const tag = async (name) => ok(await app.call('tag_create', { name })).id;
  return { app, shots, other, tag };
}

/** Every tagged shot of the case carries exactly one primary tag, one of its own. */
async function assertPrimaryInvariant(app) {
  for (const l of ok(await app.call('shot_tags_map', { project_ids: [] })).links) {
    assert.ok(l.tagIds.length > 0 && l.tagIds.includes(l.primaryTagId), JSON.stringify(l));
  }
}

test('missing arguments are refused with the argument error before any job runs', async (t) => {
  const app = await startHeadless();
  t.after(() => app.close());
  const cases = [
    ['shot_tags_set', { shot_id: 1 }, 'tag_ids'],
    ['shot_tags_apply', { shot_ids: [], add_tag_ids: [] }, 'remove_tag_ids'],
    ['shot_tags_primary', { shot_id: 1 }, 'tag_id'],
    ['shot_tags_clear', {}, 'shot_ids'],
    ['shot_tags_map', {}, 'project_ids'],
    ['shot_caption_set', { shot_id: 1 }, 'body'],
    ['shot_caption_get', {}, 'shot_id'],
    ['shot_notes_list', {}, 'shot_id'],
    ['shot_note_delete', {}, 'note_id'],
    ['shot_notes_all', {}, 'project_id'],
    ['shot_annotation_get', {}, 'shot_id'],
    ['shot_annotation_save', { shot_id: 1 }, 'items'],
    ['shot_annotations_all', {}, 'project_id'],
    ['shot_annotated_ids', {}, 'project_id'],
    ['shot_set_focus', { shot_id: 1, purpose: '' }, 'note'],
    ['shot_set_featured', { shot_id: 1 }, 'featured'],
    ['open_viewer_window', { project_id: 'p1' }, 'shot_id'],
  ];
  for (const [cmd, args, key] of cases) {
    assert.deepEqual(await app.call(cmd, args),
      { error: `invalid args \`${key}\` for command \`${cmd}\`: command ${cmd} missing required key ${key}` }, cmd);
  }
  assert.deepEqual(await app.call('shot_note_upsert', { note: { body: 'x' } }),
    { error: 'invalid args `note` for command `shot_note_upsert`: missing field `shotId`' });
  assert.deepEqual(await app.call('shot_note_upsert', { note: { shotId: 1 } }),
    { error: 'invalid args `note` for command `shot_note_upsert`: missing field `body`' });
  // With no case open each command reports its own code.
  const closed = [
    ['shot_tags_map', { project_ids: [] }, 'DB.READ_FAILED'],
    ['shot_tags_clear', { shot_ids: [] }, 'DB.SAVE_FAILED'],
    ['shot_caption_get', { shot_id: 1 }, 'DB.READ_FAILED'],
    ['shot_note_delete', { note_id: 1 }, 'DB.SAVE_FAILED'],
    ['shot_annotation_save', { shot_id: 1, items: [] }, 'DB.SAVE_FAILED'],
    ['shot_set_featured', { shot_id: 1, featured: true }, 'DB.WRITE_FAILED'],
  ];
  for (const [cmd, args, code] of closed) assert.deepEqual(err(await app.call(cmd, args)), { code, detail: noDb }, cmd);
});

test('tags on shots: sets, bulk changes, primary tags and their errors', async (t) => {
  const { app, shots: [s1, s2, s3, s4], other, tag } = await reviewCase(t);
  const [a, b, c] = [await tag('a'), await tag('b'), await tag('c')];
  const links = async (shot) => (ok(await app.call('shot_tags_map', { project_ids: [] })).links
    .find((l) => l.shotId === shot) ?? { shotId: shot, tagIds: [], primaryTagId: null });

  // shot_tags_set: the list becomes the shot's tags; kept tags keep their place and time.
  const first = ok(await app.call('shot_tags_set', { shot_id: s1, tag_ids: [a, b], primary_tag_id: b }));
  assert.deepEqual(Object.keys(first), linkKeys);
  assert.deepEqual(first, { shotId: s1, tagIds: [a, b], primaryTagId: b });
  assert.deepEqual(ok(await app.call('shot_tags_set', { shot_id: s1, tag_ids: [c, b] })),
    { shotId: s1, tagIds: [b, c], primaryTagId: b });  // b was there first and stays primary
  assert.deepEqual(ok(await app.call('shot_tags_set', { shot_id: s1, tag_ids: [c] })),
    { shotId: s1, tagIds: [c], primaryTagId: c });  // the primary tag went: the earliest left is pinned
  assert.deepEqual(ok(await app.call('shot_tags_set', { shot_id: s1, tag_ids: [] })),
    { shotId: s1, tagIds: [], primaryTagId: null });

  const setErrors = [
    [{ shot_id: 999, tag_ids: [a] }, 'SHOT.NOT_FOUND', '截图不存在：999'],
    [{ shot_id: s1, tag_ids: [a, 888] }, 'TAG.NOT_FOUND', '标签不存在：888'],
    [{ shot_id: s1, tag_ids: [], primary_tag_id: a }, 'TAG.PRIMARY_INVALID', `主分类 ${a} 不在该截图的标签集合内`],
  ];
  ok(await app.call('shot_tags_set', { shot_id: s1, tag_ids: [a] }));
  for (const [args, code, detail] of setErrors) {
    assert.deepEqual(err(await app.call('shot_tags_set', args)), { code, detail }, JSON.stringify(args));
  }
  const twice = err(await app.call('shot_tags_set', { shot_id: s1, tag_ids: [b, b] }));
  assert.equal(twice.code, 'DB.SAVE_FAILED');
  assert.match(twice.detail, /UNIQUE/);
  assert.deepEqual(await links(s1), { shotId: s1, tagIds: [a], primaryTagId: a });

  // shot_tags_apply: counts, repins, and a missing tag or shot changes nothing.
  const apply = (shot_ids, add_tag_ids, remove_tag_ids = []) => app.call('shot_tags_apply', { shot_ids, add_tag_ids, remove_tag_ids });
  const applied = ok(await apply([s1, s2], [a]));
  assert.deepEqual(Object.keys(applied), ['added', 'removed', 'skipped', 'repinned']);
  assert.deepEqual(applied, { added: 1, removed: 0, skipped: 1, repinned: 1 });
  // Two tags added at once share their time: the one earlier in the dictionary is primary.
  ok(await app.call('tag_reorder', { ids: [c, b, a] }));
  assert.deepEqual(ok(await apply([s3], [a, c])), { added: 2, removed: 0, skipped: 0, repinned: 1 });
  assert.equal((await links(s3)).primaryTagId, c);
  // Removing the primary tag pins the earliest one left; an unknown tag to remove is skipped.
  ok(await app.call('shot_tags_set', { shot_id: s2, tag_ids: [a, b], primary_tag_id: b }));
  assert.deepEqual(ok(await apply([s2], [], [b, 777])), { added: 0, removed: 1, skipped: 1, repinned: 1 });
  assert.deepEqual(await links(s2), { shotId: s2, tagIds: [a], primaryTagId: a });
  // Added and removed in one call: the tag ends removed and counts in both.
  assert.deepEqual(ok(await apply([s4], [b], [b])), { added: 1, removed: 1, skipped: 0, repinned: 0 });
  assert.deepEqual(ok(await apply([], [])), { added: 0, removed: 0, skipped: 0, repinned: 0 });
  const applyErrors = [
    [[], [555], 'TAG.NOT_FOUND', '标签不存在：555'],
    [[999], [555], 'TAG.NOT_FOUND', '标签不存在：555'],
    [[s4, 999], [a], 'SHOT.NOT_FOUND', '截图不存在：999'],
  ];
  for (const [shotIds, add, code, detail] of applyErrors) {
    assert.deepEqual(err(await apply(shotIds, add)), { code, detail });
  }
  assert.deepEqual(await links(s4), { shotId: s4, tagIds: [], primaryTagId: null });
  // New tags of one call share their time: they follow their ids, and the dictionary's first is primary.
  assert.deepEqual(ok(await app.call('shot_tags_set', { shot_id: s4, tag_ids: [b, a] })), { shotId: s4, tagIds: [a, b], primaryTagId: b });
  await assertPrimaryInvariant(app);

  // shot_tags_primary.
  assert.deepEqual(ok(await app.call('shot_tags_primary', { shot_id: s4, tag_id: a })), { shotId: s4, tagIds: [a, b], primaryTagId: a });
  assert.deepEqual(ok(await app.call('shot_tags_primary', { shot_id: s4, tag_id: b })), { shotId: s4, tagIds: [a, b], primaryTagId: b });
  const primaryErrors = [
    [{ shot_id: s4, tag_id: c }, 'TAG.PRIMARY_INVALID', '该标签还没打在这张截图上，先打标再设主分类'],
    [{ shot_id: 999, tag_id: a }, 'SHOT.NOT_FOUND', '截图不存在：999'],
    [{ shot_id: s4, tag_id: 999 }, 'TAG.NOT_FOUND', '标签不存在：999'],
  ];
  for (const [args, code, detail] of primaryErrors) assert.deepEqual(err(await app.call('shot_tags_primary', args)), { code, detail });
  assert.equal((await links(s4)).primaryTagId, b);

  // shot_tags_map: per evidence item, by shot, tags in link order; untagged shots left out.
  ok(await app.call('shot_tags_set', { shot_id: other, tag_ids: [c] }));
  assert.deepEqual(ok(await app.call('shot_tags_map', { project_ids: ['p1'] })).links.map((l) => l.shotId), [s1, s2, s3, s4]);
  assert.deepEqual(ok(await app.call('shot_tags_map', { project_ids: ['p2'] })), { links: [{ shotId: other, tagIds: [c], primaryTagId: c }] });
  assert.deepEqual(ok(await app.call('shot_tags_map', { project_ids: ['nothing'] })), { links: [] });

  // Deleting a tag keeps the invariant; shot_tags_clear is all or nothing.
  ok(await app.call('tag_delete', { id: b }));
  await assertPrimaryInvariant(app);
  assert.deepEqual(err(await app.call('shot_tags_clear', { shot_ids: [s3, 999] })), { code: 'SHOT.NOT_FOUND', detail: '截图不存在：999' });
  assert.deepEqual((await links(s3)).tagIds, [a, c]);
  assert.deepEqual(ok(await app.call('shot_tags_clear', { shot_ids: [s3, s4] })), { cleared: 3, repinned: 0 });
  assert.deepEqual(ok(await app.call('shot_tags_clear', { shot_ids: [s3] })), { cleared: 0, repinned: 0 });
  await assertPrimaryInvariant(app);

  // The dictionary's records keep their key order too.
  assert.deepEqual(Object.keys(ok(await app.call('tag_create', { name: 'd' }))), tagKeys);
  assert.deepEqual(Object.keys(ok(await app.call('tag_list'))[0]), [...tagKeys, 'shotCount']);
  assert.deepEqual(Object.keys(ok(await app.call('tag_delete', { id: a }))), ['unlinked', 'repinned']);
});

test('a tag kept by shot_tags_set keeps its creation time; new tags follow in id order', async (t) => {
  const { app, shots: [s1], tag } = await reviewCase(t, 1);
  const [x, y, z] = [await tag('x'), await tag('y'), await tag('z')];
  ok(await app.call('shot_tags_set', { shot_id: s1, tag_ids: [z] }));
  const t0 = Date.now();
  await waitFor(() => Date.now() > t0 + 1, { what: 'the clock to move on' });
  // Later tags, sent before the kept one and in falling id order, still come after it.
  const set = ok(await app.call('shot_tags_set', { shot_id: s1, tag_ids: [y, x, z] }));
  assert.deepEqual(set, { shotId: s1, tagIds: [z, x, y], primaryTagId: z });
});

test('captions and notes: one caption, one note per purpose, and their errors', async (t) => {
  const { app, shots: [s1, s2] } = await reviewCase(t, 2);

  // Captions: trimmed, kept identity, removed by a blank body, never touched by note commands.
  assert.equal(ok(await app.call('shot_caption_get', { shot_id: s1 })), null);
  const cap = ok(await app.call('shot_caption_set', { shot_id: s1, body: '  现场 \n' }));
  assert.deepEqual(Object.keys(cap), noteKeys);
  assert.deepEqual([cap.kind, cap.purpose, cap.body, cap.author], ['caption', 'evidence', '现场', '']);
  const cap2 = ok(await app.call('shot_caption_set', { shot_id: s1, body: 'second' }));
  assert.deepEqual([cap2.id, cap2.createdMs, cap2.body], [cap.id, cap.createdMs, 'second']);
  assert.ok(cap2.updatedMs >= cap.updatedMs);
  assert.deepEqual(ok(await app.call('shot_caption_get', { shot_id: s1 })), cap2);
  assert.deepEqual(err(await app.call('shot_note_upsert', { note: { id: cap.id, shotId: s1, body: 'x' } })),
    { code: 'NOTE.NOT_FOUND', detail: `备注不存在：${cap.id}` });
  assert.deepEqual(err(await app.call('shot_note_delete', { note_id: cap.id })),
    { code: 'NOTE.NOT_FOUND', detail: `备注不存在：${cap.id}` });
  assert.deepEqual(ok(await app.call('shot_caption_get', { shot_id: s1 })), cap2);
  assert.equal(ok(await app.call('shot_caption_set', { shot_id: s1, body: ' \u3000\n ' })), null);
  assert.equal(ok(await app.call('shot_caption_set', { shot_id: s1, body: '' })), null);
  assert.equal(ok(await app.call('shot_caption_get', { shot_id: s1 })), null);
  assert.deepEqual(err(await app.call('shot_caption_set', { shot_id: 999, body: '' })),
    { code: 'SHOT.NOT_FOUND', detail: '截图不存在：999' });

  // Notes: one per purpose, internal by default, author kept as sent.
  const upsert = (note) => app.call('shot_note_upsert', { note });
  const internal = ok(await upsert({ shotId: s1, body: ' memo ', author: ' Li ' }));
  assert.deepEqual(Object.keys(internal), noteKeys);
  assert.deepEqual([internal.kind, internal.purpose, internal.body, internal.author], ['note', 'internal', 'memo', ' Li ']);
  const again = ok(await upsert({ shotId: s1, body: 'memo 2', purpose: 'internal', author: 'Wang' }));
  assert.deepEqual([again.id, again.createdMs, again.body, again.author], [internal.id, internal.createdMs, 'memo 2', 'Wang']);
  const cross = ok(await upsert({ shotId: s1, body: 'objection', purpose: 'cross' }));
  const evidence = ok(await upsert({ shotId: s1, body: 'shows the car', purpose: 'evidence' }));
  // Moving a note by id: without a purpose it becomes internal, which another note holds.
  const moved = err(await upsert({ id: cross.id, shotId: s1, body: 'objection' }));
  assert.equal(moved.code, 'DB.SAVE_FAILED');
  assert.match(moved.detail, /UNIQUE/);
  const demo = ok(await upsert({ id: cross.id, shotId: 0, body: 'narration', purpose: 'demo' }));
  assert.deepEqual([demo.id, demo.shotId, demo.purpose, demo.body], [cross.id, s1, 'demo', 'narration']);
  assert.deepEqual(ok(await app.call('shot_notes_list', { shot_id: s1 })).map((n) => [n.id, n.purpose, n.body]),
    [[internal.id, 'internal', 'memo 2'], [cross.id, 'demo', 'narration'], [evidence.id, 'evidence', 'shows the car']]);

  const noteErrors = [
    [{ shotId: 999, body: '  ' }, 'NOTE.NOT_FOUND', '备注内容不能为空'],
    [{ shotId: 999, body: 'x' }, 'SHOT.NOT_FOUND', '截图不存在：999'],
    [{ shotId: s1, body: 'x', purpose: 'Evidence' }, 'NOTE.BAD_PURPOSE', '未知的备注去处：Evidence（只允许 evidence/cross/demo/internal）'],
    [{ shotId: s1, body: 'x', purpose: '' }, 'NOTE.BAD_PURPOSE', '未知的备注去处：（只允许 evidence/cross/demo/internal）'],
    [{ id: 4242, shotId: s1, body: 'x' }, 'NOTE.NOT_FOUND', '备注不存在：4242'],
    [{ id: internal.id, shotId: s1, body: 'x', purpose: 'nope' }, 'NOTE.BAD_PURPOSE', '未知的备注去处：nope（只允许 evidence/cross/demo/internal）'],
  ];
  for (const [note, code, detail] of noteErrors) assert.deepEqual(err(await upsert(note)), { code, detail }, JSON.stringify(note));

  // The notes index: captions and notes of the item's shots, by the shot's time.
  ok(await app.call('shot_caption_set', { shot_id: s2, body: 'cap 2' }));
  ok(await app.call('shot_caption_set', { shot_id: s1, body: 'cap 1' }));
  const index = ok(await app.call('shot_notes_all', { project_id: 'p1' }));
  assert.deepEqual(Object.keys(index[0]), ['shotId', 'kind', 'purpose', 'body']);
  assert.deepEqual(index.map((r) => [r.shotId, r.kind, r.body]), [
    [s2, 'caption', 'cap 2'],  // s2 lies earlier in the video
    [s1, 'note', 'memo 2'], [s1, 'note', 'narration'], [s1, 'note', 'shows the car'], [s1, 'caption', 'cap 1'],
  ]);
  assert.deepEqual(ok(await app.call('shot_notes_all', { project_id: 'p2' })), []);

  assert.equal(ok(await app.call('shot_note_delete', { note_id: internal.id })), null);
  assert.deepEqual(err(await app.call('shot_note_delete', { note_id: internal.id })),
    { code: 'NOTE.NOT_FOUND', detail: `备注不存在：${internal.id}` });
  assert.deepEqual(ok(await app.call('shot_notes_list', { shot_id: 999 })), []);
});

test('annotation documents: normalised on save, bounded in size, read back', async (t) => {
  const { app, shots: [s1, s2], other } = await reviewCase(t, 2);
  const save = (items, shot = s1) => app.call('shot_annotation_save', { shot_id: shot, items });

  const never = ok(await app.call('shot_annotation_get', { shot_id: s1 }));
  assert.deepEqual(never, { shotId: s1, v: 1, items: [], updatedMs: 0 });
  assert.deepEqual(Object.keys(never), ['shotId', 'v', 'items', 'updatedMs']);
  assert.deepEqual(ok(await app.call('shot_annotation_get', { shot_id: 999 })), { shotId: 999, v: 1, items: [], updatedMs: 0 });

  const cases = [
    ['not an array', { kind: 'rect' }, []],
    ['null', null, []],
    ['numbers and texts dropped, order kept', [1, { kind: 'a' }, 'x', { kind: 'b' }], [{ kind: 'a' }, { kind: 'b' }]],
    ['boxes bounded, other members as sent',
      [{ kind: 'rect', x: -0.2, y: 1.7, w: 0.5, h: '3', size: 12, color: '#f00' }],
      [{ color: '#f00', h: '3', kind: 'rect', size: 12, w: 0.5, x: 0, y: 1 }]],
    ['line ends kept as sent',
      [{ kind: 'arrow', x1: -0.1, y1: 0.2, x2: 1.3, y2: -0.4 }],
      [{ kind: 'arrow', x1: -0.1, x2: 1.3, y1: 0.2, y2: -0.4 }]],
    ['pen points as objects',
      [{ kind: 'pen', points: [[0.1, 0.2], { x: 0.3, y: 0.4, z: 9 }, [0.5], { x: 0.6 }, ['a', 0.5], [2, -1]] }],
      [{ kind: 'pen', points: [{ x: 0.1, y: 0.2 }, { x: 0.3, y: 0.4 }, { x: 0, y: 0.5 }, { x: 1, y: 0 }] }]],
    ['strokes without a usable point dropped, empty and non-array kept',
      [{ kind: 'pen', points: ['t', [0.5]] }, { kind: 'pen', points: [] }, { kind: 'pen', points: 'no' }],
      [{ kind: 'pen', points: [] }, { kind: 'pen', points: 'no' }]],
    ['sizes bounded', [{ fontSize: 14, lineWidth: 0.5, opacity: 2 }], [{ fontSize: 1, lineWidth: 0.5, opacity: 1 }]],
  ];
  for (const [label, items, stored] of cases) {
    const answer = ok(await save(items));
    assert.deepEqual(answer.items, stored, label);
    assert.deepEqual([answer.shotId, answer.v], [s1, 1], label);
    assert.deepEqual(ok(await app.call('shot_annotation_get', { shot_id: s1 })), answer, label);
  }

  // A second save keeps the first save's time; exact size boundary; the old document stays.
  const kept = ok(await save([{ kind: 'text', text: 'keep' }]));
  // The stored text is {"items":[{"text":"..."}],"v":1}.
  const overhead = JSON.stringify({ items: [{ text: '' }], v: 1 }).length;
  const sized = (bytes) => [{ text: 'x'.repeat(bytes - overhead) }];
  const atLimit = ok(await save(sized(262144)));
  assert.equal(atLimit.items[0].text.length, 262144 - overhead);
  assert.deepEqual(err(await save(sized(262145))), { code: 'ANNOTATION.TOO_LARGE', detail: '标注数据 256 KB，超过 256 KB 上限' });
  assert.deepEqual(ok(await app.call('shot_annotation_get', { shot_id: s1 })), atLimit);
  assert.ok(atLimit.updatedMs >= kept.updatedMs);
  assert.deepEqual(err(await save([], 999)), { code: 'SHOT.NOT_FOUND', detail: '截图不存在：999' });

  // The item's lists: an empty document still counts; other items' shots do not.
  ok(await save([], s2));
  ok(await save([{ kind: 'rect' }], other));
  assert.deepEqual(ok(await app.call('shot_annotated_ids', { project_id: 'p1' })).sort(), [s1, s2].sort());
  const all = ok(await app.call('shot_annotations_all', { project_id: 'p1' })).sort((a, b) => a.shotId - b.shotId);
  assert.deepEqual(all.map((r) => Object.keys(r)), [['shotId', 'items'], ['shotId', 'items']]);
  assert.deepEqual(all.find((r) => r.shotId === s2).items, []);
  assert.deepEqual(ok(await app.call('shot_annotated_ids', { project_id: 'p9' })), []);
});

test('key-image marks: texts stored as sent, kept when unmarked, missing shots refused', async (t) => {
  const { app, shots: [s1] } = await reviewCase(t, 1);
  const shot = async () => ok(await app.call('shots_list', { project_id: 'p1' }))[0];
  const before = await shot();
  assert.equal(ok(await app.call('shot_set_focus', { shot_id: s1, purpose: '  proves the time ', note: 'n' })), null);
  assert.equal(ok(await app.call('shot_set_featured', { shot_id: s1, featured: true })), null);
  let now = await shot();
  assert.deepEqual([now.featured, now.focusPurpose, now.focusNote], [1, '  proves the time ', 'n']);
  assert.ok(now.updatedMs >= before.updatedMs);
  ok(await app.call('shot_set_featured', { shot_id: s1, featured: false }));
  ok(await app.call('shot_set_featured', { shot_id: s1, featured: false }));
  now = await shot();
  assert.deepEqual([now.featured, now.focusPurpose, now.focusNote], [0, '  proves the time ', 'n']);
  ok(await app.call('shot_set_focus', { shot_id: s1, purpose: '', note: '' }));
  now = await shot();
  assert.deepEqual([now.focusPurpose, now.focusNote], ['', '']);
  for (const [cmd, args] of [['shot_set_focus', { shot_id: 999, purpose: 'p', note: 'n' }], ['shot_set_featured', { shot_id: 999, featured: true }]]) {
    assert.deepEqual(err(await app.call(cmd, args)), { code: 'DB.WRITE_FAILED', detail: 'SHOT.NOT_FOUND' }, cmd);
  }
});

test('without windows the viewer command only remembers its target', async (t) => {
  const app = await startHeadless();
  t.after(() => app.close());
  assert.equal(ok(await app.call('viewer_target')), null);
  assert.equal(ok(await app.call('open_viewer_window', { project_id: 'p1', shot_id: 7 })), null);
  assert.deepEqual(ok(await app.call('viewer_target')), ['p1', 7]);
  assert.equal(ok(await app.call('open_viewer_window', { project_id: 'p2', shot_id: 9, title: null })), null);
  assert.deepEqual(ok(await app.call('viewer_target')), ['p2', 9]);
});
