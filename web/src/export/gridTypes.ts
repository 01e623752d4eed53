// The records the image-grid writers share: the images handed to them, the options that steer
// them, the evidence list they may print first, and the grid arithmetic both writers follow.

export interface GridImage {
  name: string;
  bytes: Uint8Array;
  width: number;
  height: number;
  /** "image/jpeg" is embedded as JPEG; anything else must be PNG bytes. */
  mime: string;
}

export interface EvidenceFileEntry {
  path: string;
  fileName: string;
  duration: string;
  size: string;
  hash: string;
  noHash: boolean;
}

export interface EvidenceEntry {
  name: string;
  files: EvidenceFileEntry[];
}

export interface GridExportOptions {
  cols: number;
  rows: number;
  marginPt: number;
  fillPct?: number;
  headerText?: string;
  showPageNo?: boolean;
  showFileName?: boolean;
  showTotalPages?: boolean;
  pageStart?: number;
  verticalFirst?: boolean;
  landscape?: boolean;
  evidenceList?: EvidenceEntry[];
  evidenceSource?: string;
  /** PDF only: the document title. */
  title?: string;
}

/** Number of grid pages: at least one, also without images. */
export function gridPageCount(imageCount: number, cols: number, rows: number): number {
  return Math.max(1, Math.ceil(imageCount / (cols * rows)));
}

/** The image index shown in row y, column x of grid page p, or -1 past the last image. */
export function cellImageIndex(
  page: number,
  y: number,
  x: number,
  opts: Pick<GridExportOptions, 'cols' | 'rows' | 'verticalFirst'>,
  imageCount: number,
): number {
  const perPage = opts.cols * opts.rows;
  const i = page * perPage + (opts.verticalFirst ? x * opts.rows + y : y * opts.cols + x);
  return i < imageCount ? i : -1;
}

/** Fits an image of w by h into a box: full box width, or full box height when taller. */
export function fitInBox(w: number, h: number, boxW: number, boxH: number): { width: number; height: number } {
  const r = w / h;
  let width = boxW;
  let height = width / r;
  if (height > boxH) {
    height = boxH;
    width = height * r;
  }
  return { width, height };
}

/** A file name without its last extension (the text from the last point on is cut). */
export function captionOf(name: string): string {
  const dot = name.lastIndexOf('.');
  return dot >= 0 ? name.slice(0, dot) : name;
}

/** Whether the options ask for an evidence list at all. */
export function hasEvidenceList(opts: Pick<GridExportOptions, 'evidenceList'>): boolean {
  return Array.isArray(opts.evidenceList) && opts.evidenceList.length > 0;
}
