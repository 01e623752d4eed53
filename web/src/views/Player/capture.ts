// A capture apart from its screen: the frame (the element's own picture, else ffmpeg's frame of
// the file), the image and thumbnail files written into the case, the id of the source file, the
// record sent to the case database, and the strip entries that stand for the new shot.
import { appApi } from '../../index/appApi';
import { base64ToBytes } from '../../index/bytes';
import { reportDiagnostic } from '../../index/diagnostics';
import type { VideoView } from '../../index/types';
import type { EncodeStep, FrameEncoder } from './frameEncoder';
import { loadImage } from '../../index/mediaClient';
import { previewDataUrl, shotTimeOf, stemName } from '../../shots/shotHelpers';
import {
  applyPresetTags, captureShot, fileUrl, gapMeter, grabFrameWithFfmpeg, isStoredRelPath, reportFirstFree, writeShotBytes,
  type PresetTagsResult, type Shot, type StripEntry,
} from '../../shots/shots';

export type FrameSource = 'canvas' | 'ffmpeg';

export interface TakenFrame {
  png: Blob;
  thumb: Blob | null;
  src: FrameSource;
}

const pngBlob = (dataUrl: string) => new Blob([base64ToBytes(dataUrl) as BlobPart], { type: 'image/png' });

/** Whether the element has a frame to draw: a size and at least the current frame's data. */
export function hasFrame(el: HTMLVideoElement): boolean {
  return el.videoWidth > 0 && el.videoHeight > 0 && el.readyState >= 2;
}

/** The thumbnail of a PNG: the image loaded and drawn 480 pixels wide; null when it cannot be. */
export async function thumbnailOf(png: Blob): Promise<Blob | null> {
  const url = URL.createObjectURL(png);
  try {
    const img = await loadImage(url, 'player.error.imageDecode');
    const small = previewDataUrl(img, img.naturalWidth, img.naturalHeight);
    return small ? pngBlob(small) : null;
  } catch {
    return null;
  } finally {
    URL.revokeObjectURL(url);
  }
}

/**
 * The frame on screen as a PNG with its thumbnail: the element's own picture when the page may
 * read it, else ffmpeg's frame of `file` at `time`. Rejects with the text to show when neither
 * way gives a frame. `step` hears the steps reached ("draw", "png", "thumb").
 */
export async function takeFrame(
  el: HTMLVideoElement,
  encoder: Pick<FrameEncoder, 'encode'>,
  from: { file: string; time: number; ffmpeg: string | null },
  step: (s: EncodeStep) => void = () => {},
  thumbnail: (png: Blob) => Promise<Blob | null> = thumbnailOf,
): Promise<TakenFrame> {
  if (hasFrame(el)) {
    try {
      const f = await encoder.encode(el, step);
      return { png: f.png, thumb: f.thumb, src: 'canvas' };
    } catch {
      // A frame the web view will not let the page read is taken with ffmpeg.
    }
  }
  const png = pngBlob(await grabFrameWithFfmpeg(from.file, from.time, from.ffmpeg));
  // Without a thumbnail the strip shows the image, and a backfill makes one later.
  const thumb = await thumbnail(png);
  step('thumb');
  return { png, thumb, src: 'ffmpeg' };
}

/**
 * Writes the image into `rawDir` and, when there is a thumbnail and a thumbnail folder, the
 * thumbnail into `thumbsDir`, both at once. The image's failure rejects (a thumbnail written
 * meanwhile stays); the thumbnail's only leaves it without a path.
 */
export async function writeShotFiles(rawDir: string, thumbsDir: string, name: string, png: Blob, thumb: Blob | null): Promise<{ path: string; thumbPath: string | null }> {
  const [image, small] = await Promise.allSettled([
    writeShotBytes(rawDir, name, png),
    thumb && thumbsDir ? writeShotBytes(thumbsDir, name, thumb) : Promise.resolve(''),
  ]);
  if (image.status === 'rejected') throw image.reason;
  return { path: image.value, thumbPath: small.status === 'fulfilled' && small.value ? small.value : null };
}

/**
 * The ids of source files: the video's own `fileIds` entry, else an id found before in this tab,
 * else an entry of the video whose file has the same stem, else the backend's answer. Ids found
 * the last two ways are kept for the tab's life.
 */
export class FileIds {
  private readonly known: Record<string, number> = {};

  constructor(private readonly lookup: (path: string) => Promise<number | null> = (p) => appApi.videoFileIdByPath(p)) {}

  async of(video: VideoView | undefined, file: string): Promise<number | null> {
    const direct = video?.fileIds[file];
    if (direct) return direct;
    if (this.known[file]) return this.known[file]!;
    if (video) {
      const same = Object.entries(video.fileIds).find(([p, id]) => id > 0 && stemName(p) === stemName(file));
      if (same) return (this.known[file] = same[1]);
    }
    try {
      const id = await this.lookup(file);
      if (id) this.known[file] = id;
      return id || null;
    } catch {
      return null;
    }
  }
}

/** The details of the notice for a source file without an id; `keys` is null when the video has no ids. */
export function missingFileIdDetails(video: VideoView | undefined, file: string): { path: string; cur: string; keys: string | null } {
  const keys = video ? Object.keys(video.fileIds).slice(0, 3).join(' | ') : '';
  return { path: file, cur: video?.id || '-', keys: keys || null };
}

