// Conversions between the backend's evidence item record and the page form the views edit.
import { resolveFile } from './casePaths';
import { lastPathSegment } from './paths';
import { annotateDefaults, dedupDefaults, newLocalId, normalizeProjectSetting, plainObject, videoSortDefaults } from './projectDefaults';
import type { FileMeta, Json, Project, ProjectView, Video, VideoFile, VideoView } from './types';

function fileMetaOf(f: VideoFile): FileMeta {
  const m: FileMeta = {
    creationTime: f.creationTime,
    modifiedMs: f.modifiedMs,
    sizeBytes: f.sizeBytes,
    duration: f.duration,
    bitrate: f.bitrate,
    width: f.width,
    height: f.height,
    codec: f.codec,
    embeddedLocation: f.embeddedLocation,
    hash: f.hash,
    hashMs: f.hashMs,
  };
  if (f.originFilepath) m.originFilepath = f.originFilepath;
  if (f.inCaseFileName) m.inCaseFileName = f.inCaseFileName;
  if (f.transcodedPath) m.transcodedPath = f.transcodedPath;
  if (f.actualProcessing) m.actualProcessing = f.actualProcessing;
  if (f.transcodedMs !== null && f.transcodedMs !== undefined) m.transcodedMs = f.transcodedMs;
  return m;
}

function videoToView(v: Video, index: number): VideoView {
  const files = (v.files ?? []).map(resolveFile);
  const filesMeta: Record<string, FileMeta> = {};
  const fileIds: Record<string, number> = {};
  (v.files ?? []).forEach((f, k) => {
    filesMeta[files[k]!] = fileMetaOf(f);
    fileIds[files[k]!] = f.id;
  });
  const view: VideoView = {
    id: v.id,
    kind: v.kind === 'images' ? 'images' : 'video',
    path: files[0] ?? '',
    files,
    name: v.name ?? '',
    filesMeta,
    fileIds,
    position: v.position ?? 0,
    addedMs: v.addedMs ?? index,
    done: v.done === true,
  };
  const created = v.files?.[0]?.fileCreatedMs;
  if (created !== null && created !== undefined) view.createdMs = created;
  return view;
}

export function projectToView(p: Project): ProjectView {
  const current = p.videos.find((v) => v.id === p.currentVideoId);
  return {
    id: p.id,
    name: p.name,
    videos: p.videos.map(videoToView),
    currentVideoPath: current && current.files.length > 0 ? resolveFile(current.files[0]!) : '',
    videoSort: { ...videoSortDefaults, ...plainObject(p.videoSort) },
    workDir: p.workDir,
    screenshotDir: p.screenshotDir,
    outDir: p.outDir,
    scaleCounter: p.scaleCounter,
    setting: normalizeProjectSetting(p.setting),
    annotate: { ...annotateDefaults, ...plainObject(p.annotate) },
    dedup: { ...dedupDefaults, ...plainObject(p.dedup), global: true, precision: 92 },
  };
}

const metaNumbers = ['sizeBytes', 'modifiedMs', 'duration', 'bitrate', 'width', 'height', 'hash', 'hashMs',
  'transcodedPath', 'transcodedMs'] as const;
const metaTexts = ['creationTime', 'codec', 'embeddedLocation', 'actualProcessing'] as const;

/** A new file record built from a path and what the page knows of it. */
export function newVideoFile(
  path: string,
  seqIndex: number,
  meta: FileMeta,
  videoId: string,
  fileCreatedMs: number | null,
  now: number,
  id = 0,
): VideoFile {
  const num = (v: unknown) => (typeof v === 'number' ? v : null);
  const text = (v: unknown) => (typeof v === 'string' ? v : '');
  return {
    id,
    videoId,
    seqIndex,
    fileName: lastPathSegment(path),
    location: '',
    fileCreatedMs,
    createdMs: now,
    sizeBytes: num(meta.sizeBytes),
    hashMs: num(meta.hashMs),
    modifiedMs: num(meta.modifiedMs),
    duration: num(meta.duration),
    bitrate: num(meta.bitrate),
    width: num(meta.width),
    height: num(meta.height),
    transcodedMs: num(meta.transcodedMs),
    hash: text(meta.hash),
    creationTime: text(meta.creationTime),
    embeddedLocation: text(meta.embeddedLocation),
    codec: text(meta.codec),
    container: text(meta.container),
    suggestedProcessing: text(meta.suggestedProcessing),
    actualProcessing: text(meta.actualProcessing),
    inCaseFileName: text(meta.inCaseFileName),
    transcodedPath: text(meta.transcodedPath),
    originFilepath: typeof meta.originFilepath === 'string' ? meta.originFilepath : path,
  };
}

/** The backend record of a page form, keeping what the page form does not carry from `prev`. */
export function viewToProject(view: ProjectView, prev: Project | undefined, caseId: string): Project {
  const now = Date.now();
  const prevVideos = prev?.videos ?? [];
  const videos: Video[] = view.videos.map((vv, i) => {
    let pv = vv.id ? prevVideos.find((p) => p.id === vv.id) : undefined;
    pv ??= prevVideos.find((p) => p.files.length > 0 && resolveFile(p.files[0]!) === vv.path);
    const metaOf = (path: string) => vv.filesMeta?.[path];
    if (pv) {
      const files = pv.files.map((f, k) => {
        const own = resolveFile(f);
        const meta = metaOf(vv.files?.[k] ?? own) ?? metaOf(own);
        const nf: VideoFile = { ...f };
        if (k === 0 && vv.createdMs !== undefined && vv.createdMs !== null) nf.fileCreatedMs = vv.createdMs;
        if (meta) {
          const out = nf as unknown as Record<string, unknown>;
          for (const key of metaNumbers) if (meta[key] !== undefined && meta[key] !== null) out[key] = meta[key];
          for (const key of metaTexts) if (meta[key]) out[key] = meta[key];
        }
        return nf;
      });
      return {
        ...pv,
        sortSeq: i,
        position: vv.position ?? pv.position ?? 0,
        done: vv.done === true,
        addedMs: vv.addedMs ?? pv.addedMs,
        files,
      };
    }
    const id = vv.id || newLocalId();
    const paths = vv.files?.length ? vv.files : [vv.path];
    return {
      id,
      projectId: view.id,
      kind: vv.kind === 'images' ? 'images' : 'video',
      sortSeq: i,
      name: vv.name ?? '',
      meaning: '',
      aspectRatio: '',
      resolution: '',
      position: vv.position ?? 0,
      done: vv.done === true,
      addedMs: vv.addedMs ?? now,
      files: paths.map((p, k) =>
        newVideoFile(p, k, metaOf(p) ?? {}, id, vv.createdMs ?? null, now, vv.fileIds?.[p] ?? 0),
      ),
    };
  });
  const current = view.currentVideoPath
    ? videos.find((v) => v.files.some((f) => resolveFile(f) === view.currentVideoPath))
    : undefined;
  return {
    id: view.id,
    caseId,
    name: view.name,
    currentVideoId: current?.id ?? '',
    workDir: view.workDir,
    screenshotDir: view.screenshotDir,
    outDir: view.outDir,
    scaleCounter: view.scaleCounter,
    videoSort: view.videoSort as unknown as Json,
    setting: view.setting as unknown as Json,
    annotate: view.annotate as unknown as Json,
    dedup: view.dedup as unknown as Json,
    remark: prev?.remark ?? '',
    createdMs: prev?.createdMs ?? now,
    updatedMs: now,
    videos,
  };
}
