// The case library: finds (and if need be creates) the library folder, lists the cases in it,
// switches between them, and at start re-opens the case that was open last. Every folder it
// keeps or compares uses forward slashes.
import { t, currentUiLocale } from '../i18n';
import { takeEarlyCaseScan, takeEarlyRootCheck } from './earlyCaseScan';
import { appApi, commandAnswer } from './appApi';
import { AppError, appErrorText, asAppError, isAccessDenied } from './appError';
import { closeCurrentCase, openCaseFolder } from './caseSession';
import { readCasePointer, writeCasePointer } from './casePointer';
import { flushCaseWrites } from './caseWrites';
import { updateCaseInfo } from './currentCase';
import { reportDiagnostic } from './diagnostics';
import { CASES_EVENT, PROJECT_EVENT, raise } from './events';
import { documentsDir, homeDir } from './host';
import { lastPathSegment, toForwardSlashes, trimTrailingSeparators } from './paths';
import { readSettings } from '../lib/settings';
import { systemTextKey } from './shellUtils';
import { storageGet, storageRemove } from '../lib/storage';
import type { CaseSnapshot } from './types';

export const CHINESE_LIBRARY_NAME = 'Stillmaker-案件仓库';
/** The library folder of a traditional-Chinese interface; older ones have the simplified name. */
export const TRADITIONAL_LIBRARY_NAME = 'Stillmaker-案件倉庫';
export const LIBRARY_NAME = 'Evidence-Library';

export interface CaseRef {
  id: string;
  name: string;
  dir: string;
  createdAtMs: number;
  ok: true;
}

let fallbackFolder = '';
let defaultCreated = '';
let rootNotice = '';

/** Forgets the state of this page life (tests). */
export function resetCaseLibrary(): void {
  fallbackFolder = '';
  defaultCreated = '';
  rootNotice = '';
}

const errorText = (e: unknown) => appErrorText(e);
const cut160 = (s: string) => Array.from(s).slice(0, 160).join('');

/** The library folder name for an interface language. */
export function libraryFolderName(language: string): string {
  if (language === 'zh-Hant') return TRADITIONAL_LIBRARY_NAME;
  return language.startsWith('zh') ? CHINESE_LIBRARY_NAME : LIBRARY_NAME;
}

/** The Documents folder, "/" and the library folder name for the language. */
export async function defaultCaseLibraryRoot(language: string): Promise<string> {
  const docs = trimTrailingSeparators(toForwardSlashes(await documentsDir()));
  return `${docs}/${libraryFolderName(language)}`;
}

/** A library folder outside Documents: under the home folder, else beside Documents; null when neither resolves. */
export async function fallbackCaseLibraryRoot(language: string): Promise<string | null> {
  try {
    const home = trimTrailingSeparators(toForwardSlashes(await homeDir()));
    if (home) return `${home}/${libraryFolderName(language)}`;
  } catch {
    /* try beside Documents */
  }
  try {
    const docs = trimTrailingSeparators(toForwardSlashes(await documentsDir()));
    const slash = docs.lastIndexOf('/');
    if (slash > 0) return `${docs.slice(0, slash)}/${CHINESE_LIBRARY_NAME}`;
  } catch {
    /* neither resolves: the caller keeps the folder it had */
  }
  return null;
}

/** The text of the notice about the fallback library folder, empty when none was chosen. */
export function rootFallbackNotice(): string {
  return rootNotice;
}

function chooseFallback(folder: string): void {
  fallbackFolder = folder;
  rootNotice = t(systemTextKey('casemsg.root.fallback'), { path: folder });
}