/** The figures of one `shot_upsert`: its duration, the longest pause of a 100 ms timer, wall clock. */
export interface UpsertFigures {
  ipc: number;
  gap: number;
  beats: number;
  tSend: number;
  tRes: number;
}

/** Stores the record; resolves with the row as stored and the call's figures, rejects with its error. */
export async function upsertShot(record: Shot): Promise<{ saved: Shot; figures: UpsertFigures }> {
  const tSend = Date.now();
  const meter = gapMeter(100);
  try {
    const saved = await appApi.shotUpsert(record);
    const tRes = Date.now();
    const { gap, beats } = meter.stop();
    return { saved, figures: { ipc: tRes - tSend, gap, beats, tSend, tRes } };
  } catch (e) {
    meter.stop();
    throw e;
  }
}

/**
 * The strip entry that stands for a shot from its file write until its record arrives: a negative
 * id (minus the time in ms), the written image's address, the thumbnail's object URL.
 */
export function pendingEntry(f: { name: string; time: number; file: string; path: string; base: string; thumbRelPath: string | null; thumbUrl: string | null; now: number }): StripEntry {
  return {
    id: -f.now, name: f.name, time: f.time, logicPos: null, videoName: stemName(f.file), url: fileUrl(f.base, f.path, f.now),
    path: f.path, thumbRelPath: f.thumbRelPath, thumbUrl: f.thumbUrl, featured: 0, focusPurpose: '', focusNote: '',
  };
}

/**
 * The strip entry of a recorded shot: the image and thumbnail the page already holds (object URLs),
 * else the stored thumbnail's address.
 */
export function recordedEntry(saved: Shot, f: { name: string; file: string; path: string; imageUrl: string; thumbUrl: string | null; base: string; resolve: (rel: string) => string; now: number }): StripEntry {
  const thumbRelPath = isStoredRelPath(saved.thumbRelPath) ? saved.thumbRelPath : null;
  return {
    id: saved.id, name: f.name, time: shotTimeOf(saved), logicPos: null, videoName: stemName(f.file), url: f.imageUrl, path: f.path,
    thumbRelPath,
    thumbUrl: f.thumbUrl ?? (thumbRelPath ? fileUrl(f.base, f.resolve(thumbRelPath), f.now) : null),
    featured: saved.featured ?? 0, focusPurpose: '', focusNote: '',
  };
}

/** Puts `entry` into the strip in time order, in place of any entry of the same name or id. */
export function withEntry(entries: StripEntry[], entry: StripEntry): StripEntry[] {
  return [...entries.filter((e) => e.name !== entry.name && e.id !== entry.id), entry].sort((a, b) => a.time - b.time);
}

/** What became of a capture's record. */
export type Recorded =
  | { kind: 'no-file'; details: { path: string; cur: string; keys: string | null } }
  | { kind: 'failed'; error: unknown }
  | { kind: 'saved'; saved: Shot; entry: StripEntry; figures: UpsertFigures; tags: Promise<PresetTagsResult> };

/** A capture whose files are written, to be recorded. */
export interface WrittenShot {
  file: string;
  video: VideoView | undefined;
  itemId: string;
  name: string;
  path: string;
  relPath: string;
  time: number;
  thumbRelPath: string | null;
  imageUrl: string;
  thumbUrl: string | null;
  /** The evidence item's stored preset tags and the video's locked ones. */
  presetTags: number[];
  /** The video's locked tags alone, for the report. */
  lockedTags: number[];
  base: string;
  resolve: (rel: string) => string;
}

/**
 * Records a written shot: the source file's id, `shot_upsert`, then the preset tags, which are not
 * waited for (`tags` settles when they are applied). `step` hears "fileid", "db" and "tags". The
 * files stay on disk whatever becomes of the record.
 */
export async function recordCapture(w: WrittenShot, fileIds: FileIds, step: (s: string) => void = () => {}): Promise<Recorded> {
  reportFirstFree('SHOT_MAINBLOCK', 'after');
  const fileId = await fileIds.of(w.video, w.file);
  step('fileid');
  if (!fileId) {
    console.warn('shot_upsert 跳过：找不到物理文件 id', { path: w.file, video: w.video?.id });
    return { kind: 'no-file', details: missingFileIdDetails(w.video, w.file) };
  }
  const record = captureShot({ fileId, relPath: w.relPath, thumbRelPath: w.thumbRelPath, name: w.name, timeSecs: w.time, now: Date.now() });
  reportFirstFree('UPSERT_BLOCK', 'delay');
  let upserted;
  try {
    upserted = await upsertShot(record);
  } catch (error) {
    console.warn('shot_upsert 失败', error);
    return { kind: 'failed', error };
  }
  const { saved, figures } = upserted;
  step('db');
  const tags = applyPresetTags(saved.id, [...new Set(w.presetTags)]);
  step('tags');
  const vid = w.video?.id ?? '';
  reportDiagnostic('SHOT_PRESET', JSON.stringify({ vid, cur: vid, proj: w.itemId, preset: w.lockedTags, shot: saved.id, err: '' })).catch(() => {});
  const entry = recordedEntry(saved, { name: w.name, file: w.file, path: w.path, imageUrl: w.imageUrl, thumbUrl: w.thumbUrl, base: w.base, resolve: w.resolve, now: Date.now() });
  return { kind: 'saved', saved, entry, figures, tags };
}
