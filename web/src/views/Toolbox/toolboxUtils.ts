// The rules the Toolbox's panels share: dialog filter, proposed names, path pieces, sizes,
// history records and how a run is put at the head of its history.
import { t } from '../../i18n';
import { binaryUnits, formatByteSize } from '../../lib/byteSize';
import { appApi } from '../../index/appApi';
import { appErrorText, isAppError } from '../../index/appError';
import type { DialogFilter } from '../../index/host';
import { toForwardSlashes, trimTrailingSeparators } from '../../index/paths';

export const TOOL_KEYS = ['reorder', 'merge', 'compress', 'images', 'extract'] as const;
export type ToolKey = (typeof TOOL_KEYS)[number];

/** How many runs a tool's history keeps. */
export const HISTORY_LIMIT = 10;

export type { CompressRecord, ExtractRecord, GenDocxRecord, MergeRecord, RebuildRecord } from '../../index/types';

/** The open and save dialogs' filter for Word documents. */
export function docxFilter(): DialogFilter {
  return { name: t('toolbox.filter.docx'), extensions: ['docx'] };
}

const pad2 = (n: number) => String(n).padStart(2, '0');

/** "_" and the local date and time as YYYYMMDD_HHMMSS; every proposed output name carries one. */
export function localFileStamp(now: Date = new Date()): string {
  return `_${now.getFullYear()}${pad2(now.getMonth() + 1)}${pad2(now.getDate())}_${pad2(now.getHours())}${pad2(
    now.getMinutes(),
  )}${pad2(now.getSeconds())}`;
}

/** Whether a path names an existing file ending in ".docx" in any letter case; a failing check says no. */
export async function isDocxFile(path: string): Promise<boolean> {
  if (!/\.docx$/i.test(path)) return false;
  try {
    return (await appApi.isFile(path)) === true;
  } catch {
    // The check could not be made: the path is treated as not a document, which is what the user sees.
    return false;
  }
}

/** The folder of a path, joined with "/"; "." when nothing is left. */
export function parentFolder(path: string): string {
  const pieces = path.split(/[/\\]/);
  pieces.pop();
  const joined = pieces.join('/');
  return joined === '' ? '.' : joined;
}

/** The last piece of a path after its last "/" or "\". */
export function fileNameOf(path: string): string {
  const pieces = path.split(/[/\\]/);
  return pieces[pieces.length - 1] ?? '';
}

/** The file name without a final ".docx" in any letter case. */
export function baseNameOf(path: string): string {
  return fileNameOf(path).replace(/\.docx$/i, '');
}

/** Bytes as "x.y MB" from one MiB up, else "x.y KB". */
export function formatShortSize(bytes: number): string {
  return formatByteSize(bytes, binaryUnits);
}

/** The new records in front of the current list, the newest ten kept. */
export function prependHistory<T>(current: readonly T[], added: readonly T[]): T[] {
  return [...added, ...current].slice(0, HISTORY_LIMIT);
}

/** The text form of a failure: a backend error in the user's words, anything else as "Error: message". */
export function errorTextForm(e: unknown): string {
  if (isAppError(e)) return appErrorText(e);
  if (e instanceof Error) return `Error: ${e.message}`;
  return `Error: ${String(e)}`;
}

/** Whether two paths name the same place by their text: separators, trailing ones and "." pieces aside. */
export function sameFilePath(a: string, b: string): boolean {
  const norm = (p: string) =>
    trimTrailingSeparators(toForwardSlashes(p))
      .split('/')
      .filter((piece, i) => piece !== '.' && (piece !== '' || i === 0))
      .join('/');
  return norm(a) === norm(b);
}

/** The proposed re-flow output: folder, base name, "_重建", the stamp and ".docx". */
export function reorderProposal(folder: string, input: string, stamp: string): string {
  return `${folder}/${baseNameOf(input)}_重建${stamp}.docx`;
}

/** The scratch name of a merge, in the system temporary folder. */
export function mergeTempName(nowMs: number): string {
  return `合并文档_${nowMs}.docx`;
}

/** The proposed name a merged document is saved under. */
export function mergeProposal(folder: string, stamp: string): string {
  return `${folder}/合并文档${stamp}.docx`;
}

/** The output of one compressed document. */
export function compressOutput(folder: string, input: string, stamp: string): string {
  return `${folder}/${baseNameOf(input)}_压缩${stamp}.docx`;
}

/** The new folder an extraction writes into; the base name is cut to 60 UTF-16 code units. */
export function extractTarget(folder: string, input: string, stamp: string): string {
  const base = baseNameOf(input);
  return `${folder}/${base.length > 60 ? base.slice(0, 60) : base}-图片提取${stamp}`;
}

/** The proposed name a document made from images is saved under. */
export function imagesProposal(folder: string, stamp: string): string {
  return `${folder}/图片文档${stamp}.docx`;
}

/** A number field's text as a decimal integer, or the fallback when that gives no number or 0. */
export function intOr(text: string, fallback: number): number {
  const n = Number.parseInt(text, 10);
  return Number.isNaN(n) || n === 0 ? fallback : n;
}
