// Taking material into the active evidence item: separate videos, a continuous sequence (one
// video of several files) and an image set (copies in the shots folder). Video files are copied
// into the case first when the case asks for it; every file is then probed and hashed.
import { t } from '../../i18n';
import { appApi, UNKNOWN_COMMAND } from '../../index/appApi';
import { appErrorText, asAppError } from '../../index/appError';
import { activeProjectView } from '../../index/currentCase';
import { acquireBusyGuard } from '../../index/navGuard';
import { lastPathSegment, stemOf } from '../../index/paths';
import { rawShotDir } from '../../index/projectDefaults';
import type { FileMeta, ProjectView } from '../../index/types';
import { addVideo, copyIntoCaseIfSet, updateFilesMeta } from '../../index/videoOps';
import { videoExtensions } from '../shared/workspaceUtils';
import { completeCreationTimes, filesOf, hashAndStore, probe, probeFields, type ProbeMeta } from './background';

export const imageExtensions: readonly string[] = ['png', 'jpg', 'jpeg', 'webp', 'bmp', 'gif'];

const IGNORED_NOTICE_MS = 5000;

export function extensionOf(path: string): string {
  const name = lastPathSegment(path);
  const dot = name.lastIndexOf('.');
  return dot >= 0 ? name.slice(dot + 1).toLowerCase() : '';
}

/** Dropped paths sorted into images, videos and everything else. */
export function sortDropped(paths: string[]): { images: string[]; videos: string[]; others: string[] } {
  const out = { images: [] as string[], videos: [] as string[], others: [] as string[] };
  for (const p of paths) {
    const ext = extensionOf(p);
    if (imageExtensions.includes(ext)) out.images.push(p);
    else if (videoExtensions.includes(ext)) out.videos.push(p);
    else out.others.push(p);
  }
  return out;
}

const naturalCollator = new Intl.Collator('zh-CN', { numeric: true, sensitivity: 'base' });

/** Paths in the order people count: img2 before img10, letter case and accents ignored. */
export function naturalSort(paths: string[]): string[] {
  return [...paths].sort((a, b) => naturalCollator.compare(a, b));
}

export interface AddContext {
  /** Paths being added, probed or hashed right now: the background work leaves them alone. */
  inProgress: Set<string>;
  notice: (text: string, clearAfterMs?: number) => void;
  alive: () => boolean;
}

/** The regular files among the paths; the others are named in a notice that clears itself. */
export async function keepRegularFiles(paths: string[], ctx: Pick<AddContext, 'notice'>): Promise<string[]> {
  // A path that cannot be checked is not taken; the notice below names it.
  const answers = await Promise.all(paths.map((p) => appApi.isFile(p).catch(() => false)));
  const kept = paths.filter((_, i) => answers[i]);
  const ignored = paths.filter((_, i) => !answers[i]);
  if (ignored.length > 0) {
    ctx.notice(
      t('project_settings.notice.ignored', { count: ignored.length, names: ignored.map(lastPathSegment).join(t('common.names.sep')) }),
      IGNORED_NOTICE_MS,
    );
  }
  return kept;
}

const heldBy = (view: ProjectView) => new Set(view.videos.flatMap((v) => [v.path, ...v.files]));

async function guarded<T>(job: () => Promise<T>): Promise<T> {
  const release = acquireBusyGuard();
  try {
    return await job();
  } finally {
    release();
  }
}

/**
 * Adds each path as a video of its own. Answers the number of videos added, or throws the
 * failure of the copy into the case (nothing is added then; copies already made stay).
 */
export async function addSeparateVideos(paths: string[], ctx: AddContext): Promise<number> {
  const regular = await keepRegularFiles(paths, ctx);
  const held = heldBy(activeProjectView());
  const fresh = regular.filter((p) => !held.has(p));
  if (fresh.length === 0) return 0;
  for (const p of fresh) ctx.inProgress.add(p);
  let used: { paths: string[]; filesMeta: Record<string, FileMeta> };
  let added = 0;
  try {
    used = await guarded(async () => {
      const copied = await copyIntoCaseIfSet(fresh);
      for (const p of fresh) ctx.inProgress.delete(p);
      for (const p of copied.paths) ctx.inProgress.add(p);
      for (const p of copied.paths) {
        try {
          await addVideo(stemOf(lastPathSegment(p)), [p], copied.filesMeta[p] ? { [p]: copied.filesMeta[p] } : {});
          added += 1;
        } catch (e) {
          ctx.notice(t('project_settings.notice.add.video.failed', { name: lastPathSegment(p), detail: appErrorText(e) }));
        }
      }
      return copied;
    });
  } catch (e) {
    for (const p of fresh) ctx.inProgress.delete(p);
    throw e;
  }
  try {
    await completeCreationTimes(activeProjectView());
  } catch (e) {
    console.warn('[video] backfill created times failed', e);
  }
  void probeAndHashInBackground(used.paths, ctx);
  return added;
}

