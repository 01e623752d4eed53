// The case list's actions that reach the backend: new case, import, export, reveal and the
// library folder. Each answers with the line the list shows, so the view only draws.
import { t } from '../../i18n';
import { appApi } from '../../index/appApi';
import { appErrorText } from '../../index/appError';
import { caseLibraryRoot, createCase, type CaseRef } from '../../index/caseLibrary';
import { resetCaseNamingDefaults } from '../../index/caseNaming';
import { openedCaseFolder } from '../../index/caseSession';
import { flushCaseWrites } from '../../index/caseWrites';
import { ensureActiveProject } from '../../index/currentCase';
import { lastPathSegment } from '../../index/paths';
import { updateSettings } from '../../lib/settings';
import { caseFolderName, formatArchiveSize, freeFolderPath, isUsableFolderName, liesInside, replaceForbidden } from './caseFolders';

/** What an action leaves for the user: a line under the list, or a failure shown in a dialog. */
export type Outcome = { notice: string } | { failure: string };

const errorText = (e: unknown) => appErrorText(e);

/**
 * Creates a case in the library from the typed name and makes it the open one. The folder is
 * always a new one directly inside the library folder: a name that is no usable folder name
 * gives the default name, and a taken name the next free one.
 */
export async function createNewCase(typed: string, listedCount: number): Promise<Outcome> {
  const defaultName = t('cases.default.name', { count: listedCount + 1 });
  const trimmed = typed.trim();
  const usable = isUsableFolderName(replaceForbidden(trimmed));
  const name = usable ? trimmed : defaultName;
  try {
    const root = await caseLibraryRoot();
    const folder = await freeFolderPath(root, caseFolderName(trimmed, defaultName));
    await createCase(name, folder);
    await resetCaseNamingDefaults();
    await ensureActiveProject();
    return { notice: t('cases.created', { name }) };
  } catch (e) {
    return { notice: t('cases.create.failed', { detail: errorText(e) }) };
  }
}

export type ImportMode = 'copy' | 'move';

/** Copies (or moves) a picked case folder into the library; the imported case is not opened. */
export async function importCase(mode: ImportMode, picked: string): Promise<Outcome> {
  const name = lastPathSegment(picked);
  try {
    await appApi.caseValidate(picked);
  } catch (e) {
    return { failure: t('cases.import.invalid', { name, detail: errorText(e) }) };
  }
  try {
    const target = `${await caseLibraryRoot()}/${name}`;
    if (await appApi.fileExists(target)) return { failure: t('cases.import.duplicate', { name }) };
    const totals = await appApi.copyDirRecursive(picked, target);
    // A repair that fails leaves the paths as they were: the case opens, and a file it cannot
    // find shows as missing and can be located.
    const fixed = await appApi.caseFixVideoPaths(target, true).then((n) => Number(n) || 0, () => 0);
    const suffix = fixed > 0 ? ` ${t('cases.import.fixedpaths', { count: fixed })}` : '';
    const count = totals?.files ?? 0;
    if (mode === 'copy') return { notice: t('cases.import.copied', { name, count }) + suffix };
    try {
      await appApi.removeDir(picked);
      return { notice: t('cases.import.moved', { name, count }) + suffix };
    } catch {
      return { notice: t('cases.import.deletefailed', { name, count }) + suffix };
    }
  } catch (e) {
    return { failure: t('cases.import.failed', { detail: errorText(e) }) };
  }
}

export type ExportKind = 'videos' | 'files' | 'complete';

/**
 * Whether a plain copy of the case folder is a complete export: only when the case keeps its
 * videos inside and every video file of it lies inside the case folder. Anything else asks.
 */
export async function exportIsComplete(dir: string): Promise<boolean> {
  // Whatever cannot be read means "not known to be complete": the user is asked, which is safe.
  const copies = await appApi.caseCopySetting(dir).catch(() => false);
  if (!copies) return false;
  try {
    const files = await appApi.listCaseVideos(dir);
    return Array.isArray(files) && files.every((f) => liesInside(f.srcPath, dir));
  } catch {
    return false;
  }
}

/** Exports a case into the picked folder under a free name; answers the notice line. */
export async function exportCase(kind: ExportKind, ref: CaseRef, picked: string): Promise<string> {
  try {
    if (ref.dir === openedCaseFolder()) await flushCaseWrites();
    const dest = await freeFolderPath(picked, replaceForbidden(ref.name));
    if (kind === 'videos') {
      const r = await appApi.archiveCaseWithVideos(ref.dir, dest, false);
      return t('cases.export.done.videos', {
        name: ref.name, count: r.videoCount, size: formatArchiveSize(r.videoBytes), dest,
      });
    }
    const totals = await appApi.copyDirRecursive(ref.dir, dest);
    const key = kind === 'files' ? 'cases.export.done.files' : 'cases.export.done.complete';
    return t(key, { name: ref.name, dest, count: totals.files });
  } catch (e) {
    return errorText(e);
  }
}

/** Opens the library folder with the case folder selected; nothing is deleted. */
export async function revealCase(ref: CaseRef): Promise<string> {
  try {
    await appApi.openInFolder(ref.dir);
    return t('cases.delete.located', { name: ref.name });
  } catch (e) {
    return errorText(e);
  }
}

/** Makes the picked folder the case library folder; the open case stays open. */
export function changeLibraryRoot(picked: string): string {
  try {
    updateSettings({ caseRoot: picked });
    return t('cases.root.changed', { path: picked });
  } catch (e) {
    return t('cases.root.failed', { detail: errorText(e) });
  }
}
