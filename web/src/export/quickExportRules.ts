// The quick export's arithmetic: image statistics and the suggested longest edge, the
// resolution-percentage rules, output and recompression names, and the size texts.
import { formatTimestamp } from '../time';

export const A4_W_PT = 595.28;
export const A4_H_PT = 841.89;
export const PRINT_DPI = 300;
export const CELL_SHARE = 0.92;

export interface StatImage {
  width?: number | null;
  height?: number | null;
  size?: number | null;
}

export interface QuickStats {
  count: number;
  totalBytes: number;
  averageBytes: number;
  resolutions: { text: string; count: number }[];
  ratios: { text: string; count: number }[];
  cellW: number;
  cellH: number;
  oversize: number;
  suggestW: number;
  suggestH: number;
  /** Suggested longest edge S. */
  suggest: number;
  areaPct: number;
}

function topThree(counts: Map<string, number>): { text: string; count: number }[] {
  return [...counts.entries()]
    .map(([text, count]) => ({ text, count }))
    .sort((a, b) => b.count - a.count)
    .slice(0, 3);
}

export function quickStats(
  images: StatImage[],
  layout: { cols: number; rows: number; marginPt: number; landscape?: boolean },
): QuickStats {
  const count = images.length;
  const totalBytes = images.reduce((n, i) => n + (i.size ?? 0), 0);
  const res = new Map<string, number>();
  const ratios = new Map<string, number>();
  const sized = images.filter((i): i is { width: number; height: number; size?: number | null } => !!i.width && !!i.height);
  for (const i of sized) {
    const r = `${i.width}×${i.height}`;
    res.set(r, (res.get(r) ?? 0) + 1);
    const q = (Math.round((i.height / i.width) * 100) / 100).toFixed(2);
    ratios.set(q, (ratios.get(q) ?? 0) + 1);
  }
  const pw = layout.landscape ? A4_H_PT : A4_W_PT;
  const ph = layout.landscape ? A4_W_PT : A4_H_PT;
  const cellW = Math.round(((pw - 2 * layout.marginPt) / layout.cols) * CELL_SHARE * (PRINT_DPI / 72));
  const cellH = Math.round(((ph - 2 * layout.marginPt) / layout.rows) * CELL_SHARE * (PRINT_DPI / 72));
  let smallest = 1;
  let worst: { width: number; height: number } | null = null;
  let oversize = 0;
  for (const i of sized) {
    const f = Math.min(cellW / i.width, cellH / i.height);
    if (f < 1) {
      oversize++;
      if (f < smallest) {
        smallest = f;
        worst = i;
      }
    }
  }
  const suggestW = worst ? Math.round(worst.width * smallest) : cellW;
  const suggestH = worst ? Math.round(worst.height * smallest) : cellH;
  return {
    count,
    totalBytes,
    averageBytes: count > 0 ? totalBytes / count : 0,
    resolutions: topThree(res),
    ratios: topThree(ratios).map((r) => ({ text: `${r.text}:1`, count: r.count })),
    cellW,
    cellH,
    oversize,
    suggestW,
    suggestH,
    suggest: Math.max(suggestW, suggestH),
    areaPct: worst ? Math.max(1, Math.round(smallest * smallest * 100)) : 100,
  };
}

/** The longest edge among the images (0 when none is known). */
export function longestEdge(images: StatImage[]): number {
  return images.reduce((m, i) => Math.max(m, i.width ?? 0, i.height ?? 0), 0);
}

/** maxWidth for a resolution percentage of the longest edge L. */
export function maxWidthForPct(L: number, pct: number): number {
  return L > 0 ? Math.max(1, Math.round((L * pct) / 100)) : 0;
}

/** The resolution percentage a typed longest edge N stands for. */
export function pctForMaxWidth(L: number, n: number): number {
  return n > 0 && L > 0 ? Math.min(100, Math.max(10, Math.round((n * 100) / L))) : 100;
}

/** A byte count as the quick export shows it: one decimal, MB above 1 MiB, else KB. */
export function sizeText(bytes: number): string {
  return bytes > 1_048_576 ? `${(bytes / 1_048_576).toFixed(1)} MB` : `${(bytes / 1024).toFixed(1)} KB`;
}

const two = (n: number) => String(n).padStart(2, '0');

/** The output file name: the item's name made safe, "_" and the local time as YYYYMMDD_hhmmss. */
export function exportFileName(itemName: string, now: Date, ext: 'docx' | 'pdf'): string {
  const safe = itemName.replace(/[\\/:*?"<>|]/g, '_');
  const stamp =
    `${String(now.getFullYear()).padStart(4, '0')}${two(now.getMonth() + 1)}${two(now.getDate())}_` +
    `${two(now.getHours())}${two(now.getMinutes())}${two(now.getSeconds())}`;
  return `${safe}_${stamp}.${ext}`;
}

/** The output folder without trailing separators, "/", and the name. */
export function exportOutputPath(outDir: string, name: string): string {
  return `${outDir.replace(/[/\\]+$/, '')}/${name}`;
}

/** The name of the next recompressed copy: base, "_little" and one more than the highest taken. */
export function littleName(fileName: string, existing: string[]): string {
  const base = fileName.replace(/\.docx$/i, '').replace(/_little\d+$/i, '');
  let highest = 0;
  const re = /^(.*)_little(\d+)\.docx$/i;
  for (const name of existing) {
    const m = re.exec(name);
    if (m && m[1] === base) highest = Math.max(highest, Number(m[2]));
  }
  return `${base}_little${highest + 1}.docx`;
}

/** The effective JPEG quality of a recompression: the chosen share of the estimated quality. */
export function recompressTarget(baseQuality: number, qualityPct: number): number {
  return Math.max(1, Math.min(100, Math.round((baseQuality * qualityPct) / 100)));
}

/** A file's modification time in the interface language's form (local time). */
export function fileTimeText(ms: number): string {
  return formatTimestamp(ms, undefined, 'datetime');
}

/** A percentage with one decimal, without a trailing ".0". */
export function pctText(p: number): string {
  const s = (Math.round(p * 10) / 10).toFixed(1);
  return s.endsWith('.0') ? s.slice(0, -2) : s;
}