/** The case library folder in use; creates the default folder on first need. */
export async function caseLibraryRoot(): Promise<string> {
  const chosen = readSettings().caseRoot.trim();
  if (chosen) return toForwardSlashes(chosen);
  const language = currentUiLocale();
  const docs = trimTrailingSeparators(toForwardSlashes(await documentsDir()));
  // A Chinese-named library in Documents is used whatever the language. One that cannot be
  // checked counts as absent: the default is used and shown.
  for (const name of [CHINESE_LIBRARY_NAME, TRADITIONAL_LIBRARY_NAME]) {
    const chinese = `${docs}/${name}`;
    if (await appApi.fileExists(chinese).catch(() => false)) return chinese;
  }
  if (fallbackFolder) return fallbackFolder;
  const d = await defaultCaseLibraryRoot(language);
  if (defaultCreated === d) return d;
  try {
    await appApi.createDir(d);
    defaultCreated = d;
    return d;
  } catch (e) {
    const text = errorText(e);
    void reportDiagnostic('CASE_ROOT_PROBE_FAIL', `${d} | ${cut160(text)}`);
    if (!isAccessDenied(e)) return d;
    const u = await fallbackCaseLibraryRoot(language);
    if (!u) return d;
    // The notice names the folder; a folder that could not be made fails visibly when used.
    await appApi.createDir(u).catch(() => {});
    chooseFallback(u);
    return u;
  }
}

/** Makes sure the library folder exists; answers a warning text when it cannot. */
export async function ensureCaseLibraryRoot(): Promise<string | undefined> {
  let r: string;
  try {
    r = await caseLibraryRoot();
  } catch (e) {
    return t('casemsg.root.calc.failed', { detail: errorText(e) });
  }
  // A check that cannot be made proves nothing missing: no warning, as for a folder that is there.
  // The page's first commands may have asked already.
  const early = takeEarlyRootCheck(r);
  const exists = await (early ? commandAnswer<boolean>('file_exists', early) : appApi.fileExists(r)).catch(() => true);
  if (exists) return undefined;
  if (readSettings().caseRoot.trim()) return t('casemsg.root.missing', { path: r });
  try {
    await appApi.createDir(r);
    return undefined;
  } catch (e) {
    const text = errorText(e);
    void reportDiagnostic('CASE_ROOT_CREATE_FAIL', `${r} | ${cut160(text)}`);
    if (isAccessDenied(e)) {
      const u = await fallbackCaseLibraryRoot(currentUiLocale());
      if (u && u !== r) {
        try {
          await appApi.createDir(u);
          chooseFallback(u);
          return undefined;
        } catch {
          /* fall through to the warning */
        }
      }
    }
    return t('casemsg.root.create.failed', { path: r, detail: text });
  }
}

type CaseScanEntry = Awaited<ReturnType<typeof appApi.caseScan>>[number];

/** The cases in the library folder, newest first. */
export async function scanCaseLibrary(): Promise<CaseRef[]> {
  const root = await caseLibraryRoot();
  if (!root) return [];
  // The page's first listing may have been sent before this code had loaded.
  const early = takeEarlyCaseScan(root);
  const entries = early ? await commandAnswer<CaseScanEntry[]>('case_scan', early) : await appApi.caseScan(root);
  return entries
    .map((e) => {
      const dir = toForwardSlashes(e.dir);
      return { id: dir, name: e.name, dir, createdAtMs: e.createdMs, ok: true as const };
    })
    .sort((a, b) => b.createdAtMs - a.createdAtMs);
}

/** Opens a case folder, closing whatever is open first; a refused access comes with advice. */
export async function switchToCase(folder: string): Promise<CaseSnapshot> {
  try {
    return await openCaseFolder(toForwardSlashes(folder));
  } catch (e) {
    if (!isAccessDenied(e)) throw e;
    const error = asAppError(e);
    const help = t(systemTextKey('casemsg.access.help'), { app: t('app.name') });
    throw new AppError(error.code, `${error.detail ?? ''}\n\n${help}`, error.params);
  }
}

/** Opens a new case folder and names the record; the firm and lawyer come from the settings. */
export async function createCase(name: string, folder: string): Promise<CaseSnapshot> {
  const snapshot = await switchToCase(folder);
  const s = readSettings();
  const changes: { name?: string; lawFirm?: string; lawyer?: string } = {};
  if (name && name !== snapshot.case.name) changes.name = name;
  if (s.lawFirm) changes.lawFirm = s.lawFirm;
  if (s.lawyer) changes.lawyer = s.lawyer;
  if (Object.keys(changes).length > 0) {
    updateCaseInfo(changes);
    await flushCaseWrites();
  }
  return snapshot;
}

