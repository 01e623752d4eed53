import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../testing/fakeBridge';
import { waitUntil } from '../testing/waitUntil';
import { AppError } from './appError';
import { appApi, demoGuardedMethods, invokeApp, normalizeShellPath, withProgress, type AppApi } from './appApi';
import { setDemoMode } from './demoMode';

let fake: FakeBridge;
beforeEach(() => {
  localStorage.clear();
  fake = installFakeBridge();
});
afterEach(() => {
  vi.useRealTimers();
});

type Row = [keyof AppApi, unknown[], string, Record<string, unknown>];

// The wire contract: method, positional parameters, command and the JSON arguments it receives.
const wire: Row[] = [
  ['saveBytes', ['/a', 'QQ=='], 'save_bytes', { path: '/a', data_b64: 'QQ==' }],
  ['docxTempPath', [], 'docx_temp_path', {}],
  ['docxAppend', ['/t', 'QQ=='], 'docx_append', { docx_path: '/t', data_b64: 'QQ==' }],
  ['docxFinish', ['/t', '/o.docx'], 'docx_finish', { docx_path: '/t', out_path: '/o.docx' }],
  ['docxAbort', ['/t'], 'docx_abort', { docx_path: '/t' }],
  ['readImage', ['/i.png'], 'read_image', { path: '/i.png' }],
  ['copyFileToDir', ['/s', '/d'], 'copy_file_to_dir', { src: '/s', dir: '/d' }],
  ['saveScreenshot', ['/d', 'n.png', '/s'], 'save_screenshot', { dir: '/d', name: 'n.png', src_path: '/s' }],
  ['shotWriteTarget', ['/d', 'n.png'], 'shot_write_target', { dir: '/d', name: 'n.png' }],
  ['caseStats', ['/c'], 'case_stats', { case_dir: '/c' }],
  ['openUrl', ['https://x'], 'open_url', { url: 'https://x' }],
  ['createDir', ['/d'], 'create_dir', { path: '/d' }],
  ['checkDirWritable', ['/d'], 'check_dir_writable', { path: '/d' }],
  ['fileExists', ['/f'], 'file_exists', { path: '/f' }],
  ['isFile', ['/f'], 'is_file', { path: '/f' }],
  ['listScreenshotDirs', ['/r'], 'list_screenshot_dirs', { root: '/r' }],
  ['listImages', ['/d'], 'list_images', { dir: '/d' }],
  ['listGeneratedFiles', ['/d'], 'list_generated_files', { dir: '/d' }],
  ['fileTimes', [['/a']], 'file_times', { paths: ['/a'] }],
  ['compressImage', ['/i', 'webp', 80, 1600, '/o'], 'compress_image',
    { path: '/i', format: 'webp', quality: 80, max_width: 1600, out_dir: '/o' }],
  ['extractDocxImages', ['/x.docx'], 'extract_docx_images', { path: '/x.docx' }],
  ['extractDocxImagesNamed', ['/x.docx'], 'extract_docx_images_named', { path: '/x.docx' }],
  ['extractDocxImagesTo', ['/x.docx', '/o'], 'extract_docx_images_to', { path: '/x.docx', out_dir: '/o' }],
  ['compressDocx', ['/x', '/y', 'jpeg', 70, 50], 'compress_docx',
    { path: '/x', out_path: '/y', format: 'jpeg', quality: 70, resolution_pct: 50 }],
  ['inspectDocx', ['/x'], 'inspect_docx', { path: '/x' }],
  ['mergeDocx', [['/a', '/b'], '/o'], 'merge_docx',
    { paths: ['/a', '/b'], out_path: '/o', use_first_header: true, restart_page_num: false }],
  ['mergeDocx', [['/a'], '/o', false, true], 'merge_docx',
    { paths: ['/a'], out_path: '/o', use_first_header: false, restart_page_num: true }],
  ['rebuildDocx', ['/x', '/y', 3], 'rebuild_docx', { path: '/x', out_path: '/y', start_page: 3 }],
  ['trashFile', ['/f'], 'trash_file', { path: '/f' }],
  ['removeFile', ['/f'], 'remove_file', { path: '/f' }],
  ['tempFilePath', ['m.docx'], 'temp_file_path', { name: 'm.docx' }],
  ['moveFile', ['/a', '/b'], 'move_file', { src: '/a', dst: '/b' }],
  ['getDefaultOutputDir', [], 'default_output_dir', {}],
  ['rememberOutputDir', ['/o'], 'set_last_output_dir', { path: '/o' }],
  ['getRebuildHistory', [], 'get_rebuild_history', {}],
  ['saveRebuildHistory', [[1]], 'save_rebuild_history', { records: [1] }],
  ['getMergeHistory', [], 'get_merge_history', {}],
  ['saveMergeHistory', [[]], 'save_merge_history', { records: [] }],
  ['getCompressHistory', [], 'get_compress_history', {}],
  ['saveCompressHistory', [[]], 'save_compress_history', { records: [] }],
  ['getGenDocxHistory', [], 'get_gen_docx_history', {}],
  ['saveGenDocxHistory', [[]], 'save_gen_docx_history', { records: [] }],
  ['getExtractHistory', [], 'get_extract_history', {}],
  ['saveExtractHistory', [[]], 'save_extract_history', { records: [] }],
  ['removeTranscodeCaches', ['/t', '/v'], 'remove_transcode_caches', { cache_dir: '/t', video_path: '/v' }],
  ['findTranscodeCache', ['/t', '/v'], 'find_transcode_cache', { cache_dir: '/t', video_path: '/v' }],
  ['videoFrame', ['/v', 1.5, '/o.png', '/ff'], 'video_frame',
    { video_path: '/v', time_secs: 1.5, out_path: '/o.png', ffmpeg_path: '/ff' }],
  ['videoFrameB64', ['/v', 2], 'video_frame_b64', { video_path: '/v', time_secs: 2 }],
  ['videoFramePath', ['/v', 2, '/ff'], 'video_frame_path', { video_path: '/v', time_secs: 2, ffmpeg_path: '/ff' }],
  ['mediaServerBase', [], 'media_server_base', {}],
  ['probePlayback', ['/v', '/ff'], 'probe_playback', { video_path: '/v', ffmpeg_path: '/ff', webview_hevc: false }],
  ['prepareVideoPlayback', ['/v', '/ff'], 'prepare_video_playback',
    { video_path: '/v', ffmpeg_path: '/ff', resource: 'auto', cache_dir: null, webview_hevc: false }],
  ['prepareVideoPlayback', ['/v', '/ff', '/c', '', true], 'prepare_video_playback',
    { video_path: '/v', ffmpeg_path: '/ff', resource: 'auto', cache_dir: '/c', webview_hevc: true }],
  ['prepareVideoPlayback', ['/v', null, '/c', 'remux'], 'prepare_video_playback',
    { video_path: '/v', ffmpeg_path: null, resource: 'remux', cache_dir: '/c', webview_hevc: false }],
  ['transcodeDefaultPreset', [], 'transcode_default_preset', {}],
  ['cancelTranscode', [], 'cancel_transcode', {}],
  ['videoFileSetTranscoded', ['v1', 0, '/t.mp4', 9], 'video_file_set_transcoded',
    { video_id: 'v1', seq_index: 0, transcoded_path: '/t.mp4', transcoded_ms: 9 }],
  ['projectPatch', ['p1', { name: 'n' }], 'project_patch', { project_id: 'p1', patch: { name: 'n' } }],
  ['videoSetDone', ['v1', true], 'video_set_done', { video_id: 'v1', done: true }],
  ['videoSetPosition', ['v1', 12.5], 'video_set_position', { video_id: 'v1', position: 12.5 }],
  ['videoRename', ['v1', 'n'], 'video_rename', { video_id: 'v1', name: 'n' }],
  ['videoAdd', ['p1', { id: 'v' }], 'video_add', { project_id: 'p1', video: { id: 'v' } }],
  ['videoRemove', ['v1'], 'video_remove', { video_id: 'v1' }],
  ['videoFileIdByPath', ['/v'], 'video_file_id_by_path', { path: '/v' }],
  ['videoReorder', ['p1', ['a', 'b']], 'video_reorder', { project_id: 'p1', video_ids: ['a', 'b'] }],
  ['videoFileSet', ['v1', 2, { hash: 'h' }], 'video_file_set', { video_id: 'v1', seq_index: 2, patch: { hash: 'h' } }],
  ['probeFfmpeg', ['/ff'], 'probe_ffmpeg', { override_path: '/ff' }],
  ['videoMeta', ['/v', '/ff'], 'video_meta', { path: '/v', ffmpeg_path: '/ff' }],
  ['hashVideo', ['/v'], 'hash_video', { path: '/v' }],
  ['captureScreen', [], 'capture_screen', {}],
  ['captureRegion', [1, 2, 3, 4], 'capture_region', { x: 1, y: 2, width: 3, height: 4 }],
  ['analyzeDir', ['/d'], 'analyze_dir', { dir: '/d' }],
  ['cancelAnalyze', [], 'cancel_analyze', {}],
  ['compareImages', ['/a', '/b'], 'compare_images', { a: '/a', b: '/b' }],
  ['dedupCheckNew', ['/d', '/n'], 'dedup_check_new', { dir: '/d', new_path: '/n' }],
  ['caseOpen', ['/c'], 'case_open', { path: '/c' }],
  ['caseMetaGet', ['k'], 'case_meta_get', { key: 'k' }],
  ['caseMetaSet', ['k', 'v'], 'case_meta_set', { key: 'k', value: 'v' }],
  ['caseClose', [], 'case_close', {}],
  ['caseScan', ['/r'], 'case_scan', { root: '/r' }],
  ['caseCopySetting', ['/c'], 'case_copy_setting', { case_dir: '/c' }],
  ['caseFixVideoPaths', ['/c'], 'case_fix_video_paths', { case_dir: '/c', force: true }],
  ['caseFixVideoPaths', ['/c', false], 'case_fix_video_paths', { case_dir: '/c', force: false }],
  ['caseValidate', ['/c'], 'case_validate', { case_dir: '/c' }],
  ['copyDirRecursive', ['/a', '/b'], 'copy_dir_recursive', { src: '/a', dst: '/b' }],
  ['copyVideoIntoCase', ['/v', '/c'], 'copy_video_into_case', { src: '/v', case_dir: '/c' }],
  ['listCaseVideos', ['/c'], 'list_case_videos', { case_dir: '/c' }],
  ['removeDir', ['/d'], 'remove_dir', { path: '/d' }],
  ['archiveCaseWithVideos', ['/a', '/b', true], 'archive_case_with_videos',
    { src_case_dir: '/a', dest_case_dir: '/b', remove_source: true }],
  ['caseSaveInfo', [{ id: 'c' }], 'case_save_info', { info: { id: 'c' } }],
  ['caseSaveProject', [{ id: 'p' }], 'case_save_project', { project: { id: 'p' } }],
  ['videoRenameShots', ['v1', 'a', 'b'], 'video_rename_shots', { video_id: 'v1', old_base: 'a', new_base: 'b' }],
  ['shotRemoveImageSet', ['r'], 'shot_remove_image_set', { rel_path: 'r' }],
  ['videoTrustList', ['p1'], 'video_trust_list', { project_id: 'p1' }],
  ['videoTrustSet', [7, 'n', 'v'], 'video_trust_set', { file_id: 7, name: 'n', value: 'v' }],
  ['docDraftGet', ['p1'], 'doc_draft_get', { project_id: 'p1' }],
  ['docDraftSave', ['p1', { b: 1 }, 4], 'doc_draft_save', { project_id: 'p1', model: { b: 1 }, expected_revision: 4 }],
  ['docDraftSnapshot', ['p1', {}], 'doc_draft_snapshot', { project_id: 'p1', model: {} }],
  ['docDraftHistory', ['p1'], 'doc_draft_history', { project_id: 'p1' }],
  ['docDraftHistoryModel', [5], 'doc_draft_history_model', { id: 5 }],
  ['videoCategories', ['p1'], 'video_categories', { project_id: 'p1' }],
  ['videoCategoriesSet', ['v1', [1, 2]], 'video_categories_set', { video_id: 'v1', tag_ids: [1, 2] }],
  ['imageSetCreateShots', ['v1'], 'image_set_create_shots', { video_id: 'v1' }],
  ['shotRepairRelPaths', ['v1'], 'shot_repair_rel_paths', { video_id: 'v1' }],
  ['videoSetName', ['v1', 'n'], 'video_set_name', { video_id: 'v1', name: 'n' }],
  ['videoFileRelocate', ['v1', 0, '/n', 'h', 10, 1, 2], 'video_file_relocate',
    { video_id: 'v1', seq_index: 0, new_path: '/n', new_hash: 'h', new_size_bytes: 10, new_created_ms: 1, new_modified_ms: 2 }],
  ['caseDeleteProject', ['p1'], 'case_delete_project', { project_id: 'p1' }],
  ['caseSaveNote', [{ id: 0 }], 'case_save_note', { note: { id: 0 } }],
  ['caseDeleteNote', [3], 'case_delete_note', { note_id: 3 }],
  ['caseSaveWatermarks', ['c1', []], 'case_save_watermarks', { case_id: 'c1', items: [] }],
  ['projectSaveWatermarks', ['p1', []], 'project_save_watermarks', { project_id: 'p1', overrides: [] }],
  ['projectSaveWatermarkTemplates', ['p1', []], 'project_save_watermark_templates', { project_id: 'p1', templates: [] }],
  ['shotUpsert', [{ a: 1 }], 'shot_upsert', { shot: { a: 1 } }],
  ['shotRemove', ['r'], 'shot_remove', { rel_path: 'r' }],
  ['shotSetWatermarks', ['r', 1, 0], 'shot_set_watermarks', { rel_path: 'r', wm_fixed: 1, wm_applied: 0 }],
  ['shotCaptionGet', [1], 'shot_caption_get', { shot_id: 1 }],
  ['shotCaptionSet', [1, 'b'], 'shot_caption_set', { shot_id: 1, body: 'b' }],
  ['shotNotesList', [1], 'shot_notes_list', { shot_id: 1 }],
  ['shotNoteUpsert', [{ a: 1 }], 'shot_note_upsert', { note: { a: 1 } }],
  ['shotNoteDelete', [2], 'shot_note_delete', { note_id: 2 }],
  ['viewerTarget', [], 'viewer_target', {}],
  ['caseDirGet', [], 'case_dir_get', {}],
  ['openViewerWindow', ['p1', 3, 'T'], 'open_viewer_window', { project_id: 'p1', shot_id: 3, title: 'T' }],
  ['shotNotesAll', ['p1'], 'shot_notes_all', { project_id: 'p1' }],
  ['shotAnnotationsAll', ['p1'], 'shot_annotations_all', { project_id: 'p1' }],
  ['shotAnnotatedIds', ['p1'], 'shot_annotated_ids', { project_id: 'p1' }],
  ['shotSourceInfo', [1], 'shot_source_info', { shot_id: 1 }],
  ['shotAnnotationGet', [1], 'shot_annotation_get', { shot_id: 1 }],
  ['shotAnnotationSave', [1, []], 'shot_annotation_save', { shot_id: 1, items: [] }],
  ['tagList', [], 'tag_list', {}],
  ['tagCreate', ['a', 'A', '#fff', 'F1'], 'tag_create', { name: 'a', name_long: 'A', color: '#fff', shortcut: 'F1' }],
  ['tagUpdate', [4, { name: 'x', sort_order: 2 }], 'tag_update', { id: 4, name: 'x', sort_order: 2 }],
  ['tagDelete', [4], 'tag_delete', { id: 4 }],
  ['tagReorder', [[2, 1]], 'tag_reorder', { ids: [2, 1] }],
  ['shotTagsMap', [['p1']], 'shot_tags_map', { project_ids: ['p1'] }],
  ['shotTagsSet', [1, [2], 2], 'shot_tags_set', { shot_id: 1, tag_ids: [2], primary_tag_id: 2 }],
  ['shotTagsApply', [[1], [2], [3]], 'shot_tags_apply', { shot_ids: [1], add_tag_ids: [2], remove_tag_ids: [3] }],
  ['shotTagsPrimary', [1, 2], 'shot_tags_primary', { shot_id: 1, tag_id: 2 }],
  ['shotTagsClear', [[1]], 'shot_tags_clear', { shot_ids: [1] }],
  ['shotSetThumb', ['r', 't'], 'shot_set_thumb', { rel_path: 'r', thumb_rel_path: 't' }],
  ['shotSetFocus', [1, 'p', 'n'], 'shot_set_focus', { shot_id: 1, purpose: 'p', note: 'n' }],
  ['shotSetFeatured', [1, true], 'shot_set_featured', { shot_id: 1, featured: true }],
  ['shotSetVoice', ['r', 'v', 5], 'shot_set_voice', { rel_path: 'r', voice_rel_path: 'v', voice_ms: 5 }],
  ['shotsList', ['p1'], 'shots_list', { project_id: 'p1' }],
  ['shotsMeta', ['p1'], 'shots_meta', { project_id: 'p1' }],
  ['shotsCount', ['p1'], 'shots_count', { project_id: 'p1' }],
  ['shotsListVideo', ['v1'], 'shots_list_video', { video_id: 'v1' }],
  ['shotsBackfillThumbs', ['p1'], 'shots_backfill_thumbs', { project_id: 'p1' }],
  ['shotsPreviewDims', ['p1'], 'shots_preview_dims', { project_id: 'p1' }],
  ['shotsRemoveVideo', ['v1'], 'shots_remove_video', { video_id: 'v1' }],
  ['shotsReconcile', ['p1'], 'shots_reconcile', { project_id: 'p1' }],
  ['shotSearch', ['p1', 'q'], 'shot_search', { project_id: 'p1', query: 'q' }],
];

