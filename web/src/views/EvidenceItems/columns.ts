// The nine columns of the video table: widths kept in local storage, resized by their grips,
// and the steps by which the table gives way when its box is narrower than its columns.
import { storageGet, storageSet } from '../../lib/storage';

export const COLUMNS_KEY = 'nubix.videomanage.cols';
export const defaultColumnWidths: readonly number[] = [52, 240, 170, 132, 50, 86, 52, 82, 64];
export const TRUST_COLUMN = 3;
const TRUST_DEFAULT = 132;
const TRUST_MIN = 96;
const MIN_WIDTH = 40;
const MAX_WIDTH = 600;
const NAME_COLUMN = 1;
const NAME_MIN = 120;
const LIST_MIN = 96;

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

/**
 * What gives way, in this order, while the table is wider than its box: the black-screen
 * transcode and the clip count go, then the name column lets go of its own width down to 120
 * pixels, then the screenshot count, the duration, the trust marks and the categories go. The
 * index, the name and the actions always stay. A column that went shows its value in the row's
 * expanded part.
 */
export const GIVE_WAY: readonly ('name' | number)[] = [7, 4, 'name', 6, 5, 3, 2];

/** The categories and trust columns, whose cells are at least 96 pixels wide. */
export const isListColumn = (i: number) => i === 2 || i === TRUST_COLUMN;

/** The widths of the table's box at which each step of GIVE_WAY was taken, in order. */
export type GivenWay = readonly number[];

/**
 * The next state after the table was measured in a box `box` pixels wide: one more step while the
 * table is wider than the box; one step back once the box is wider than it was when the last step
 * was taken (the step is taken again at the next measure if the table still does not fit). The
 * same array when nothing changes.
 */
export function fitStep(given: GivenWay, box: number, overflowing: boolean): GivenWay {
  if (overflowing) return given.length < GIVE_WAY.length ? [...given, box] : given;
  const last = given[given.length - 1];
  return last !== undefined && box > last ? given.slice(0, -1) : given;
}

/** The columns that have gone after the steps taken. */
export function hiddenColumns(given: GivenWay): Set<number> {
  return new Set(GIVE_WAY.slice(0, given.length).filter((c): c is number => c !== 'name'));
}

/**
 * The grid's column sizes for the shown columns. The name column takes what is left over, never
 * less than its own width (120 pixels once it has given way, and never less than 120); the
 * categories and trust columns want their width and never go below 96 pixels; every other
 * column wants its width. A column is never narrower than its widest word or control (its
 * min-content), so no header or value is cut: the table gives way instead (GIVE_WAY).
 */
export function columnTemplate(widths: readonly number[], given: GivenWay): string {
  const hidden = hiddenColumns(given);
  const nameGiven = GIVE_WAY.slice(0, given.length).includes('name');
  const nameMin = nameGiven ? NAME_MIN : Math.max(NAME_MIN, widths[NAME_COLUMN] ?? NAME_MIN);
  return widths
    .map((w, i) => {
      if (hidden.has(i)) return '';
      if (i === NAME_COLUMN) return `minmax(${nameMin}px, 1fr)`;
      // Their cells hold at least 96 pixels themselves (class "list"), which min-content takes in.
      if (isListColumn(i)) return `minmax(min-content, ${Math.max(LIST_MIN, w)}px)`;
      return `minmax(min-content, ${w}px)`;
    })
    .filter(Boolean)
    .join(' ');
}