export async function enterCase(folder: string): Promise<void> {
  await switchToCase(folder);
}

/** Closes the open case; the pending writes are flushed first. */
export async function closeCase(): Promise<void> {
  await closeCurrentCase();
}

/** Closes the open case and forgets it as the one to re-open. */
export async function leaveCase(): Promise<void> {
  await closeCase();
  writeCasePointer({ caseDir: '', projectId: '' });
  raise(PROJECT_EVENT);
}

function migrateLegacyCaseKeys(): void {
  const legacy = storageGet('nubix.cases');
  if (legacy !== null) {
    try {
      const o = JSON.parse(legacy) as { cases?: { id?: unknown; dir?: unknown }[]; activeCaseId?: unknown };
      if (!readCasePointer().caseDir && o && o.activeCaseId !== undefined && Array.isArray(o.cases)) {
        const hit = o.cases.find((c) => c && c.id === o.activeCaseId);
        if (hit && typeof hit.dir === 'string') writeCasePointer({ caseDir: hit.dir });
      }
    } catch {
      /* not JSON: only removed */
    }
    storageRemove('nubix.cases');
  }
  const activeDir = storageGet('nubix.activeCaseDir');
  if (activeDir !== null) {
    if (!readCasePointer().caseDir) writeCasePointer({ caseDir: activeDir });
    storageRemove('nubix.activeCaseDir');
  }
}

let started: Promise<{ ready: true; warning?: string }> | null = null;
let startedResult: { ready: true; warning?: string } | null = null;
/**
 * The list the start read, kept for the case list shown right after it: each scan opens every
 * case database, and keying one costs a key derivation.
 */
let startupScan: { list: CaseRef[]; at: number } | null = null;
const STARTUP_SCAN_FRESH_MS = 10_000;

/** The list read at start, once and only while it is fresh; later callers scan afresh. */
export function takeStartupScan(now = Date.now()): CaseRef[] | null {
  const kept = peekStartupScan(now);
  startupScan = null;
  return kept;
}

/**
 * The list read at start while it is fresh, left for takeStartupScan: a view's first render may
 * be one that React throws away, so only the view that is put on screen takes it.
 */
export function peekStartupScan(now = Date.now()): CaseRef[] | null {
  const kept = startupScan;
  return kept && now - kept.at <= STARTUP_SCAN_FRESH_MS ? kept.list : null;
}

/** Starts the library once per page load: folder, scan, and the last case re-opened. Never rejects on these failures. */
export function startCaseLibrary(): Promise<{ ready: true; warning?: string }> {
  started ??= (async () => {
    migrateLegacyCaseKeys();
    const scan = () =>
      scanCaseLibrary().catch((e: unknown) => {
        console.error('[case] scan failed', e);
        return null;
      });
    // A folder the user chose is checked, never created, so its scan need not wait for the check.
    const early = readSettings().caseRoot.trim() ? scan() : null;
    let warning = await ensureCaseLibraryRoot();
    const listed = await (early ?? scan());
    const list = listed ?? [];
    if (listed) startupScan = { list, at: Date.now() };
    const last = readCasePointer().caseDir;
    if (last && list.some((c) => c.dir === last)) {
      try {
        await switchToCase(last);
      } catch (e) {
        const f = t('casemsg.open.failed', { name: lastPathSegment(last), detail: errorText(e) });
        warning = warning ? t('casemsg.warning.join', { first: warning, second: f }) : f;
      }
    }
    startedResult = { ready: true as const, warning };
    return startedResult;
  })();
  return started;
}

/** What the start of this page load answered, once it has finished; null before. */
export function finishedCaseLibraryStart(): { ready: true; warning?: string } | null {
  return startedResult;
}

/** Lets startCaseLibrary run again (tests). */
export function resetCaseLibraryStart(): void {
  started = null;
  startedResult = null;
  startupScan = null;
}

/** Asks the case list to reload. */
export function reloadCaseList(): void {
  raise(CASES_EVENT);
}