describe('appApi wire contract', () => {
  it.each(wire)('%s sends its parameters under the command argument names', async (method, params, cmd, args) => {
    fake.on(cmd, null);
    await (appApi[method] as (...a: unknown[]) => Promise<unknown>)(...params);
    expect(fake.calls).toEqual([{ cmd, args }]);
  });

  it('has a wire row for every method but the streamed one', () => {
    const covered = new Set(wire.map((r) => r[0]));
    const missing = Object.keys(appApi).filter((m) => !covered.has(m as keyof AppApi) && m !== 'shotsMetaStream');
    expect(missing).toEqual(['openInFolder', 'openFile']);
  });
});

describe('normalizeShellPath', () => {
  it.each([
    ['D:/cases/', 'D:/cases'],
    ['/D:/a/b.pdf', 'D:/a/b.pdf'],
    ['C:/', 'C:/'],
    ['/', '/'],
    ['\\\\server\\share\\', '\\\\server\\share'],
    ['/home/u/case//', '/home/u/case'],
    ['/ab', '/ab'],
  ])('%s becomes %s', (input, out) => {
    expect(normalizeShellPath(input)).toBe(out);
  });

  it('is applied by openInFolder and openFile', async () => {
    fake.on('open_in_folder', null).on('open_file', null);
    await appApi.openInFolder('D:/cases/');
    await appApi.openFile('/D:/a/b.pdf');
    expect(fake.calls).toEqual([
      { cmd: 'open_in_folder', args: { path: 'D:/cases' } },
      { cmd: 'open_file', args: { path: 'D:/a/b.pdf' } },
    ]);
  });
});

