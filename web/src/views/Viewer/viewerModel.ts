// The viewer's pure rules: which evidence item and shot to show, the order of the shots, where
// a shot's image lies, and the zoom steps.
import { isAbsoluteStoredPath, toForwardSlashes, trimTrailingSeparators } from '../../index/paths';
import { storageGet } from '../../lib/storage';

export const TARGET_KEY = 'nubix.viewer.target';

export interface ViewerShot {
  id: number;
  name: string;
  relPath: string;
  timeSecs?: number | null;
}

export interface StoredTarget {
  projectId: string;
  shotId: number;
}

/** The target the main window wrote before opening the viewer; null when absent or unreadable. */
export function readStoredTarget(): StoredTarget | null {
  try {
    const v = JSON.parse(storageGet(TARGET_KEY) ?? '') as unknown;
    if (!v || typeof v !== 'object') return null;
    const { projectId, shotId } = v as { projectId?: unknown; shotId?: unknown };
    return {
      projectId: typeof projectId === 'string' ? projectId : '',
      shotId: typeof shotId === 'number' && Number.isFinite(shotId) ? shotId : 0,
    };
  } catch {
    // An unreadable value counts as none: the backend's target decides.
    return null;
  }
}

/** The first non-empty evidence item and the first non-zero shot of the boot, the stored value and the backend's pair. */
export function chooseTarget(
  boot: { projectId: string; shotId: number },
  stored: StoredTarget | null,
  pair: unknown,
): { projectId: string; shotId: number } {
  const p = Array.isArray(pair) ? pair : [];
  const ids = [boot.projectId, stored?.projectId, typeof p[0] === 'string' ? p[0] : ''];
  const shots = [boot.shotId, stored?.shotId, typeof p[1] === 'number' ? p[1] : 0];
  return { projectId: ids.find((v) => !!v) ?? '', shotId: shots.find((v) => typeof v === 'number' && v !== 0) ?? 0 };
}

/** By time (a missing time counts as 0), then by id. */
export function sortShots<T extends ViewerShot>(shots: readonly T[]): T[] {
  const time = (s: ViewerShot) => (typeof s.timeSecs === 'number' && Number.isFinite(s.timeSecs) ? s.timeSecs : 0);
  return [...shots].sort((a, b) => time(a) - time(b) || a.id - b.id);
}

/** The index of the shot with this id, else 0. */
export function indexOfShot(shots: readonly ViewerShot[], shotId: number): number {
  const at = shots.findIndex((s) => s.id === shotId);
  return at < 0 ? 0 : at;
}

/** A shot's stored path as an absolute path: relative ones are joined to the case folder. */
export function resolveShotPath(path: string, caseDir: string): string {
  const p = toForwardSlashes(path);
  if (isAbsoluteStoredPath(p) || !caseDir) return p;
  return `${trimTrailingSeparators(toForwardSlashes(caseDir))}/${p}`;
}

export const ZOOM_MIN = 0.5;
export const ZOOM_MAX = 10;

/** A zoom rounded to three decimals and held within [0.5, 10]. */
export function clampZoom(z: number): number {
  return Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, Math.round(z * 1000) / 1000));
}

/** The offset that keeps the point c (from the area's centre) in place when the zoom goes from z0 to z1. */
export function zoomAbout(c: { x: number; y: number }, offset: { x: number; y: number }, z0: number, z1: number) {
  const q = z1 / z0;
  return { x: c.x - (c.x - offset.x) * q, y: c.y - (c.y - offset.y) * q };
}
