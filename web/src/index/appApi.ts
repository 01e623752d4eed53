import { AppError, asAppError } from './appError';
import { channelInvoke, channelListen } from './bridge';
import { DEMO_BLOCKED, demoBlocked } from './demoMode';
import type {
  ArchiveResult,
  CaseFolderEntry,
  CaseInfo,
  CaseNote,
  CaseSnapshot,
  CaseStats,
  CaseVideo,
  CopyTotals,
  FileTimes,
  Project,
  ProjectPatch,
  ProjectWatermark,
  Shot,
  ShotNote,
  ShotNoteInput,
  ShotNoteLine,
  Video,
  VideoFile,
  VideoCategoryCount,
  VideoFilePatch,
  VideoHash,
  VideoTrustEntry,
  Watermark,
  WatermarkTemplate,
} from './types';
import type { ShotTag, ShotTagsApplySummary, ShotTagWithCount, TagDeleteSummary } from './types';
import type {
  CapturedImage,
  CompressRecord,
  DedupImage,
  DocxCellPicture,
  DocxCompression,
  DocxInfo,
  DocDraft,
  DocDraftEntry,
  DocxMedia,
  ExtractedImage,
  ExtractRecord,
  FrameWritten,
  GenDocxRecord,
  GeneratedFile,
  ImageComparison,
  ImageCompression,
  ImageData,
  ImageFile,
  MergeRecord,
  MergeResult,
  NewShotCheck,
  PlaybackProbe,
  RebuildRecord,
  RebuildResult,
  ScreenshotDir,
  ShotAnnotation,
  ShotAnnotationItems,
  ShotMeta,
  ShotPreviewDims,
  ShotSource,
  ShotTagLinks,
  ShotTagsClearSummary,
  ShotTagsMap,
  VideoMeta,
  ViewerTarget,
} from './types';

export type { ArchiveResult, CaseStats, CaseVideo, CopyTotals } from './types';

type Args = Record<string, unknown>;

/** The code of the host's answer for a command this backend does not have. */
export const UNKNOWN_COMMAND = 'IPC.UNKNOWN_COMMAND';

/**
 * Sends one command to the backend. Every failure (the backend's error record, a plain text
 * such as an argument error, or anything else) rejects as a page AppError. The host's answer
 * for a command it does not have gets its own code, so that callers can tell it apart.
 */
export function invokeApp<T = unknown>(command: string, args: Args = {}, options?: unknown): Promise<T> {
  return commandAnswer<T>(command, channelInvoke(command, args, options));
}

/** The answer of a command already sent on the channel, a failure rejecting as invokeApp's does. */
export async function commandAnswer<T = unknown>(command: string, sent: Promise<unknown>): Promise<T> {
  try {
    return (await sent) as T;
  } catch (e) {
    if (e === `command ${command} not found`) throw new AppError(UNKNOWN_COMMAND, e, { command });
    throw asAppError(e);
  }
}

/** Runs a command while listening to one backend event; the subscription lasts as long as the call. */
export async function withProgress<T = unknown>(
  command: string,
  args: Args,
  eventName: string,
  onPayload?: (payload: unknown) => void,
): Promise<T> {
  if (!onPayload) return invokeApp<T>(command, args);
  let unlisten: () => void;
  try {
    unlisten = await channelListen(eventName, onPayload);
  } catch (e) {
    throw asAppError(e);
  }
  try {
    return await invokeApp<T>(command, args);
  } finally {
    unlisten();
  }
}

/**
 * The page path rule for the shell calls: trailing separators go, and a leading separator in
 * front of a drive letter ("/D:/x") goes too. A bare root stays as given.
 */
export function normalizeShellPath(path: string): string {
  const left = path.replace(/[/\\]+$/, '');
  if (left === '' || left.endsWith(':')) return path;
  if ((left[0] === '/' || left[0] === '\\') && left.length >= 3 && left[2] === ':') return left.slice(1);
  return left;
}

