// Small shot functions shared by the player, the shot-detail editor and the review tabs.
import { appApi } from '../index/appApi';
import { DEMO_BLOCKED, demoBlocked } from '../index/demoMode';
import { raise } from '../index/events';
import { lastPathSegment, stemOf } from '../index/paths';
import { storageGet, storageSet } from '../lib/storage';
import type { FileMeta } from '../index/types';

export const SHOTS_EVENT = 'nubix:shots';

type Translate = (key: string, params?: Record<string, unknown>) => string;

/** The page-wide hand-over of captured shots and of a pending jump into the player. */
export const shotHandover: {
  toAssemble: { name: string; imageUrl: string }[];
  toAnnotate: unknown;
  pendingSeek: { videoId: string; time: number } | null;
} = { toAssemble: [], toAnnotate: null, pendingSeek: null };

export const HEVC_PROBE_CODECS = ['hev1.1.6.L93.B0', 'hev1.2.4.L153.B0', 'hvc1.1.6.L93.B0', 'hvc1.2.4.L153.B0'] as const;
export const PREVIEW_WIDTH = 480;

/**
 * Deletes a shot: its record first, then its image. A record that cannot be removed, or an image
 * that exists and cannot be removed, rejects with that error; an image already gone is no
 * failure. Answers "image-set" when the shot was one image of an image set.
 */
export async function deleteShot(path: string, relPath: string): Promise<'image-set' | 'normal'> {
  if (demoBlocked()) throw new Error(DEMO_BLOCKED);
  let imageSet = false;
  try {
    imageSet = (await appApi.shotRemoveImageSet(relPath)) === true;
  } catch (e) {
    // An image-set check that fails leaves the plain removal to decide.
    void e;
  }
  if (!imageSet) await appApi.shotRemove(relPath);
  try {
    // The backend counts a file that is already gone as removed.
    if (path) await appApi.removeFile(path);
  } finally {
    raise(SHOTS_EVENT);
  }
  return imageSet ? 'image-set' : 'normal';
}

export const VIEWER_TARGET_KEY = 'nubix.viewer.target';

/** Opens the viewer window on a shot, leaving the target where the viewer looks for it first. */
export async function openShotViewer(projectId: string, shotId: number, title: string): Promise<void> {
  storageSet(VIEWER_TARGET_KEY, JSON.stringify({ projectId, shotId }));
  await appApi.openViewerWindow(projectId, shotId, title);
}

const FLOAT_POS_KEY = 'nubix.floatPos';

export function loadFloatPos(): { x: number; y: number } | null {
  try {
    const v = JSON.parse(storageGet(FLOAT_POS_KEY) ?? '') as unknown;
    if (v && typeof v === 'object' && typeof (v as { x: unknown }).x === 'number' && typeof (v as { y: unknown }).y === 'number') {
      return { x: (v as { x: number }).x, y: (v as { y: number }).y };
    }
  } catch {
    // A missing or unreadable position opens the panel at its first placement.
  }
  return null;
}

export function saveFloatPos(pos: { x: number; y: number }): void {
  try {
    localStorage.setItem(FLOAT_POS_KEY, JSON.stringify(pos));
  } catch (e) {
    console.warn('保存浮动面板位置失败', e);
  }
}

export function fileAttrText(name: string, facts: FileMeta | null | undefined, t: Translate): string {
  const lines = [name];
  if (!facts) {
    lines.push(t('player.fileattr.none'));
    return lines.join('\n');
  }
  const num = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) && v !== 0 ? v : null);
  const size = num(facts.sizeBytes);
  if (size !== null) lines.push(t('player.fileattr.size', { size: (size / 1024 / 1024).toFixed(1) }));
  const secs = num(facts.duration);
  if (secs !== null) lines.push(t('player.fileattr.duration', { secs: secs.toFixed(1) }));
  const w = num(facts.width);
  const h = num(facts.height);
  if (w !== null && h !== null) lines.push(t('player.fileattr.resolution', { width: String(w), height: String(h) }));
  if (facts.codec) lines.push(t('player.fileattr.codec', { codec: facts.codec }));
  if (facts.hash) lines.push(`SHA-256：${String(facts.hash).slice(0, 16)}…`);
  return lines.join('\n');
}

export const baseName = (path: string): string => lastPathSegment(path);
export const stemName = (path: string): string => stemOf(baseName(path));

/** A tag's key label: its shortcut, else 1-9 by position, else a letter. */
export function tagKeyLabel(shortcut: number | null | undefined, position: number): string {
  if (typeof shortcut === 'number' && shortcut > 0) return String(shortcut);
  if (position >= 0 && position < 9) return String(position + 1);
  return String.fromCharCode(97 + ((((position - 9) % 26) + 26) % 26));
}

export function shotTimeOf(shot: { timeSecs?: number | null; name?: string | null }): number {
  if (typeof shot.timeSecs === 'number') return shot.timeSecs;
  const m = /@(\d+(?:\.\d+)?)\.png$/i.exec(shot.name ?? '');
  return m ? Number(m[1]) : 0;
}

export function shotFileName(videoPath: string, secs: number): string {
  return `${stemName(videoPath)}@${secs.toFixed(2)}.png`;
}

export function canPlayHevc(): boolean {
  try {
    const v = document.createElement('video');
    return HEVC_PROBE_CODECS.some((c) => v.canPlayType(`video/mp4; codecs="${c}"`) !== '');
  } catch {
    // Nothing to ask: the web view is taken not to play HEVC.
    return false;
  }
}

export function remainText(secs: number, t: Translate): string {
  const n = Math.max(0, Math.round(Number.isFinite(secs) ? secs : 0));
  if (n >= 60) return t('player.remain.mins', { mins: Math.floor(n / 60), secs: n % 60 });
  return t('player.remain.secs', { secs: n });
}

/** The annotation items of a value in any stored form: the bare items, their text, or a document. */
export function annotationItemsOf(value: unknown): unknown[] {
  if (Array.isArray(value)) return value;
  if (typeof value === 'string') {
    try {
      const parsed = JSON.parse(value) as unknown;
      return Array.isArray(parsed) ? parsed : [];
    } catch {
      return [];
    }
  }
  if (value && typeof value === 'object') {
    const items = (value as { items?: unknown }).items;
    return Array.isArray(items) ? items : [];
  }
  return [];
}

export function previewSize(width: number, height: number): { width: number; height: number } {
  return { width: PREVIEW_WIDTH, height: Math.max(1, Math.round((PREVIEW_WIDTH * height) / Math.max(1, width))) };
}

export function previewDataUrl(source: CanvasImageSource, width: number, height: number): string {
  const size = previewSize(width, height);
  const canvas = document.createElement('canvas');
  canvas.width = size.width;
  canvas.height = size.height;
  const ctx = canvas.getContext('2d');
  if (!ctx) return '';
  ctx.drawImage(source, 0, 0, size.width, size.height);
  return canvas.toDataURL('image/png');
}
