// The shot record as the page handles it, the strip entries made from it, and the writing
// helpers of a capture.
import { t } from '../i18n';
import { appApi } from '../index/appApi';
import { appErrorText } from '../index/appError';
import { base64ToBytes, bytesToBase64 } from '../index/bytes';
import { reportDiagnostic } from '../index/diagnostics';
import { fetchImageBytes, streamUrlWith, writeBytesHttp } from '../index/mediaClient';
import { applyTags } from '../index/tagStore';
import type { Shot, VideoView } from '../index/types';
import { shotTimeOf, stemName } from './shotHelpers';

export type { Shot } from '../index/types';

export interface StripEntry {
  id: number;
  name: string;
  time: number;
  logicPos: null;
  videoName: string;
  url: string;
  path: string;
  thumbRelPath: string | null;
  thumbUrl: string | null;
  featured: number;
  focusPurpose: string;
  focusNote: string;
}

export interface SeekMark {
  id: number;
  time: number;
  videoName: string;
  name: string;
}

/** A file's address on the media server; `v` busts the web view's cache when the file changed. */
export function fileUrl(base: string, path: string, v?: number): string {
  const url = streamUrlWith(base, path);
  return v === undefined ? url : `${url}&v=${v}`;
}

/**
 * Whether a stored thumbnail path can be used as it stands: relative, not a leftover ".thumb"
 * name, not a drive, a share or a Unix root.
 */
export function isStoredRelPath(p: string | null | undefined): p is string {
  if (!p) return false;
  if (/\.thumb$/i.test(p)) return false;
  if (/^[A-Za-z]:/.test(p)) return false;
  return !(p.startsWith('\\\\') || p.startsWith('/'));
}

/** Whether a stored shot path still has its old absolute Windows form. */
export function needsPathRepair(relPath: string): boolean {
  return /^[A-Za-z]:/.test(relPath) || relPath.startsWith('\\\\') || relPath.includes('\\\\?\\');
}

/** The source file of a shot: the file with its id, else the first whose stem is the name's part before "@". */
export function resolveShotVideo(videos: VideoView[], shot: { fileId: number; name: string }): string | null {
  for (const v of videos) {
    for (const [path, id] of Object.entries(v.fileIds)) if (id === shot.fileId) return path;
  }
  const at = shot.name.indexOf('@');
  const stem = at >= 0 ? shot.name.slice(0, at) : null;
  if (stem === null) return null;
  for (const v of videos) {
    for (const f of v.files.length > 0 ? v.files : [v.path]) if (f && stemName(f) === stem) return f;
  }
  return null;
}

/** Strip entries and seek-bar marks of a video's shots, both sorted by time. */
export function stripFromShots(
  shots: Shot[],
  videos: VideoView[],
  base: string,
  resolve: (p: string) => string,
): { entries: StripEntry[]; marks: SeekMark[] } {
  const stemById = new Map<number, string>();
  for (const v of videos) for (const [p, id] of Object.entries(v.fileIds)) stemById.set(id, stemName(p));
  const entries: StripEntry[] = [];
  const marks: SeekMark[] = [];
  for (const s of shots) {
    const src = stemById.has(s.fileId) ? null : resolveShotVideo(videos, s);
    const videoName = stemById.get(s.fileId) ?? (src ? stemName(src) : '');
    const time = shotTimeOf(s);
    const path = resolve(s.relPath);
    const thumb = isStoredRelPath(s.thumbRelPath) ? s.thumbRelPath : null;
    marks.push({ id: s.id, time, videoName, name: s.name });
    entries.push({
      id: s.id,
      name: s.name,
      time,
      logicPos: null,
      videoName,
      url: fileUrl(base, path, s.updatedMs),
      path,
      thumbRelPath: thumb,
      thumbUrl: thumb ? fileUrl(base, resolve(thumb), s.updatedMs) : null,
      featured: s.featured ?? 0,
      focusPurpose: s.focusPurpose ?? '',
      focusNote: s.focusNote ?? '',
    });
  }
  const byTime = (a: { time: number }, b: { time: number }) => a.time - b.time;
  return { entries: entries.sort(byTime), marks: marks.sort(byTime) };
}

/** The record of a new capture. */
export function captureShot(fields: { fileId: number; relPath: string; thumbRelPath: string | null; name: string; timeSecs: number; now: number }): Shot {
  return {
    id: 0,
    fileId: fields.fileId,
    relPath: fields.relPath,
    thumbRelPath: fields.thumbRelPath,
    name: fields.name,
    featured: 0,
    focusPurpose: '',
    focusNote: '',
    videoName: '',
    logicalTime: 0,
    videoId: '',
    timeSecs: fields.timeSecs,
    voiceRelPath: null,
    voiceMs: null,
    layout: null,
    wmFixed: null,
    wmApplied: null,
    createdMs: fields.now,
    updatedMs: fields.now,
  };
}