const SHOTS_META_WAIT_MS = 30_000;

async function shotsMetaStream(projectId: string, onCount?: (count: number) => void): Promise<ShotMeta[]> {
  const rows: ShotMeta[] = [];
  let finish!: () => void;
  const finished = new Promise<void>((resolve) => {
    finish = resolve;
  });
  const timer = setTimeout(finish, SHOTS_META_WAIT_MS);
  const unlisteners: (() => void)[] = [];
  try {
    try {
      unlisteners.push(
        await channelListen('shots-meta-data', (payload) => {
          if (Array.isArray(payload)) rows.push(...(payload as ShotMeta[]));
          onCount?.(rows.length);
        }),
      );
      unlisteners.push(await channelListen('shots-meta-done', () => finish()));
    } catch (e) {
      throw asAppError(e);
    }
    await invokeApp<null>('shots_meta_stream', { project_id: projectId });
    await finished;
    return rows;
  } finally {
    clearTimeout(timer);
    for (const u of unlisteners) u();
  }
}

function call<T = unknown>(command: string, args: Args = {}): Promise<T> {
  return invokeApp<T>(command, args);
}

type Id = string;

function buildApi() {
  return {
    saveBytes: (path: string, dataB64: string) => call<null>('save_bytes', { path, data_b64: dataB64 }),
    docxTempPath: () => call<string>('docx_temp_path'),
    docxAppend: (docxPath: string, dataB64: string) => call<null>('docx_append', { docx_path: docxPath, data_b64: dataB64 }),
    docxFinish: (docxPath: string, outPath: string) => call<string>('docx_finish', { docx_path: docxPath, out_path: outPath }),
    docxAbort: (docxPath: string) => call<null>('docx_abort', { docx_path: docxPath }),
    readImage: (path: string) => call<ImageData>('read_image', { path }),
    copyFileToDir: (src: string, dir: string) => call<string>('copy_file_to_dir', { src, dir }),
    saveScreenshot: (dir: string, name: string, srcPath: string) =>
      call<string>('save_screenshot', { dir, name, src_path: srcPath }),
    shotWriteTarget: (dir: string, name: string) => call<string>('shot_write_target', { dir, name }),
    caseStats: (caseDir: string) => call<CaseStats>('case_stats', { case_dir: caseDir }),
    openInFolder: (path: string) => call<null>('open_in_folder', { path: normalizeShellPath(path) }),
    openUrl: (url: string) => call<null>('open_url', { url }),
    createDir: (path: string) => call<null>('create_dir', { path }),
    checkDirWritable: (path: string) => call<null>('check_dir_writable', { path }),
    fileExists: (path: string) => call<boolean>('file_exists', { path }),
    isFile: (path: string) => call<boolean>('is_file', { path }),
    listScreenshotDirs: (root: string) => call<ScreenshotDir[]>('list_screenshot_dirs', { root }),
    listImages: (dir: string) => call<ImageFile[]>('list_images', { dir }),
    listGeneratedFiles: (dir: string) => call<GeneratedFile[]>('list_generated_files', { dir }),
    fileTimes: (paths: string[]) =>
      call<FileTimes>('file_times', { paths }),
    compressImage: (path: string, format: string, quality: number, maxWidth: number, outDir: string) =>
      call<ImageCompression>('compress_image', { path, format, quality, max_width: maxWidth, out_dir: outDir }),
    extractDocxImages: (path: string) => call<DocxMedia[]>('extract_docx_images', { path }),
    extractDocxImagesNamed: (path: string) => call<DocxCellPicture[]>('extract_docx_images_named', { path }),
    extractDocxImagesTo: (path: string, outDir: string) => call<ExtractedImage[]>('extract_docx_images_to', { path, out_dir: outDir }),
    compressDocx: (path: string, outPath: string, format: string, quality: number, resolutionPct: number) =>
      call<DocxCompression>('compress_docx', { path, out_path: outPath, format, quality, resolution_pct: resolutionPct }),
    inspectDocx: (path: string) => call<DocxInfo>('inspect_docx', { path }),
    mergeDocx: (paths: string[], outPath: string, useFirstHeader = true, restartPageNum = false) =>
      call<MergeResult>('merge_docx', {
        paths,
        out_path: outPath,
        use_first_header: useFirstHeader,
        restart_page_num: restartPageNum,
      }),
    rebuildDocx: (path: string, outPath: string, startPage: number) =>
      call<RebuildResult>('rebuild_docx', { path, out_path: outPath, start_page: startPage }),
    openFile: (path: string) => call<null>('open_file', { path: normalizeShellPath(path) }),
    trashFile: (path: string) => call<null>('trash_file', { path }),
    removeFile: (path: string) => call<null>('remove_file', { path }),
    tempFilePath: (name: string) => call<string>('temp_file_path', { name }),
    moveFile: (src: string, dst: string) => call<null>('move_file', { src, dst }),
    getDefaultOutputDir: () => call<string>('default_output_dir'),
    rememberOutputDir: (path: string) => call<null>('set_last_output_dir', { path }),
    getRebuildHistory: () => call<RebuildRecord[]>('get_rebuild_history'),
    saveRebuildHistory: (records: RebuildRecord[]) => call<null>('save_rebuild_history', { records }),
    getMergeHistory: () => call<MergeRecord[]>('get_merge_history'),
    saveMergeHistory: (records: MergeRecord[]) => call<null>('save_merge_history', { records }),
    getCompressHistory: () => call<CompressRecord[]>('get_compress_history'),
    saveCompressHistory: (records: CompressRecord[]) => call<null>('save_compress_history', { records }),
    getGenDocxHistory: () => call<GenDocxRecord[]>('get_gen_docx_history'),
    saveGenDocxHistory: (records: GenDocxRecord[]) => call<null>('save_gen_docx_history', { records }),
    getExtractHistory: () => call<ExtractRecord[]>('get_extract_history'),
    saveExtractHistory: (records: ExtractRecord[]) => call<null>('save_extract_history', { records }),
    removeTranscodeCaches: (cacheDir: string, videoPath: string) =>
      call<number>('remove_transcode_caches', { cache_dir: cacheDir, video_path: videoPath }),
    findTranscodeCache: (cacheDir: string, videoPath: string) =>
      call<string | null>('find_transcode_cache', { cache_dir: cacheDir, video_path: videoPath }),
    videoFrame: (videoPath: string, timeSecs: number, outPath: string, ffmpegPath?: string | null) =>
      call<FrameWritten>('video_frame', { video_path: videoPath, time_secs: timeSecs, out_path: outPath, ffmpeg_path: ffmpegPath }),
    videoFrameB64: (videoPath: string, timeSecs: number, ffmpegPath?: string | null) =>
      call<string>('video_frame_b64', { video_path: videoPath, time_secs: timeSecs, ffmpeg_path: ffmpegPath }),
    videoFramePath: (videoPath: string, timeSecs: number, ffmpegPath?: string | null) =>
      call<string>('video_frame_path', { video_path: videoPath, time_secs: timeSecs, ffmpeg_path: ffmpegPath }),
    mediaServerBase: () => call<string>('media_server_base'),
    probePlayback: (videoPath: string, ffmpegPath?: string | null, webviewHevc = false) =>
      call<PlaybackProbe>('probe_playback', { video_path: videoPath, ffmpeg_path: ffmpegPath, webview_hevc: webviewHevc }),
    prepareVideoPlayback: (
      videoPath: string,
      ffmpegPath?: string | null,
      cacheDir: string | null = null,
      resource?: string,
      webviewHevc = false,
    ) =>
      call<string>('prepare_video_playback', {
        video_path: videoPath,
        ffmpeg_path: ffmpegPath,
        resource: resource ? resource : 'auto',
        cache_dir: cacheDir,
        webview_hevc: webviewHevc,
      }),
    transcodeDefaultPreset: () => call<string>('transcode_default_preset'),
    cancelTranscode: () => call<null>('cancel_transcode'),
    videoFileSetTranscoded: (videoId: Id, seqIndex: number, transcodedPath: string, transcodedMs?: number | null) =>
      call<VideoFile>('video_file_set_transcoded', {
        video_id: videoId,
        seq_index: seqIndex,
        transcoded_path: transcodedPath,
        transcoded_ms: transcodedMs,
      }),
    projectPatch: (projectId: Id, patch: ProjectPatch) => call<Project>('project_patch', { project_id: projectId, patch }),
    videoSetDone: (videoId: Id, done: boolean) => call<null>('video_set_done', { video_id: videoId, done }),
    videoSetPosition: (videoId: Id, position: number) => call<null>('video_set_position', { video_id: videoId, position }),
    videoRename: (videoId: Id, name: string) => call<null>('video_rename', { video_id: videoId, name }),
    videoAdd: (projectId: Id, video: Video) => call<Video>('video_add', { project_id: projectId, video }),
    videoRemove: (videoId: Id) => call<null>('video_remove', { video_id: videoId }),
    videoFileIdByPath: (path: string) => call<number | null>('video_file_id_by_path', { path }),
    videoReorder: (projectId: Id, videoIds: Id[]) => call<null>('video_reorder', { project_id: projectId, video_ids: videoIds }),
    videoFileSet: (videoId: Id, seqIndex: number, patch: VideoFilePatch) =>
      call<VideoFile>('video_file_set', { video_id: videoId, seq_index: seqIndex, patch }),
    probeFfmpeg: (overridePath?: string | null) => call<string | null>('probe_ffmpeg', { override_path: overridePath }),
    videoMeta: (path: string, ffmpegPath?: string | null) => call<VideoMeta>('video_meta', { path, ffmpeg_path: ffmpegPath }),
    hashVideo: (path: string) => call<VideoHash>('hash_video', { path }),
    captureScreen: () => call<CapturedImage>('capture_screen'),
    captureRegion: (x: number, y: number, width: number, height: number) =>
      call<CapturedImage>('capture_region', { x, y, width, height }),
    analyzeDir: (dir: string, onProgress?: (payload: unknown) => void) =>
      withProgress<DedupImage[]>('analyze_dir', { dir }, 'dedup-analyze-progress', onProgress),
    cancelAnalyze: () => call<null>('cancel_analyze'),
    compareImages: (a: string, b: string) => call<ImageComparison>('compare_images', { a, b }),
    dedupCheckNew: (dir: string, newPath: string) => call<NewShotCheck | null>('dedup_check_new', { dir, new_path: newPath }),
    caseOpen: (path: string) => call<CaseSnapshot>('case_open', { path }),
    caseMetaGet: (key: string) => call<string | null>('case_meta_get', { key }),
    caseMetaSet: (key: string, value: string) => call<null>('case_meta_set', { key, value }),
    caseClose: () => call<null>('case_close'),
    caseScan: (root: string) => call<CaseFolderEntry[]>('case_scan', { root }),
    caseCopySetting: (caseDir: string) => call<boolean>('case_copy_setting', { case_dir: caseDir }),
    caseFixVideoPaths: (caseDir: string, force = true) => call<number>('case_fix_video_paths', { case_dir: caseDir, force }),
    caseValidate: (caseDir: string) => call<null>('case_validate', { case_dir: caseDir }),
    copyDirRecursive: (src: string, dst: string) => call<CopyTotals>('copy_dir_recursive', { src, dst }),
    copyVideoIntoCase: (src: string, caseDir: string) => call<string>('copy_video_into_case', { src, case_dir: caseDir }),
    listCaseVideos: (caseDir: string) => call<CaseVideo[]>('list_case_videos', { case_dir: caseDir }),
    removeDir: (path: string) => call<null>('remove_dir', { path }),
    archiveCaseWithVideos: (srcCaseDir: string, destCaseDir: string, removeSource: boolean) =>
      call<ArchiveResult>('archive_case_with_videos', {
        src_case_dir: srcCaseDir,
        dest_case_dir: destCaseDir,
        remove_source: removeSource,
      }),
    caseSaveInfo: (info: CaseInfo) => call<CaseInfo>('case_save_info', { info }),
    caseSaveProject: (project: Project) => call<Project>('case_save_project', { project }),
    videoRenameShots: (videoId: Id, oldBase: string, newBase: string) =>
      call<number>('video_rename_shots', { video_id: videoId, old_base: oldBase, new_base: newBase }),
    shotRemoveImageSet: (relPath: string) => call<boolean>('shot_remove_image_set', { rel_path: relPath }),
    videoTrustList: (projectId: Id) => call<VideoTrustEntry[]>('video_trust_list', { project_id: projectId }),
    videoTrustSet: (fileId: number, name: string, value: string) =>
      call<null>('video_trust_set', { file_id: fileId, name, value }),
    docDraftGet: (projectId: Id) => call<DocDraft | null>('doc_draft_get', { project_id: projectId }),
    docDraftSave: (projectId: Id, model: unknown, expectedRevision: number) =>
      call<number>('doc_draft_save', { project_id: projectId, model, expected_revision: expectedRevision }),
    docDraftSnapshot: (projectId: Id, model: unknown) => call<null>('doc_draft_snapshot', { project_id: projectId, model }),
    docDraftHistory: (projectId: Id) => call<DocDraftEntry[]>('doc_draft_history', { project_id: projectId }),
    docDraftHistoryModel: (id: number) => call<string | null>('doc_draft_history_model', { id }),
    videoCategories: (projectId: Id) => call<VideoCategoryCount[]>('video_categories', { project_id: projectId }),
    videoCategoriesSet: (videoId: Id, tagIds: number[]) =>
      call<null>('video_categories_set', { video_id: videoId, tag_ids: tagIds }),
    imageSetCreateShots: (videoId: Id) => call<number>('image_set_create_shots', { video_id: videoId }),
    shotRepairRelPaths: (videoId: Id) => call<number>('shot_repair_rel_paths', { video_id: videoId }),
    videoSetName: (videoId: Id, name: string) => call<null>('video_set_name', { video_id: videoId, name }),
    videoFileRelocate: (
      videoId: Id,
      seqIndex: number,
      newPath: string,
      newHash: string,
      newSizeBytes: number,
      newCreatedMs?: number | null,
      newModifiedMs?: number | null,
    ) =>
      call<VideoFile>('video_file_relocate', {
        video_id: videoId,
        seq_index: seqIndex,
        new_path: newPath,
        new_hash: newHash,
        new_size_bytes: newSizeBytes,
        new_created_ms: newCreatedMs,
        new_modified_ms: newModifiedMs,
      }),
    caseDeleteProject: (projectId: Id) => call<null>('case_delete_project', { project_id: projectId }),
    caseSaveNote: (note: CaseNote) => call<CaseNote>('case_save_note', { note }),
    caseDeleteNote: (noteId: number) => call<null>('case_delete_note', { note_id: noteId }),
    caseSaveWatermarks: (caseId: Id, items: Watermark[]) => call<Watermark[]>('case_save_watermarks', { case_id: caseId, items }),
    projectSaveWatermarks: (projectId: Id, overrides: ProjectWatermark[]) =>
      call<ProjectWatermark[]>('project_save_watermarks', { project_id: projectId, overrides }),
    projectSaveWatermarkTemplates: (projectId: Id, templates: WatermarkTemplate[]) =>
      call<WatermarkTemplate[]>('project_save_watermark_templates', { project_id: projectId, templates }),
    shotUpsert: (shot: Shot) => call<Shot>('shot_upsert', { shot }),
    shotRemove: (relPath: string) => call<null>('shot_remove', { rel_path: relPath }),
    shotSetWatermarks: (relPath: string, wmFixed: unknown, wmApplied: unknown) =>
      call<Shot>('shot_set_watermarks', { rel_path: relPath, wm_fixed: wmFixed, wm_applied: wmApplied }),
    shotCaptionGet: (shotId: number) => call<ShotNote | null>('shot_caption_get', { shot_id: shotId }),
    shotCaptionSet: (shotId: number, body: string) => call<ShotNote | null>('shot_caption_set', { shot_id: shotId, body }),
    shotNotesList: (shotId: number) => call<ShotNote[]>('shot_notes_list', { shot_id: shotId }),
    shotNoteUpsert: (note: ShotNoteInput) => call<ShotNote>('shot_note_upsert', { note }),
    shotNoteDelete: (noteId: number) => call<null>('shot_note_delete', { note_id: noteId }),
    viewerTarget: () => call<ViewerTarget | null>('viewer_target'),
    caseDirGet: () => call<string>('case_dir_get'),
    openViewerWindow: (projectId: Id, shotId: number, title: string) =>
      call<null>('open_viewer_window', { project_id: projectId, shot_id: shotId, title }),
    shotNotesAll: (projectId: Id) => call<ShotNoteLine[]>('shot_notes_all', { project_id: projectId }),
    shotAnnotationsAll: (projectId: Id) => call<ShotAnnotationItems[]>('shot_annotations_all', { project_id: projectId }),
    shotAnnotatedIds: (projectId: Id) => call<number[]>('shot_annotated_ids', { project_id: projectId }),
    shotSourceInfo: (shotId: number) => call<ShotSource | null>('shot_source_info', { shot_id: shotId }),
    shotAnnotationGet: (shotId: number) => call<ShotAnnotation>('shot_annotation_get', { shot_id: shotId }),
    shotAnnotationSave: (shotId: number, items: unknown) => call<ShotAnnotation>('shot_annotation_save', { shot_id: shotId, items }),
    tagList: () => call<ShotTagWithCount[]>('tag_list'),
    tagCreate: (name: string, nameLong: string, color?: string, shortcut?: string | number | null) =>
      call<ShotTag>('tag_create', { name, name_long: nameLong, color, shortcut }),
    tagUpdate: (id: number, fields: Record<string, unknown>) => call<ShotTag>('tag_update', { id, ...fields }),
    tagDelete: (id: number) => call<TagDeleteSummary>('tag_delete', { id }),
    tagReorder: (ids: number[]) => call<ShotTagWithCount[]>('tag_reorder', { ids }),
    shotTagsMap: (projectIds: Id[]) => call<ShotTagsMap>('shot_tags_map', { project_ids: projectIds }),
    shotTagsSet: (shotId: number, tagIds: number[], primaryTagId: number | null) =>
      call<ShotTagLinks>('shot_tags_set', { shot_id: shotId, tag_ids: tagIds, primary_tag_id: primaryTagId }),
    shotTagsApply: (shotIds: number[], addTagIds: number[], removeTagIds: number[]) =>
      call<ShotTagsApplySummary>('shot_tags_apply', { shot_ids: shotIds, add_tag_ids: addTagIds, remove_tag_ids: removeTagIds }),
    shotTagsPrimary: (shotId: number, tagId: number | null) => call<ShotTagLinks>('shot_tags_primary', { shot_id: shotId, tag_id: tagId }),
    shotTagsClear: (shotIds: number[]) => call<ShotTagsClearSummary>('shot_tags_clear', { shot_ids: shotIds }),
    shotSetThumb: (relPath: string, thumbRelPath: string) =>
      call<Shot>('shot_set_thumb', { rel_path: relPath, thumb_rel_path: thumbRelPath }),
    shotSetFocus: (shotId: number, purpose: string, note: string) =>
      call<null>('shot_set_focus', { shot_id: shotId, purpose, note }),
    shotSetFeatured: (shotId: number, featured: boolean | number) =>
      call<null>('shot_set_featured', { shot_id: shotId, featured }),
    shotSetVoice: (relPath: string, voiceRelPath: string, voiceMs: number) =>
      call<Shot>('shot_set_voice', { rel_path: relPath, voice_rel_path: voiceRelPath, voice_ms: voiceMs }),
    shotsList: (projectId: Id) => call<Shot[]>('shots_list', { project_id: projectId }),
    shotsMeta: (projectId: Id) => call<ShotMeta[]>('shots_meta', { project_id: projectId }),
    shotsMetaStream,
    shotsCount: (projectId: Id) => call<number>('shots_count', { project_id: projectId }),
    shotsListVideo: (videoId: Id) => call<Shot[]>('shots_list_video', { video_id: videoId }),
    shotsBackfillThumbs: (projectId: Id) => call<number>('shots_backfill_thumbs', { project_id: projectId }),
    shotsPreviewDims: (projectId: Id) => call<ShotPreviewDims[]>('shots_preview_dims', { project_id: projectId }),
    shotsRemoveVideo: (videoId: Id) => call<number>('shots_remove_video', { video_id: videoId }),
    shotsReconcile: (projectId: Id) => call<Shot[]>('shots_reconcile', { project_id: projectId }),
    shotSearch: (projectId: Id, query: string) => call<Shot[]>('shot_search', { project_id: projectId, query }),
  };
}

