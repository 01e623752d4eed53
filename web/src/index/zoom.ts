// The interface zoom: a few fixed steps, applied by the web view when it can, else by style.
import { setWebviewZoom } from './host';

export const zoomSteps = [0.6, 0.75, 0.8, 0.9, 1, 1.1, 1.25] as const;
const MIN = 0.6;
const MAX = 1.25;

/** A zoom factor from any stored value: not a finite number gives 1; two decimals; 0.6 to 1.25. */
export function clampZoom(value: unknown): number {
  const n = typeof value === 'number' ? value : Number(value);
  if (typeof value !== 'number' && typeof value !== 'string') return 1;
  if (!Number.isFinite(n)) return 1;
  return Math.min(MAX, Math.max(MIN, Math.round(n * 100) / 100));
}

export type ZoomMethod = 'native' | 'css' | 'none';

/** Zooms the interface; resolves with how it was done. */
export async function applyUiZoom(value: unknown): Promise<ZoomMethod> {
  const z = clampZoom(value);
  const root = document.documentElement;
  root.style.setProperty('--ui-zoom', String(z));
  try {
    await setWebviewZoom(z);
    root.style.removeProperty('zoom');
    return 'native';
  } catch {
    // The web view cannot zoom itself: the style sheet zooms, and failing that nothing does,
    // which the caller learns from the answer.
    try {
      root.style.setProperty('zoom', String(z));
      return 'css';
    } catch {
      return 'none';
    }
  }
}
