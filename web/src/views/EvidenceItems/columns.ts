// The nine columns of the video table: widths kept in local storage, resized by their grips.
import { storageGet, storageSet } from '../../index/storage';

export const COLUMNS_KEY = 'nubix.videomanage.cols';
export const defaultColumnWidths: readonly number[] = [52, 240, 170, 132, 50, 86, 52, 82, 64];
const TRUST_COLUMN = 3;
const TRUST_DEFAULT = 132;
const TRUST_MIN = 96;
const MIN_WIDTH = 40;
const MAX_WIDTH = 600;

/** The stored widths when they are nine numbers (a narrow trust column is widened), else the defaults. */
export function loadColumnWidths(): number[] {
  let stored: unknown = null;
  try {
    stored = JSON.parse(storageGet(COLUMNS_KEY) ?? 'null');
  } catch {
    // Unreadable widths are no widths: the defaults apply.
    stored = null;
  }
  if (!Array.isArray(stored) || stored.length !== defaultColumnWidths.length) return [...defaultColumnWidths];
  const widths = stored.map((v, i) => (typeof v === 'number' && Number.isFinite(v) ? v : defaultColumnWidths[i]!));
  const trust = stored[TRUST_COLUMN];
  if (typeof trust !== 'number' || !Number.isFinite(trust) || trust < TRUST_MIN) widths[TRUST_COLUMN] = TRUST_DEFAULT;
  return widths;
}

export function saveColumnWidths(widths: number[]): void {
  storageSet(COLUMNS_KEY, JSON.stringify(widths));
}

/** A column's width after its grip moved dx pixels from where the drag began. */
export function resizedWidth(startWidth: number, dx: number): number {
  return Math.min(MAX_WIDTH, Math.max(MIN_WIDTH, startWidth + dx));
}
