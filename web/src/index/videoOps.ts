// The video operations of the current-case store for the active evidence item. Each changes
// memory through updateActiveProject and sends its command: most as tracked writes nobody waits
// for; adding, renaming, copying into the case and relocating wait, because callers need the answer.
import { t } from '../i18n';
import { appApi } from './appApi';
import { asAppError, type AppError } from './appError';
import { caseState } from './caseState';
import { resolveCasePath } from './casePaths';
import { newVideoFile } from './caseRecords';
import { flushCaseWrites, trackWrite } from './caseWrites';
import { activeProjectRecordInternal, activeProjectView, updateActiveProject } from './currentCase';
import { PROJECT_EVENT, raise } from './events';
import { lastPathSegment, stemOf } from './paths';
import { newLocalId, resolveVideoFilePath, transcodeDir } from './projectDefaults';
import type { FileMeta, Json, ProjectView, Video, VideoFile, VideoKind, VideoView } from './types';

const holds = (v: VideoView, path: string) => v.path === path || v.files.includes(path);

function findVideo(view: ProjectView, path: string): VideoView | undefined {
  return view.videos.find((v) => holds(v, path));
}

/** The video id and file index of a resolved path in a view; null when it names no stored file. */
export function locateFile(view: ProjectView, path: string): { videoId: string; seqIndex: number } | null {
  const v = findVideo(view, path);
  if (!v || !v.id) return null;
  let seqIndex = v.files.indexOf(path);
  if (seqIndex < 0 && v.files.length === 0 && v.path === path) seqIndex = 0;
  return seqIndex < 0 ? null : { videoId: v.id, seqIndex };
}

export function setCurrentVideo(path: string): ProjectView {
  const view = activeProjectView();
  const loc = locateFile(view, path);
  if (loc) trackWrite(appApi.projectPatch(view.id, { currentVideoId: loc.videoId }), 'project_patch');
  return updateActiveProject({ currentVideoPath: path });
}

export function reorderVideos(videos: VideoView[], videoSort?: ProjectView['videoSort']): ProjectView {
  const view = activeProjectView();
  const ids = videos.map((v) => v.id).filter((id) => id);
  if (ids.length > 0) trackWrite(appApi.videoReorder(view.id, ids), 'video_reorder');
  if (videoSort !== undefined) trackWrite(appApi.projectPatch(view.id, { videoSort: videoSort as unknown as Json }), 'project_patch');
  return updateActiveProject(videoSort !== undefined ? { videos, videoSort } : { videos });
}

export function setVideoPosition(path: string, position: number): ProjectView {
  const view = activeProjectView();
  const videos = view.videos.map((v) => (holds(v, path) ? { ...v, position } : v));
  const loc = locateFile(view, path);
  if (loc) trackWrite(appApi.videoSetPosition(loc.videoId, position), 'video_set_position');
  return updateActiveProject({ videos }, { broadcast: false });
}

export function setVideoDone(path: string, done: boolean): ProjectView {
  const view = activeProjectView();
  const videos = view.videos.map((v) => (holds(v, path) ? { ...v, done } : v));
  const loc = locateFile(view, path);
  if (loc) trackWrite(appApi.videoSetDone(loc.videoId, done), 'video_set_done');
  return updateActiveProject({ videos });
}

export async function renameVideo(path: string, name: string): Promise<ProjectView> {
  const before = activeProjectView();
  const v = findVideo(before, path);
  if (!v || !v.id) return before;
  const trimmed = name.trim();
  await appApi.videoSetName(v.id, trimmed);
  // The page form does not carry names back into kept records, so the record takes it directly.
  const record = activeProjectRecordInternal()?.videos.find((x) => x.id === v.id);
  if (record) record.name = trimmed;
  return activeProjectView();
}

