// Small functions the workspace tabs share: title rules, category-name limits, display
// formatters, the time line of a video's files, the evidence lines of documents and file hashes.
// They keep no state; what they store goes through the current-case store.
import { t } from '../../i18n';
import { appApi } from '../../index/appApi';
import { activeProjectView, caseInfoSnapshot } from '../../index/currentCase';
import { lastPathSegment, stemOf } from '../../index/paths';
import type { FileMeta } from '../../index/types';
import { updateFileMeta } from '../../index/videoOps';
import { decimalUnits, formatByteSize } from '../../lib/byteSize';
import { formatClock, formatTimestamp } from '../../time';

export const builtinTrustTitles: readonly string[] = [
  '可信标识', '可信標識', 'Trust credential', 'Vertrauensmerkmal', 'Marcadores de confianza', 'Marqueur de confiance',
  'Tanda kepercayaan', 'Identificativo di attendibilità', '信頼マーク', '신뢰 표식', 'Betrouwbaarheidskenmerk',
  'Identificador de confiabilidade', 'Метка доверия', 'Dấu hiệu tin cậy',
];

export const videoExtensions: readonly string[] = [
  'mp4', 'mkv', 'avi', 'mov', 'webm', 'ts', 'flv', 'wmv', 'm4v', '3gp', '3g2', 'mpeg', 'mpg', 'ogv', 'mts', 'm2ts',
];

export function isVideoFileName(name: string): boolean {
  const dot = name.lastIndexOf('.');
  return dot >= 0 && videoExtensions.includes(name.slice(dot + 1).toLowerCase());
}

// ---- Titles --------------------------------------------------------------------------------

export function normalizeCustomTitle(title: string, defaultTitle: string, builtins: readonly string[] = builtinTrustTitles): string {
  const v = (title ?? '').trim();
  return v === '' || v === defaultTitle || builtins.includes(v) ? '' : v;
}

export function readCustomTitle(
  storage: Pick<Storage, 'getItem'>,
  key: string,
  defaultTitle: string,
  builtins: readonly string[] = builtinTrustTitles,
): string {
  let stored = '';
  try {
    stored = storage.getItem(key) ?? '';
  } catch {
    // Storage refused: no custom title, the default shows.
    stored = '';
  }
  return normalizeCustomTitle(stored, defaultTitle, builtins);
}

export function titleOrDefault(custom: string, defaultTitle: string): string {
  const v = (custom ?? '').trim();
  return v === '' ? defaultTitle : v;
}

// ---- Category names ------------------------------------------------------------------------

const isCjkIdeograph = (cp: number) =>
  (cp >= 0x3400 && cp <= 0x4dbf) || (cp >= 0x4e00 && cp <= 0x9fff) || (cp >= 0xf900 && cp <= 0xfaff);

/** "empty", "cjk" (more than 6 ideographs), "len" (more than 16 characters) or "" when acceptable. */
export function tagShortNameProblem(name: string): '' | 'empty' | 'cjk' | 'len' {
  const chars = Array.from((name ?? '').trim());
  if (chars.length === 0) return 'empty';
  if (chars.filter((c) => isCjkIdeograph(c.codePointAt(0)!)).length > 6) return 'cjk';
  return chars.length > 16 ? 'len' : '';
}

export function tagLongNameProblem(name: string): '' | 'len' {
  return Array.from((name ?? '').trim()).length > 48 ? 'len' : '';
}

// ---- Formatters ----------------------------------------------------------------------------

const usable = (n: unknown): n is number => typeof n === 'number' && Number.isFinite(n) && n >= 0;

export function formatBytes(bytes: number | null | undefined): string {
  return usable(bytes) ? formatByteSize(bytes, decimalUnits) : '—';
}

function hms(seconds: number) {
  const total = Math.floor(seconds + 0.5);
  return { h: Math.floor(total / 3600), m: Math.floor((total % 3600) / 60), s: total % 60 };
}

export function formatDurationText(seconds: number | null | undefined): string {
  if (!usable(seconds)) return '—';
  const { h, m, s } = hms(seconds);
  return h > 0 ? t('vidinfo.duration.hms', { h, m, s }) : t('vidinfo.duration.ms', { m, s });
}

export function formatResolution(width: number | null | undefined, height: number | null | undefined): string {
  return width && height ? `${width}×${height}` : '—';
}

function gcd(a: number, b: number): number {
  while (b) [a, b] = [b, a % b];
  return a;
}

