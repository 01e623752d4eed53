// The work the evidence-items tab does by itself: which files are missing, file data completed
// by probing and hashing, playback copies found in the transcode folder, creation times, and
// the evidence item's work folders. Failures here are silent: the next run tries again.
import { appApi } from '../../index/appApi';
import { appErrorText } from '../../index/appError';
import { openCaseDir, toCaseRelPath } from '../../index/casePaths';
import { activeProjectView, patchActiveProject, updateActiveProject } from '../../index/currentCase';
import { projectDirsFor, transcodeDir } from '../../index/projectDefaults';
import { trimTrailingSeparators } from '../../index/paths';
import type { FileMeta, ProjectView, VideoMeta, VideoView } from '../../index/types';
import { updateFilesMeta } from '../../index/videoOps';
import { t } from '../../i18n';
import { hashFiles } from '../shared/workspaceUtils';

const EXISTS_BATCH = 50;

/** A video's files; a video without files counts as having its one path. */
export const filesOf = (v: VideoView): string[] => (v.files.length > 0 ? v.files : [v.path]);

export function allFilePaths(view: ProjectView): string[] {
  return Array.from(new Set(view.videos.flatMap(filesOf)));
}

/** The paths that do not exist, asked 50 at a time; a failed check counts as missing. */
export async function findMissing(paths: string[]): Promise<Set<string>> {
  const missing = new Set<string>();
  for (let i = 0; i < paths.length; i += EXISTS_BATCH) {
    const batch = paths.slice(i, i + EXISTS_BATCH);
    // A file that cannot be checked shows as missing, so that the user can locate it.
    const found = await Promise.all(batch.map((p) => appApi.fileExists(p).catch(() => false)));
    batch.forEach((p, k) => {
      if (!found[k]) missing.add(p);
    });
  }
  return missing;
}

/** The facts of a probe a file's data keeps: video_meta's answer, or fewer of its keys. */
export type ProbeMeta = Partial<VideoMeta>;

const probeKeys = ['creationTime', 'modifiedMs', 'sizeBytes', 'duration', 'bitrate', 'width', 'height', 'codec',
  'audioChannels', 'embeddedLocation'] as const;

/** The fields of a probe that a file's data keeps. */
export function probeFields(meta: ProbeMeta, withLocation = true): FileMeta {
  const out: FileMeta = {};
  for (const k of probeKeys) {
    if (k === 'embeddedLocation' && !withLocation) continue;
    const v = meta[k];
    if (v !== undefined) (out as Record<string, unknown>)[k] = v;
  }
  return out;
}

export async function probe(path: string): Promise<ProbeMeta> {
  return appApi.videoMeta(path);
}

/** Hashes the paths (three at a time) and stores what came out. */
export async function hashAndStore(paths: string[], alive: () => boolean = () => true): Promise<void> {
  if (paths.length === 0) return;
  const hashes = await hashFiles(paths);
  if (!alive() || Object.keys(hashes).length === 0) return;
  await updateFilesMeta(hashes);
}

const needsProbe = (meta: FileMeta | undefined) => !meta || (meta.sizeBytes == null && !meta.creationTime);

/**
 * Probes the files that have no data yet, one after the other (each probe is an ffmpeg run),
 * then hashes those of them that belong to videos and have no hash.
 */
export async function completeFileData(view: ProjectView, inProgress: Set<string>, alive: () => boolean): Promise<void> {
  const todo: { path: string; video: VideoView }[] = [];
  for (const v of view.videos) {
    for (const path of filesOf(v)) {
      if (!inProgress.has(path) && needsProbe(v.filesMeta[path]) && !todo.some((x) => x.path === path)) {
        todo.push({ path, video: v });
      }
    }
  }
  if (todo.length === 0) return;
  const results: Record<string, FileMeta> = {};
  for (const { path } of todo) {
    if (!alive()) return;
    inProgress.add(path);
    try {
      results[path] = probeFields(await probe(path), false);
    } catch {
      /* an unreadable file keeps its missing data */
    } finally {
      inProgress.delete(path);
    }
  }
  if (!alive()) return;
  if (Object.keys(results).length > 0) await updateFilesMeta(results);
  const toHash = todo
    .filter(({ path, video }) => video.kind !== 'images' && results[path] && !video.filesMeta[path]?.hash)
    .map((x) => x.path);
  await hashAndStore(toHash, alive);
}

/** Records playback copies that already lie in the evidence item's transcode folder. */
export async function findTranscodeCopies(view: ProjectView, alive: () => boolean): Promise<void> {
  const folder = transcodeDir(view);
  if (!folder) return;
  const found: Record<string, FileMeta> = {};
  for (const v of view.videos) {
    for (const path of filesOf(v)) {
      if (v.filesMeta[path]?.transcodedPath) continue;
      if (!alive()) return;
      try {
        const copy = await appApi.findTranscodeCache(folder, path);
        if (copy) found[path] = { transcodedPath: toCaseRelPath(copy), transcodedMs: Date.now() };
      } catch {
        /* nothing found */
      }
    }
  }
  if (alive() && Object.keys(found).length > 0) await updateFilesMeta(found);
}

/** Gives every video without a creation time the one of its first file (created, else modified, else 0). */
export async function completeCreationTimes(view: ProjectView): Promise<void> {
  const lacking = view.videos.filter((v) => v.createdMs === undefined || v.createdMs === null);
  if (lacking.length === 0) return;
  const times = await appApi.fileTimes(lacking.map((v) => v.path));
  const answered = new Map<string, number>();
  const meta: Record<string, FileMeta> = {};
  for (const v of lacking) {
    const entry = times?.[v.path];
    if (!entry) continue;
    const ms = entry.createdMs ?? entry.modifiedMs ?? 0;
    answered.set(v.path, ms);
    meta[v.path] = { fileCreatedMs: ms };
  }
  if (answered.size === 0) return;
  await updateFilesMeta(meta);
  const lackingPaths = new Set(lacking.map((v) => v.path));
  const fresh = activeProjectView();
  updateActiveProject({
    videos: fresh.videos.map((v) => (lackingPaths.has(v.path) ? { ...v, createdMs: answered.get(v.path) ?? 0 } : v)),
  });
}

/**
 * Makes sure the evidence item's work, shots and output folders exist; when the stored folders
 * differ from the ones derived here, they are created again and stored.
 */
export async function ensureWorkFolders(view: ProjectView, alert: (text: string) => void): Promise<void> {
  const caseDir = openCaseDir();
  const work = view.workDir || (caseDir && view.name ? `${trimTrailingSeparators(caseDir)}/${view.name}` : '');
  if (!work) return;
  const { screenshotDir, outDir } = projectDirsFor(work);
  // Folders the item already names are made again quietly; a folder that cannot be made is
  // said below when it is new, and otherwise by whatever is saved into it.
  await Promise.all([appApi.createDir(screenshotDir), appApi.createDir(outDir)].map((p) => p.catch(() => {})));
  if (work === view.workDir && screenshotDir === view.screenshotDir && outDir === view.outDir) return;
  try {
    await appApi.createDir(screenshotDir);
    await appApi.createDir(outDir);
  } catch (e) {
    alert(t('project_settings.alert.subdir.failed', { detail: appErrorText(e) }));
  }
  patchActiveProject({ workDir: work, screenshotDir, outDir });
}