describe('invokeApp failures', () => {
  it.each([
    ['a backend error record', { code: 'FILE.NOT_FOUND', detail: 'x', params: { path: '/p' } }, 'FILE.NOT_FOUND', 'x'],
    ['a plain-text argument error', 'invalid args `path` for command `x`: missing', 'UNKNOWN',
      'invalid args `path` for command `x`: missing'],
    ['a thrown platform error', new TypeError('Failed to fetch'), 'UNKNOWN', 'Failed to fetch'],
  ])('turns %s into an AppError', async (_what, rejection, code, detail) => {
    fake.on('read_image', () => Promise.reject(rejection));
    const err = await invokeApp('read_image', { path: 1 }).catch((e: unknown) => e);
    expect(err).toBeInstanceOf(AppError);
    expect(err).toMatchObject({ code, detail });
  });

  it('keeps the params of a backend error', async () => {
    fake.on('read_image', () => Promise.reject({ code: 'FILE.NOT_FOUND', detail: 'gone', params: { path: '/p' } }));
    const err = (await invokeApp('read_image').catch((e: unknown) => e)) as AppError;
    expect(err.params).toEqual({ path: '/p' });
  });
});

describe('demo-mode guard', () => {
  it('refuses every guarded method with DEMO_BLOCKED, one event each, and sends nothing', async () => {
    setDemoMode(true);
    const seen = vi.fn();
    window.addEventListener('nubix:demo-blocked', seen);
    for (const name of demoGuardedMethods) {
      const err = await (appApi[name] as (...a: unknown[]) => Promise<unknown>)().catch((e: unknown) => e);
      expect(err, name).toBeInstanceOf(Error);
      expect(err).not.toBeInstanceOf(AppError);
      expect((err as Error).message).toBe('DEMO_BLOCKED');
    }
    window.removeEventListener('nubix:demo-blocked', seen);
    expect(seen).toHaveBeenCalledTimes(demoGuardedMethods.length);
    expect(fake.calls).toEqual([]);
  });

  it('lets unguarded writers through and reads the mode at each call', async () => {
    fake.on('project_patch', {}).on('tag_create', {});
    setDemoMode(true);
    await appApi.projectPatch('p1', { name: 'n' });
    await expect(appApi.tagCreate('a', 'A', '#000', null)).rejects.toThrow('DEMO_BLOCKED');
    setDemoMode(false);
    await appApi.tagCreate('a', 'A', '#000', null);
    expect(fake.calls.map((c) => c.cmd)).toEqual(['project_patch', 'tag_create']);
  });
});