/** Adds a video (or replaces the one its first path names) and waits for the stored record. */
export async function addVideo(
  name: string | undefined,
  paths: string[],
  filesMeta: Record<string, FileMeta> = {},
  kind: VideoKind = 'video',
): Promise<ProjectView> {
  const view = activeProjectView();
  if (paths.length === 0) return view;
  const first = paths[0]!;
  const index = view.videos.findIndex((v) => holds(v, first));
  const existing = index >= 0 ? view.videos[index] : undefined;
  const now = Date.now();
  const id = existing?.id || newLocalId();
  const position = existing?.position ?? 0;
  const addedMs = existing?.addedMs ?? now;
  const done = existing?.done ?? false;
  const video: Video = {
    id,
    projectId: view.id,
    kind,
    sortSeq: index >= 0 ? index : view.videos.length,
    name: name ?? '',
    meaning: '',
    aspectRatio: '',
    resolution: '',
    position,
    done,
    addedMs,
    files: paths.map((p, k) => {
      const meta = filesMeta[p] ?? {};
      const created = typeof meta.fileCreatedMs === 'number' ? meta.fileCreatedMs : (existing?.createdMs ?? null);
      return newVideoFile(p, k, meta, id, created, now);
    }),
  };
  const answer = await appApi.videoAdd(view.id, video);
  const fileIds: Record<string, number> = {};
  paths.forEach((p, k) => {
    const fid = answer?.files?.[k]?.id;
    if (typeof fid === 'number') fileIds[p] = fid;
  });
  const entry: VideoView = {
    kind: answer?.kind === 'images' ? 'images' : kind,
    id,
    path: first,
    name: answer?.name ? answer.name : (name ?? ''),
    files: paths,
    filesMeta,
    fileIds,
    position,
    addedMs,
    done,
  };
  const fresh = activeProjectView();
  const at = fresh.videos.findIndex((v) => v.id === id);
  const videos = at >= 0 ? fresh.videos.map((v, i) => (i === at ? entry : v)) : [...fresh.videos, entry];
  const hadNone = fresh.videos.length === 0;
  updateActiveProject(hadNone ? { videos, currentVideoPath: first } : { videos });
  if (hadNone && fresh.currentVideoPath !== first) setCurrentVideo(first);
  return activeProjectView();
}

/** Copies the files into the case's "videos" folder when the case asks for it; returns what to add. */
export async function copyIntoCaseIfSet(
  paths: string[],
  filesMeta: Record<string, FileMeta> = {},
): Promise<{ paths: string[]; filesMeta: Record<string, FileMeta> }> {
  const open = caseState.open;
  if (open?.caseInfo.copyVideosToCase !== true || !open.caseDir) return { paths, filesMeta };
  const out: string[] = [];
  const meta: Record<string, FileMeta> = {};
  for (const p of paths) {
    const copy = await appApi.copyVideoIntoCase(p, open.caseDir);
    out.push(copy);
    meta[copy] = { ...(filesMeta[p] ?? { creationTime: '' }), originFilepath: p, inCaseFileName: lastPathSegment(copy) };
  }
  return { paths: out, filesMeta: meta };
}

export function removeVideo(path: string): ProjectView {
  const view = activeProjectView();
  const v = findVideo(view, path);
  if (!v) return view;
  for (const meta of Object.values(v.filesMeta ?? {})) {
    // A playback copy left behind costs disk space only; it is no record of the case.
    if (meta.transcodedPath) appApi.removeFile(resolveCasePath(meta.transcodedPath)).catch(() => {});
  }
  const cacheDir = transcodeDir(view);
  // Likewise for the transcode caches of the removed files.
  if (cacheDir) for (const f of v.files) appApi.removeTranscodeCaches(cacheDir, f).catch(() => {});
  const videos = view.videos.filter((x) => (v.id ? x.id !== v.id : x.path !== v.path));
  const currentVideoPath = holds(v, view.currentVideoPath) ? (videos[0]?.path ?? '') : view.currentVideoPath;
  if (v.id) trackWrite(appApi.videoRemove(v.id), 'video_remove');
  return updateActiveProject({ videos, currentVideoPath });
}