/** The record of one image of an image set, which is a shot by itself. */
export function imageSetShot(fields: { fileId: number; relPath: string; name: string; index: number; videoId: string; now: number }): Shot {
  return {
    ...captureShot({ fileId: fields.fileId, relPath: fields.relPath, thumbRelPath: null, name: fields.name, timeSecs: fields.index, now: fields.now }),
    logicalTime: fields.index,
    videoId: fields.videoId,
  };
}

/** Writes bytes as a file of a shot folder, at the place the backend names inside the open case. */
export async function writeShotBytes(folder: string, name: string, bytes: Uint8Array | Blob, suffix = ''): Promise<string> {
  const path = await appApi.shotWriteTarget(folder, `${name}${suffix}`);
  await writeBytesHttp(path, bytes, false);
  return path;
}

export function writeShotDataUrl(folder: string, name: string, dataUrl: string, suffix = ''): Promise<string> {
  return writeShotBytes(folder, name, base64ToBytes(dataUrl), suffix);
}

export function canvasToPng(canvas: HTMLCanvasElement): Promise<Blob> {
  return new Promise((resolve, reject) => {
    canvas.toBlob((blob) => (blob ? resolve(blob) : reject(new Error('canvas.toBlob 失败'))), 'image/png');
  });
}

/**
 * A frame grabbed by ffmpeg as a PNG data URL. Rejects with the text the player shows; the
 * temporary frame file is removed without waiting.
 */
export async function grabFrameWithFfmpeg(file: string, time: number, ffmpeg: string | null): Promise<string> {
  if (!ffmpeg || !file) throw new Error(t('player.notice.shot.blocked.no.ffmpeg'));
  try {
    const tmp = await appApi.videoFramePath(file, time, ffmpeg);
    const { bytes } = await fetchImageBytes(tmp);
    // A temporary frame left behind lives in the system's temporary folder only.
    appApi.removeFile(tmp).catch(() => {});
    return `data:image/png;base64,${await bytesToBase64(bytes)}`;
  } catch (e) {
    throw new Error(t('player.notice.shot.failed', { detail: appErrorText(e) }));
  }
}

/**
 * A timer ticking every `everyMs` while a step runs. `stop()` answers the longest pause between
 * ticks (the start and the stop count as ticks), which tells how long the page was blocked,
 * and the number of ticks.
 */
export function gapMeter(everyMs: number): { stop: () => { gap: number; beats: number } } {
  let last = Date.now();
  let gap = 0;
  let beats = 0;
  const beat = () => {
    const now = Date.now();
    gap = Math.max(gap, now - last);
    last = now;
  };
  const timer = setInterval(() => {
    beat();
    beats += 1;
  }, everyMs);
  return {
    stop: () => {
      clearInterval(timer);
      beat();
      return { gap, beats };
    },
  };
}

/** Reports `code` with {`member`: milliseconds until the page is first free again}. */
export function reportFirstFree(code: string, member: string): void {
  const start = Date.now();
  setTimeout(() => {
    reportDiagnostic(code, JSON.stringify({ [member]: Date.now() - start })).catch(() => {});
  }, 0);
}

/** How the preset tags of a capture went: the error text (empty when applied), duration, longest pause. */
export interface PresetTagsResult {
  err: string;
  ms: number;
  gap: number;
}

/**
 * Applies the preset tags to a new shot and reports how long it took. `err` is the error text
 * when they could not be applied (the shot itself stays), else the empty text.
 */
export async function applyPresetTags(shotId: number, tagIds: number[]): Promise<PresetTagsResult> {
  if (tagIds.length === 0) return { err: '', ms: 0, gap: 0 };
  const start = Date.now();
  const meter = gapMeter(50);
  let err = '';
  try {
    await applyTags([shotId], tagIds, []);
  } catch (e) {
    err = appErrorText(e);
  }
  const { gap } = meter.stop();
  const result = { ms: Date.now() - start, gap, err };
  reportDiagnostic('SHOT_TAGS', JSON.stringify(result)).catch(() => {});
  return result;
}

const IMAGE_EXT = /\.(png|jpe?g|webp|bmp|gif)$/i;

/** Whether a video is a set of pictures rather than a recording. */
export function isImageSetVideo(v: { kind?: string; files: string[]; path: string }): boolean {
  if (v.kind === 'images') return true;
  const files = v.files.length > 0 ? v.files : [v.path];
  return files.length > 0 && files.every((f) => IMAGE_EXT.test(f));
}