describe('withProgress and analyzeDir', () => {
  it('without a callback subscribes to nothing', async () => {
    fake.on('analyze_dir', []);
    await appApi.analyzeDir('/d');
    expect(fake.listeners.size).toBe(0);
  });

  it('delivers progress during the call and unsubscribes when it fails', async () => {
    const seen: unknown[] = [];
    fake.on('analyze_dir', () => {
      fake.emit('dedup-analyze-progress', { done: 1 });
      return Promise.reject({ code: 'DEDUP.CANCELLED', detail: '' });
    });
    await expect(appApi.analyzeDir('/d', (p) => seen.push(p))).rejects.toMatchObject({ code: 'DEDUP.CANCELLED' });
    expect(seen).toEqual([{ done: 1 }]);
    expect(fake.listenerCount('dedup-analyze-progress')).toBe(0);
  });

  it('does not send the command when the subscription fails', async () => {
    fake.listenFailure = 'no events';
    await expect(withProgress('x', {}, 'e', () => {})).rejects.toBeInstanceOf(AppError);
    expect(fake.calls).toEqual([]);
  });
});

describe('shotsMetaStream', () => {
  it('collects rows until the done event and counts them', async () => {
    fake.on('shots_meta_stream', () => {
      fake.emit('shots-meta-data', [{ id: 1 }, { id: 2 }]);
      fake.emit('shots-meta-data', [{ id: 3 }]);
      fake.emit('shots-meta-done', null);
      return null;
    });
    const counts: number[] = [];
    const rows = await appApi.shotsMetaStream('p1', (n) => counts.push(n));
    expect(rows).toEqual([{ id: 1 }, { id: 2 }, { id: 3 }]);
    expect(counts).toEqual([2, 3]);
    expect(fake.callsOf('shots_meta_stream')).toEqual([{ project_id: 'p1' }]);
    expect(fake.listenerCount('shots-meta-data') + fake.listenerCount('shots-meta-done')).toBe(0);
  });

  it('gives up waiting 30 seconds after the call began', async () => {
    vi.useFakeTimers();
    fake.on('shots_meta_stream', () => {
      fake.emit('shots-meta-data', [{ id: 9 }]);
      return null;
    });
    let result: unknown[] | undefined;
    void appApi.shotsMetaStream('p1').then((r) => (result = r));
    await vi.advanceTimersByTimeAsync(29_999);
    expect(result).toBeUndefined();
    await vi.advanceTimersByTimeAsync(1);
    expect(result).toEqual([{ id: 9 }]);
  });

  it('rejects with the command error and drops its subscriptions', async () => {
    fake.on('shots_meta_stream', () => Promise.reject({ code: 'DB.READ_FAILED', detail: 'x' }));
    await expect(appApi.shotsMetaStream('p1')).rejects.toMatchObject({ code: 'DB.READ_FAILED' });
    await waitUntil(() => fake.listenerCount('shots-meta-data') === 0, 'the subscriptions dropped');
    expect(fake.listenerCount('shots-meta-data')).toBe(0);
  });
});