export interface RelocationResult {
  project: ProjectView;
  /** The shots renamed after the new file; 0 when the file kept its name. */
  renamedShots: number;
  /**
   * Set when the file's new place was saved but the shots named after the old file could not
   * follow the new name (the backend may not offer the renaming at all): they keep their names.
   */
  shotsNotRenamed: AppError | null;
}

/**
 * Points a video file at a new place; shots named after the old file are renamed after the new
 * one. Rejects only when the new place was not saved; a renaming of the shots that did not
 * happen after the place was saved is told in the result.
 */
export async function relocateVideoFile(
  oldPath: string,
  newPath: string,
  newHash: string,
  newSizeBytes: number,
  newCreatedMs?: number | null,
  newModifiedMs?: number | null,
): Promise<RelocationResult> {
  if (!caseState.open) return { project: activeProjectView(), renamedShots: 0, shotsNotRenamed: null };
  await flushCaseWrites();
  const locate = (): { video: Video; file: VideoFile } | null => {
    const open = caseState.open;
    const rec = activeProjectRecordInternal();
    if (!open || !rec) return null;
    for (const video of rec.videos) {
      const file = video.files.find(
        (f) => resolveVideoFilePath(open.caseDir, f, open.caseInfo.copyVideosToCase === true) === oldPath,
      );
      if (file) return { video, file };
    }
    return null;
  };
  const found = locate();
  if (!found) throw new Error(t('projmsg.relocate.old.missing', { path: oldPath }));
  await appApi.videoFileRelocate(
    found.video.id, found.file.seqIndex, newPath, newHash, newSizeBytes, newCreatedMs, newModifiedMs,
  );
  const now = locate() ?? found;
  Object.assign(now.file, {
    fileName: lastPathSegment(newPath),
    originFilepath: newPath,
    inCaseFileName: '',
    hash: newHash,
    hashMs: Date.now(),
  });
  const oldStem = stemOf(lastPathSegment(oldPath));
  const newStem = stemOf(lastPathSegment(newPath));
  let renamedShots = 0;
  let shotsNotRenamed: AppError | null = null;
  if (oldStem !== newStem) {
    try {
      const count = await appApi.videoRenameShots(found.video.id, oldStem, newStem);
      renamedShots = typeof count === 'number' ? count : 0;
    } catch (e) {
      shotsNotRenamed = asAppError(e);
    }
  }
  raise(PROJECT_EVENT);
  return { project: activeProjectView(), renamedShots, shotsNotRenamed };
}

const filePatchFields = ['creationTime', 'modifiedMs', 'sizeBytes', 'duration', 'bitrate', 'width', 'height', 'codec',
  'embeddedLocation', 'hash', 'hashMs', 'originFilepath', 'inCaseFileName', 'fileCreatedMs', 'transcodedPath',
  'transcodedMs', 'actualProcessing'] as const;

/** Merges file facts into memory, then writes the stored ones once the pending writes are in. */
export async function updateFilesMeta(map: Record<string, FileMeta>): Promise<void> {
  const paths = Object.keys(map);
  if (paths.length === 0) return;
  const view = activeProjectView();
  const videos = view.videos.map((v) => {
    if (!v.files.some((p) => p in map) && !(v.path in map)) return v;
    const filesMeta = { ...v.filesMeta };
    for (const p of [...v.files, v.path]) {
      if (p in map) filesMeta[p] = { ...(filesMeta[p] ?? { creationTime: '' }), ...map[p] };
    }
    return { ...v, filesMeta };
  });
  updateActiveProject({ videos });
  await flushCaseWrites();
  const fresh = activeProjectView();
  for (const p of paths) {
    const loc = locateFile(fresh, p);
    if (!loc) continue;
    const entry = map[p]!;
    const patch: Partial<VideoFile> = {};
    for (const f of filePatchFields) if (f in entry) (patch as Record<string, unknown>)[f] = entry[f];
    if (Object.keys(patch).length > 0) trackWrite(appApi.videoFileSet(loc.videoId, loc.seqIndex, patch), 'video_file_set');
  }
}

export function updateFileMeta(path: string, meta: FileMeta): Promise<void> {
  return updateFilesMeta({ [path]: meta });
}