export function formatAspectRatio(width: number | null | undefined, height: number | null | undefined): string {
  if (!width || !height || width <= 0 || height <= 0) return '';
  const g = gcd(width, height);
  const [w, h] = [width / g, height / g];
  return w > 100 || h > 100 ? `${width}:${height}` : `${w}:${h}`;
}

export function formatShortDateTime(text: string): string {
  const m = /(\d{4})-(\d{2})-(\d{2})[T ](\d{2}):(\d{2})/.exec(text ?? '');
  if (!m) return (text ?? '').slice(0, 16);
  const [, y, mo, d, h, mi] = m;
  return Number(y) === new Date().getFullYear() ? `${mo}-${d} ${h}:${mi}` : `${y}-${mo}-${d} ${h}:${mi}`;
}

export function formatTimelineTime(ms: number): string {
  return formatTimestamp(ms, undefined, 'timeline');
}

// ---- File time line ------------------------------------------------------------------------

const MIN_REPORTED_MS = 3000;

/** When a file's recording began: its creation time, else estimated from its modification time. */
export function fileStartTime(meta: Partial<FileMeta> | undefined): { ms: number | null; estimated: boolean } {
  const parsed = meta?.creationTime ? Date.parse(meta.creationTime) : NaN;
  if (Number.isFinite(parsed)) return { ms: parsed, estimated: false };
  const { modifiedMs, duration } = meta ?? {};
  if (typeof modifiedMs === 'number' && Number.isFinite(modifiedMs) && typeof duration === 'number' &&
    Number.isFinite(duration) && duration >= 0) {
    return { ms: modifiedMs - duration * 1000, estimated: true };
  }
  return { ms: null, estimated: false };
}

export type TimelineEntry =
  | { kind: 'file'; path: string }
  | { kind: 'gap'; gapStartMs: number; gapEndMs: number; gapMs: number }
  | { kind: 'overlap'; overlapStartMs: number; overlapEndMs: number; overlapMs: number };

/** The files in recording order with the holes and overlaps of more than 3 seconds between them. */
export function fileTimeline(paths: string[], lookup: (path: string) => Partial<FileMeta> | undefined): TimelineEntry[] {
  const timed: { path: string; start: number; end: number }[] = [];
  const untimed: string[] = [];
  for (const path of paths) {
    const meta = lookup(path);
    const start = fileStartTime(meta).ms;
    const d = meta?.duration;
    if (start !== null && typeof d === 'number' && Number.isFinite(d)) timed.push({ path, start, end: start + d * 1000 });
    else untimed.push(path);
  }
  timed.sort((a, b) => a.start - b.start);
  const out: TimelineEntry[] = [];
  timed.forEach((cur, i) => {
    out.push({ kind: 'file', path: cur.path });
    const next = timed[i + 1];
    if (!next) return;
    const gap = next.start - cur.end;
    if (gap > MIN_REPORTED_MS) out.push({ kind: 'gap', gapStartMs: cur.end, gapEndMs: next.start, gapMs: gap });
    const overlap = cur.end - next.start;
    if (overlap > MIN_REPORTED_MS) {
      out.push({ kind: 'overlap', overlapStartMs: next.start, overlapEndMs: cur.end, overlapMs: overlap });
    }
  });
  for (const path of untimed) out.push({ kind: 'file', path });
  return out;
}

export interface ProbeResult {
  error?: unknown;
  meta?: { width?: number | null; height?: number | null };
}

export function resolutionGroupLabel(probe: ProbeResult): string {
  if (probe.error) return t('vidinfo.group.read_failed');
  const { width, height } = probe.meta ?? {};
  if (!width || !height) return t('vidinfo.group.unknown_resolution');
  return `${width}×${height}`;
}

export function resolutionGroupLabelWithRatio(label: string, probe: ProbeResult): string {
  if (label === t('vidinfo.group.read_failed') || label === t('vidinfo.group.unknown_resolution')) return label;
  const ratio = formatAspectRatio(probe.meta?.width, probe.meta?.height);
  return ratio ? `${label} · ${ratio}` : label;
}

// ---- Evidence document lines ---------------------------------------------------------------

/** The case line printed in evidence documents. */
export function caseHeaderLine(): string {
  const info = caseInfoSnapshot();
  if (!info) return '';
  const parts: [string, string][] = [
    ['案号：', info.caseNumber],
    ['二审案号：', info.caseNumber2],
    ['律所：', info.lawFirm],
    ['律师：', info.lawyer],
  ];
  return parts
    .filter(([, v]) => (v ?? '').trim() !== '')
    .map(([label, v]) => label + v.trim())
    .join('\u3000');
}

