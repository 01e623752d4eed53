// Paths of the open case: stored paths made usable, paths made relative to the case folder or
// short for display, and where a video file lies.
import { activeProjectRecord, caseState } from './caseState';
import { isAbsoluteStoredPath, toForwardSlashes, trimTrailingSeparators } from './paths';
import { resolveVideoFilePath } from './projectDefaults';
import type { VideoFile } from './types';

function caseFolder(): string {
  return caseState.open ? trimTrailingSeparators(toForwardSlashes(caseState.open.caseDir)) : '';
}

/** The open case folder as the case library handed it, empty when none. */
export function openCaseDir(): string {
  return caseState.open?.caseDir ?? '';
}

/** A path relative to the case folder when it lies inside it, else the path with forward slashes. */
export function toCaseRelPath(path: string): string {
  const p = toForwardSlashes(path);
  const dir = caseFolder();
  return dir && p.startsWith(`${dir}/`) ? p.slice(dir.length + 1) : p;
}

/** A short path for display: relative to the case, else under the active item's name. */
export function toDisplayPath(path: string): string {
  const p = path.replace(/\\/g, '/');
  const dir = caseFolder();
  if (dir && p.startsWith(`${dir}/`)) return p.slice(dir.length + 1);
  const active = activeProjectRecord();
  const work = active ? trimTrailingSeparators(toForwardSlashes(active.workDir)) : '';
  if (active && work && p.startsWith(`${work}/`)) return `${active.name}/${p.slice(work.length + 1)}`;
  return p;
}

/** A stored path made usable: relative paths are joined to the case folder. */
export function resolveCasePath(path: string): string {
  const p = toForwardSlashes(path);
  if (isAbsoluteStoredPath(p) || !caseState.open) return p;
  return `${caseFolder()}/${p}`;
}

function copyToCase(): boolean {
  return caseState.open?.caseInfo.copyVideosToCase === true;
}

/** Where a video file of the open case lies: in the case folder when it was copied there, else where it came from. */
export function resolveFile(f: Pick<VideoFile, 'inCaseFileName' | 'originFilepath'>): string {
  return resolveVideoFilePath(caseState.open?.caseDir ?? '', f, copyToCase());
}