export type AppApi = ReturnType<typeof buildApi>;

/** The writing methods that refuse while presentation mode is on. */
export const demoGuardedMethods = [
  'caseSaveInfo', 'caseSaveNote', 'caseDeleteNote', 'caseSaveProject', 'caseDeleteProject', 'caseSaveWatermarks',
  'copyDirRecursive', 'copyFileToDir', 'copyVideoIntoCase', 'createDir', 'removeDir', 'removeFile',
  'removeTranscodeCaches', 'saveBytes', 'saveScreenshot', 'docDraftSave', 'docxTempPath', 'docxAppend',
  'docxFinish', 'docxAbort', 'shotUpsert', 'shotRemove', 'shotRemoveImageSet', 'shotAnnotationSave',
  'shotCaptionSet', 'shotNoteUpsert', 'shotNoteDelete', 'shotSetFeatured', 'shotSetFocus', 'shotSetThumb',
  'shotSetVoice', 'shotSetWatermarks', 'shotsRemoveVideo', 'shotTagsApply', 'shotTagsClear', 'shotTagsPrimary',
  'shotTagsSet', 'tagCreate', 'tagDelete', 'tagReorder', 'tagUpdate', 'videoAdd', 'videoRemove', 'videoRename',
  'videoRenameShots', 'videoReorder', 'videoSetDone', 'videoSetName', 'videoSetPosition', 'videoCategoriesSet',
  'videoTrustSet', 'videoFileSet', 'videoFileRelocate', 'videoFileSetTranscoded', 'imageSetCreateShots',
  'saveCompressHistory', 'saveExtractHistory', 'saveGenDocxHistory', 'saveMergeHistory', 'saveRebuildHistory',
] as const satisfies readonly (keyof AppApi)[];

function guardDemo(api: AppApi): AppApi {
  const guarded = api as unknown as Record<string, (...a: unknown[]) => Promise<unknown>>;
  for (const name of demoGuardedMethods) {
    const inner = guarded[name];
    guarded[name] = (...a: unknown[]) => (demoBlocked() ? Promise.reject(new Error(DEMO_BLOCKED)) : inner(...a));
  }
  return api;
}

/** The one facade the views reach the backend through; the demo guard is applied once, here. */
export const appApi: AppApi = guardDemo(buildApi());