const CHOOSER_NOTICE_MS = 6000;

/**
 * Adds separate videos and says what went wrong: a failed copy into the case with the error's
 * text, and for the drop chooser also when nothing was added.
 */
export async function addVideosReporting(paths: string[], ctx: AddContext, fromChooser = false): Promise<void> {
  const before = activeProjectView().videos.length;
  const clear = fromChooser ? CHOOSER_NOTICE_MS : undefined;
  try {
    await addSeparateVideos(paths, ctx);
  } catch (e) {
    if (fromChooser) console.error('[drop] 独立视频导入失败', e);
    const name = paths.map(lastPathSegment).join(t('common.names.sep'));
    ctx.notice(t('project_settings.notice.add.video.failed', { name, detail: appErrorText(e) }), clear);
    return;
  }
  if (fromChooser && activeProjectView().videos.length <= before) ctx.notice(t('project_settings.drop.nothingAdded'), clear);
}

/** Probes and hashes freshly added files without holding up the addition. */
async function probeAndHashInBackground(paths: string[], ctx: AddContext): Promise<void> {
  try {
    const results: Record<string, FileMeta> = {};
    for (const p of paths) {
      try {
        results[p] = probeFields(await probe(p));
      } catch {
        /* the background completion of the view tries again later */
      }
    }
    if (Object.keys(results).length > 0) await updateFilesMeta(results);
    await hashAndStore(paths);
  } finally {
    for (const p of paths) ctx.inProgress.delete(p);
  }
}

export interface SequenceEntry {
  path: string;
  meta?: ProbeMeta;
  error?: string;
}

/** Adds the listed files as one video in their list order; answers whether it was added. */
export async function addSequence(name: string, entries: SequenceEntry[], ctx: AddContext): Promise<boolean> {
  if (entries.length === 0) return false;
  const data: Record<string, FileMeta> = {};
  for (const e of entries) if (e.meta) data[e.path] = probeFields(e.meta);
  let paths: string[];
  try {
    paths = await guarded(async () => {
      const copied = await copyIntoCaseIfSet(entries.map((e) => e.path), data);
      await addVideo(name.trim() || undefined, copied.paths, copied.filesMeta, 'video');
      return copied.paths;
    });
  } catch (e) {
    ctx.notice(t('project_settings.notice.add.sequence.failed', { detail: appErrorText(e) }));
    return false;
  }
  try {
    await completeCreationTimes(activeProjectView());
  } catch (e) {
    console.warn('[video] backfill created times failed', e);
  }
  void hashAndStore(paths);
  return true;
}

/** Copies the pictures into the item's shots folder and adds them as one image set. */
export async function addImageSet(typedName: string, picked: string[], ctx: AddContext): Promise<boolean> {
  if (picked.length === 0) return false;
  const paths = naturalSort(picked);
  const folder = rawShotDir(activeProjectView());
  if (!folder) {
    ctx.notice(t('project_settings.add.images.no.dir'));
    return false;
  }
  // A folder that cannot be made fails the first copy below, which says why.
  await appApi.createDir(folder).catch(() => {});
  const failed = (e: unknown) => {
    ctx.notice(t('project_settings.add.images.copy.failed', { detail: appErrorText(e) }));
    return false;
  };
  return guarded(async () => {
    const copies: string[] = [];
    const data: Record<string, FileMeta> = {};
    for (const p of paths) {
      let copy: string;
      try {
        copy = await appApi.copyFileToDir(p, folder);
      } catch (e) {
        console.error('[imgset] 复制到截图目录失败', p, e);
        return failed(e);
      }
      // Unknown times are stored as unknown; the background completion reads them later.
      const times = await appApi.fileTimes([copy]).then((r) => r?.[copy], () => undefined);
      const created = typeof times?.createdMs === 'number' ? times.createdMs : null;
      const meta: FileMeta = {
        creationTime: created !== null ? new Date(created).toISOString() : '',
        originFilepath: copy,
        inCaseFileName: '',
      };
      if (created !== null) meta.fileCreatedMs = created;
      if (typeof times?.modifiedMs === 'number') meta.modifiedMs = times.modifiedMs;
      copies.push(copy);
      data[copy] = meta;
    }
    try {
      await addVideo(typedName.trim() || stemOf(lastPathSegment(paths[0]!)), copies, data, 'images');
    } catch (e) {
      return failed(e);
    }
    const set = activeProjectView().videos.find((v) => v.kind === 'images' && filesOf(v).includes(copies[0]!));
    if (set?.id) {
      try {
        await appApi.imageSetCreateShots(set.id);
      } catch (e) {
        // A backend without shots has none to make; any other failure is said: the set is
        // stored, its shots are not.
        if (asAppError(e).code !== UNKNOWN_COMMAND) {
          ctx.notice(t('project_settings.add.images.shots.failed', { detail: appErrorText(e) }));
        }
      }
    }
    return true;
  });
}