export interface EvidenceFile {
  path: string;
  fileName: string;
  size: string;
  duration: string;
  hash: string;
  noHash: boolean;
}

/** The videos of the active evidence item with the facts of their files. */
export function evidenceFileList(): { name: string; files: EvidenceFile[] }[] {
  return activeProjectView().videos.map((v) => ({
    name: v.name.trim() || lastPathSegment(v.path),
    files: (v.files.length > 0 ? v.files : [v.path]).map((path) => {
      const meta = v.filesMeta[path] ?? {};
      return {
        path,
        fileName: lastPathSegment(path),
        size: formatBytes(meta.sizeBytes),
        duration: formatClock(meta.duration),
        hash: meta.hash ?? '',
        noHash: !meta.hash,
      };
    }),
  }));
}

// ---- Hashes --------------------------------------------------------------------------------

const HASH_WORKERS = 3;

/** Hashes existing files, three at a time; files that are missing or fail are left out. */
export async function hashFiles(
  paths: string[],
  onProgress?: (done: number, total: number, path: string) => void,
  signal?: AbortSignal,
): Promise<Record<string, { hash: string; hashMs: number }>> {
  const out: Record<string, { hash: string; hashMs: number }> = {};
  let next = 0;
  let done = 0;
  const worker = async () => {
    while (next < paths.length && !signal?.aborted) {
      const path = paths[next++]!;
      try {
        if (await appApi.fileExists(path)) {
          const r = await appApi.hashVideo(path);
          if (r?.hash) out[path] = { hash: r.hash, hashMs: Date.now() };
        }
      } catch {
        /* a file that cannot be hashed is left out */
      }
      onProgress?.(++done, paths.length, path);
    }
  };
  await Promise.all(Array.from({ length: Math.min(HASH_WORKERS, paths.length) }, worker));
  return out;
}

export interface HashMismatch {
  path: string;
  fileName: string;
  oldHash: string;
  newHash: string;
}

function sourceNameOf(shotName: string): string {
  const at = shotName.indexOf('@');
  return stemOf(at >= 0 ? shotName.slice(0, at) : shotName).trim();
}

/** Re-hashes the source files of shots; files without a stored hash take the new one. */
export async function verifyShotSourceHashes(
  shotNames: string[],
  onProgress?: (done: number, total: number, path: string) => void,
  signal?: AbortSignal,
): Promise<HashMismatch[]> {
  const sources = new Set(shotNames.map(sourceNameOf));
  const view = activeProjectView();
  const stored = new Map<string, string>();
  for (const v of view.videos) {
    for (const path of v.files) {
      if (sources.has(stemOf(lastPathSegment(path)))) stored.set(path, v.filesMeta[path]?.hash ?? '');
    }
  }
  const hashed = await hashFiles([...stored.keys()], onProgress, signal);
  if (signal?.aborted) return [];
  const mismatches: HashMismatch[] = [];
  for (const [path, { hash, hashMs }] of Object.entries(hashed)) {
    const old = stored.get(path) ?? '';
    if (old && old !== hash) mismatches.push({ path, fileName: lastPathSegment(path), oldHash: old, newHash: hash });
    else if (!old) await updateFileMeta(path, { hash, hashMs });
  }
  return mismatches;
}

export async function acceptNewHashes(mismatches: HashMismatch[]): Promise<void> {
  for (const m of mismatches) await updateFileMeta(m.path, { hash: m.newHash, hashMs: Date.now() });
}

export interface RelocationCheck {
  ok: boolean;
  reason?: 'hash-mismatch' | 'missing-old-hash';
  oldHash: string;
  newHash: string;
  newSizeBytes: number;
}

/** Whether a file picked to replace a video file is the same recording, by its hash. */
export async function checkRelocatedHash(oldPath: string, newPath: string): Promise<RelocationCheck> {
  const r = await appApi.hashVideo(newPath);
  const old = activeProjectView().videos.find((v) => v.files.includes(oldPath) || v.path === oldPath)?.filesMeta[oldPath]
    ?.hash ?? '';
  if (old && old !== r.hash) {
    return { ok: false, reason: 'hash-mismatch', oldHash: old, newHash: r.hash, newSizeBytes: r.sizeBytes };
  }
  const result: RelocationCheck = { ok: true, oldHash: old, newHash: r.hash, newSizeBytes: r.sizeBytes };
  if (!old) result.reason = 'missing-old-hash';
  return result;
}
