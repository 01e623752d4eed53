// Folder names of the case list: a typed case name made into a folder name, free names for a
// new case or an export target, and folders picked in the native dialog.
import { appApi } from '../../index/appApi';
import { trimTrailingSeparatorsKeepRoot } from '../../index/paths';
import { binaryUnits, formatByteSize } from '../../lib/byteSize';
import { formatTimestamp } from '../../time';

const FORBIDDEN = /[\\/:*?"<>|]/g;
const HAS_FORBIDDEN = /[\\/:*?"<>|]/;

/** The typed name with the characters that no folder name may hold replaced by "_". */
export function replaceForbidden(name: string): string {
  return name.replace(FORBIDDEN, '_');
}

/**
 * The folder name of a new case. A name left empty, or made of points and blanks only ("."
 * and ".." name the library folder and its parent), gives the default name instead.
 */
export function caseFolderName(typed: string, defaultName: string): string {
  const name = replaceForbidden(typed.trim());
  return isUsableFolderName(name) ? name : defaultName;
}

export function isUsableFolderName(name: string): boolean {
  return name !== '' && !/^[. ]*$/.test(name) && !HAS_FORBIDDEN.test(name);
}

/** The first of folder/name, folder/name(1), folder/name(2)... that nothing occupies. */
export async function freeFolderPath(
  folder: string,
  name: string,
  exists: (path: string) => Promise<boolean> = (p) => appApi.fileExists(p),
): Promise<string> {
  const base = `${folder}/${name}`;
  if (!(await exists(base))) return base;
  for (let n = 1; ; n++) {
    const candidate = `${base}(${n})`;
    if (!(await exists(candidate))) return candidate;
  }
}

/** A folder picked in the dialog without trailing separators, unless that leaves nothing or a drive. */
export function pickedFolder(answer: unknown): string | null {
  const path = Array.isArray(answer) ? answer[0] : answer;
  if (typeof path !== 'string' || path.trim() === '') return null;
  return trimTrailingSeparatorsKeepRoot(path);
}

/** Bytes in MB with one decimal from 1 MiB on, else in KB. */
export function formatArchiveSize(bytes: number): string {
  return formatByteSize(bytes, binaryUnits);
}

/** A card's date in the interface language's form, "—" for no time. */
export function formatCardDate(ms: number): string {
  return formatTimestamp(ms, undefined, 'date');
}

/** Whether a path lies inside a folder (both with forward slashes). */
export function liesInside(path: string, folder: string): boolean {
  const p = path.replace(/\\/g, '/');
  const f = folder.replace(/\\/g, '/').replace(/\/+$/, '');
  return f !== '' && p.startsWith(`${f}/`);
}
