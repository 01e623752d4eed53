// The open case, held once per window. Views read deep copies and change the case only through
// these operations: memory changes at once, views hear "nubix:project", and the matching
// command goes to the backend without making the view wait. The case record is saved by a
// write-behind queue with one flush loop; flushCaseWrites waits for all of it.
import { t } from '../i18n';
import { appApi } from './appApi';
import { appErrorText } from './appError';
import { caseNamingDefaults } from './caseNaming';
import { caseState, type OpenCase } from './caseState';
import { isDemoBlockedError } from './demoMode';
import { reportDiagnostic } from './diagnostics';
import { PROJECT_EVENT, raise } from './events';
import { pushNotice } from './notices';
import { isAbsoluteStoredPath, lastPathSegment, toForwardSlashes, trimTrailingSeparators } from './paths';
import {
  annotateDefaults, dedupDefaults, emptyProjectView, newLocalId, normalizeProjectSetting, plainObject,
  projectDirsFor, resolveVideoFilePath, videoSortDefaults,
} from './projectDefaults';
import { storageGet, storageSet } from '../lib/storage';
import type {
  CaseInfo, CaseNote, CaseSnapshot, FileMeta, Json, Project, ProjectPatch, ProjectView, Video, VideoFile, VideoView,
} from './types';

const POINTER_KEY = 'nubix.current';

const queue = {
  dirty: false,
  loop: null as Promise<void> | null,
  /** The failure of the case record's last save, null after a save that went through. */
  infoError: null as unknown,
  /** The case record as the backend holds it: as opened, then as last saved. */
  stored: null as CaseInfo | null,
};
const tracked = new Set<Promise<unknown>>();
/**
 * The saves of notes created under a temporary id, chained per note: each link resolves with
 * the note's real id, or null while the backend holds no such note.
 */
const noteChains = new Map<number, Promise<number | null>>();
/** Temporary note ids whose real id is known. */
const noteIdAliases = new Map<number, number>();

const clone = <T>(v: T): T => structuredClone(v);

function emitProject(): void {
  raise(PROJECT_EVENT);
}

/**
 * A write that did not reach the backend must not pass for saved: log it, report it, show it.
 * Views report the writes they send themselves through here too, then show what is stored.
 */
export function reportWriteFailure(command: string, error: unknown, consoleText = `${command} failed`): void {
  console.error(consoleText, error);
  if (isDemoBlockedError(error)) return;
  const text = appErrorText(error);
  void reportDiagnostic('CASE_WRITE_FAILED', `${command} | ${text}`);
  pushNotice(t('casemsg.write.failed', { detail: text }));
}

// ---------------------------------------------------------------------------------------------
// Pointer

export interface CasePointer {
  caseDir: string;
  projectId: string;
}

export function readCasePointer(): CasePointer {
  let raw: unknown = null;
  try {
    raw = JSON.parse(storageGet(POINTER_KEY) ?? 'null');
  } catch {
    // A damaged pointer points nowhere.
    raw = null;
  }
  const o = plainObject(raw);
  return {
    caseDir: typeof o.caseDir === 'string' ? o.caseDir : '',
    projectId: typeof o.projectId === 'string' ? o.projectId : '',
  };
}

export function writeCasePointer(fields: Partial<CasePointer>): void {
  storageSet(POINTER_KEY, JSON.stringify({ ...readCasePointer(), ...fields }));
}

// ---------------------------------------------------------------------------------------------
// Paths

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

function resolveFile(f: Pick<VideoFile, 'inCaseFileName' | 'originFilepath'>): string {
  return resolveVideoFilePath(caseState.open?.caseDir ?? '', f, copyToCase());
}

// ---------------------------------------------------------------------------------------------
// Conversions between the backend record and the page form

function fileMetaOf(f: VideoFile): FileMeta {
  const m: FileMeta = {
    creationTime: f.creationTime,
    modifiedMs: f.modifiedMs,
    sizeBytes: f.sizeBytes,
    duration: f.duration,
    bitrate: f.bitrate,
    width: f.width,
    height: f.height,
    codec: f.codec,
    embeddedLocation: f.embeddedLocation,
    hash: f.hash,
    hashMs: f.hashMs,
  };
  if (f.originFilepath) m.originFilepath = f.originFilepath;
  if (f.inCaseFileName) m.inCaseFileName = f.inCaseFileName;
  if (f.transcodedPath) m.transcodedPath = f.transcodedPath;
  if (f.actualProcessing) m.actualProcessing = f.actualProcessing;
  if (f.transcodedMs !== null && f.transcodedMs !== undefined) m.transcodedMs = f.transcodedMs;
  return m;
}

function videoToView(v: Video, index: number): VideoView {
  const files = (v.files ?? []).map(resolveFile);
  const filesMeta: Record<string, FileMeta> = {};
  const fileIds: Record<string, number> = {};
  (v.files ?? []).forEach((f, k) => {
    filesMeta[files[k]!] = fileMetaOf(f);
    fileIds[files[k]!] = f.id;
  });
  const view: VideoView = {
    id: v.id,
    kind: v.kind === 'images' ? 'images' : 'video',
    path: files[0] ?? '',
    files,
    name: v.name ?? '',
    filesMeta,
    fileIds,
    position: v.position ?? 0,
    addedMs: v.addedMs ?? index,
    done: v.done === true,
  };
  const created = v.files?.[0]?.fileCreatedMs;
  if (created !== null && created !== undefined) view.createdMs = created;
  return view;
}

export function projectToView(p: Project): ProjectView {
  const current = p.videos.find((v) => v.id === p.currentVideoId);
  return {
    id: p.id,
    name: p.name,
    videos: p.videos.map(videoToView),
    currentVideoPath: current && current.files.length > 0 ? resolveFile(current.files[0]!) : '',
    videoSort: { ...videoSortDefaults, ...plainObject(p.videoSort) },
    workDir: p.workDir,
    screenshotDir: p.screenshotDir,
    outDir: p.outDir,
    scaleCounter: p.scaleCounter,
    setting: normalizeProjectSetting(p.setting),
    annotate: { ...annotateDefaults, ...plainObject(p.annotate) },
    dedup: { ...dedupDefaults, ...plainObject(p.dedup), global: true, precision: 92 },
  };
}

const metaNumbers = ['sizeBytes', 'modifiedMs', 'duration', 'bitrate', 'width', 'height', 'hash', 'hashMs',
  'transcodedPath', 'transcodedMs'] as const;
const metaTexts = ['creationTime', 'codec', 'embeddedLocation', 'actualProcessing'] as const;

/** A new file record built from a path and what the page knows of it. */
export function newVideoFile(
  path: string,
  seqIndex: number,
  meta: FileMeta,
  videoId: string,
  fileCreatedMs: number | null,
  now: number,
  id = 0,
): VideoFile {
  const num = (v: unknown) => (typeof v === 'number' ? v : null);
  const text = (v: unknown) => (typeof v === 'string' ? v : '');
  return {
    id,
    videoId,
    seqIndex,
    fileName: lastPathSegment(path),
    location: '',
    fileCreatedMs,
    createdMs: now,
    sizeBytes: num(meta.sizeBytes),
    hashMs: num(meta.hashMs),
    modifiedMs: num(meta.modifiedMs),
    duration: num(meta.duration),
    bitrate: num(meta.bitrate),
    width: num(meta.width),
    height: num(meta.height),
    transcodedMs: num(meta.transcodedMs),
    hash: text(meta.hash),
    creationTime: text(meta.creationTime),
    embeddedLocation: text(meta.embeddedLocation),
    codec: text(meta.codec),
    container: text(meta.container),
    suggestedProcessing: text(meta.suggestedProcessing),
    actualProcessing: text(meta.actualProcessing),
    inCaseFileName: text(meta.inCaseFileName),
    transcodedPath: text(meta.transcodedPath),
    originFilepath: typeof meta.originFilepath === 'string' ? meta.originFilepath : path,
  };
}

/** The backend record of a page form, keeping what the page form does not carry from `prev`. */
export function viewToProject(view: ProjectView, prev: Project | undefined, caseId: string): Project {
  const now = Date.now();
  const prevVideos = prev?.videos ?? [];
  const videos: Video[] = view.videos.map((vv, i) => {
    let pv = vv.id ? prevVideos.find((p) => p.id === vv.id) : undefined;
    pv ??= prevVideos.find((p) => p.files.length > 0 && resolveFile(p.files[0]!) === vv.path);
    const metaOf = (path: string) => vv.filesMeta?.[path];
    if (pv) {
      const files = pv.files.map((f, k) => {
        const own = resolveFile(f);
        const meta = metaOf(vv.files?.[k] ?? own) ?? metaOf(own);
        const nf: VideoFile = { ...f };
        if (k === 0 && vv.createdMs !== undefined && vv.createdMs !== null) nf.fileCreatedMs = vv.createdMs;
        if (meta) {
          const out = nf as unknown as Record<string, unknown>;
          for (const key of metaNumbers) if (meta[key] !== undefined && meta[key] !== null) out[key] = meta[key];
          for (const key of metaTexts) if (meta[key]) out[key] = meta[key];
        }
        return nf;
      });
      return {
        ...pv,
        sortSeq: i,
        position: vv.position ?? pv.position ?? 0,
        done: vv.done === true,
        addedMs: vv.addedMs ?? pv.addedMs,
        files,
      };
    }
    const id = vv.id || newLocalId();
    const paths = vv.files?.length ? vv.files : [vv.path];
    return {
      id,
      projectId: view.id,
      kind: vv.kind === 'images' ? 'images' : 'video',
      sortSeq: i,
      name: vv.name ?? '',
      meaning: '',
      aspectRatio: '',
      resolution: '',
      position: vv.position ?? 0,
      done: vv.done === true,
      addedMs: vv.addedMs ?? now,
      files: paths.map((p, k) =>
        newVideoFile(p, k, metaOf(p) ?? {}, id, vv.createdMs ?? null, now, vv.fileIds?.[p] ?? 0),
      ),
    };
  });
  const current = view.currentVideoPath
    ? videos.find((v) => v.files.some((f) => resolveFile(f) === view.currentVideoPath))
    : undefined;
  return {
    id: view.id,
    caseId,
    name: view.name,
    currentVideoId: current?.id ?? '',
    workDir: view.workDir,
    screenshotDir: view.screenshotDir,
    outDir: view.outDir,
    scaleCounter: view.scaleCounter,
    videoSort: view.videoSort as unknown as Json,
    setting: view.setting as unknown as Json,
    annotate: view.annotate as unknown as Json,
    dedup: view.dedup as unknown as Json,
    remark: prev?.remark ?? '',
    createdMs: prev?.createdMs ?? now,
    updatedMs: now,
    videos,
  };
}

// ---------------------------------------------------------------------------------------------
// Case level

/** Makes a `case_open` answer the open case; the item named by the pointer becomes active again. */
export function adoptOpenedCase(snapshot: CaseSnapshot, caseDir: string): void {
  const open: OpenCase = {
    caseInfo: snapshot.case,
    caseDir,
    projects: snapshot.projects ?? [],
    watermarks: snapshot.watermarks ?? [],
    projectWatermarks: snapshot.projectWatermarks ?? [],
    watermarkTemplates: snapshot.watermarkTemplates ?? [],
    notes: snapshot.notes ?? [],
  };
  const pointer = readCasePointer();
  const restored = pointer.caseDir === caseDir && open.projects.some((p) => p.id === pointer.projectId);
  caseState.open = open;
  caseState.activeId = restored ? pointer.projectId : (open.projects[0]?.id ?? '');
  writeCasePointer({ projectId: caseState.activeId });
  queue.dirty = false;
  queue.infoError = null;
  queue.stored = clone(snapshot.case);
  emitProject();
}

export function clearOpenCase(): void {
  caseState.open = null;
  caseState.activeId = '';
  queue.dirty = false;
  queue.stored = null;
  writeCasePointer({ caseDir: '', projectId: '' });
  emitProject();
}

export function caseInfoSnapshot(): CaseInfo | null {
  return caseState.open ? clone(caseState.open.caseInfo) : null;
}

function notReady(): Error {
  return new Error(t('projmsg.db.not.ready'));
}

/** Changes the case record in memory; the write-behind queue saves it. */
export function updateCaseInfo(fields: Partial<CaseInfo>): CaseInfo {
  const open = caseState.open;
  if (!open) throw notReady();
  open.caseInfo = { ...open.caseInfo, ...fields, updatedMs: Date.now() };
  markCaseDirty();
  emitProject();
  return clone(open.caseInfo);
}

export function listCaseNotes(): CaseNote[] {
  return caseState.open ? clone(caseState.open.notes) : [];
}

/**
 * Saves a case note without making the view wait. A new note (id 0) shows at once under a
 * temporary negative id and takes its real id when the backend answers. Edits and deletions of
 * a note that still has its temporary id run after its save, in order, under its real id, so
 * they are neither lost nor undone.
 */
export function saveCaseNote(note: CaseNote): CaseNote {
  const open = caseState.open;
  if (!open) throw notReady();
  const now = Date.now();
  const record: CaseNote = { ...note, caseId: open.caseInfo.id };
  if (record.id === 0) {
    record.createdMs = now;
    record.updatedMs = now;
    const tempId = -(now % 1_000_000_000);
    open.notes.unshift({ ...record, id: tempId });
    noteChains.set(tempId, holdForFlush(sendNewNote(record, tempId)));
  } else {
    record.id = noteIdAliases.get(record.id) ?? record.id;
    record.updatedMs = now;
    const i = open.notes.findIndex((n) => n.id === record.id);
    if (i >= 0) open.notes[i] = { ...open.notes[i]!, ...record };
    else open.notes.push(record);
    const chain = record.id < 0 ? noteChains.get(record.id) : undefined;
    if (chain) {
      const tempId = record.id;
      noteChains.set(
        tempId,
        holdForFlush(chain.then(async (realId) => {
          // The first save failed: this edit stores the note as new; its answer names it.
          if (realId === null) return sendNewNote({ ...record, id: 0 }, tempId);
          await sendNote({ ...record, id: realId });
          return realId;
        })),
      );
    } else {
      void holdForFlush(sendNote(record));
    }
  }
  emitProject();
  return { ...record };
}

function sendNote(record: CaseNote): Promise<void> {
  return appApi.caseSaveNote(record).then(
    () => undefined,
    (e: unknown) => reportWriteFailure('case_save_note', e, '备忘写库失败'),
  );
}

async function sendNewNote(record: CaseNote, tempId: number): Promise<number | null> {
  try {
    const saved = await appApi.caseSaveNote(record);
    noteIdAliases.set(tempId, saved.id);
    const note = caseState.open?.notes.find((n) => n.id === tempId && n.createdMs === record.createdMs);
    if (note) {
      note.id = saved.id;
      emitProject();
    }
    return saved.id;
  } catch (e) {
    reportWriteFailure('case_save_note', e, '备忘写库失败');
    return null;
  }
}

function sendNoteDelete(id: number): Promise<void> {
  return appApi.caseDeleteNote(id).then(
    () => undefined,
    (e: unknown) => reportWriteFailure('case_delete_note', e, '删除备忘失败'),
  );
}

/** Removes a note at once; a note still waiting for its real id is deleted once it has one. */
export function deleteCaseNote(noteId: number): void {
  const open = caseState.open;
  if (!open) return;
  const id = noteIdAliases.get(noteId) ?? noteId;
  open.notes = open.notes.filter((n) => n.id !== id);
  const chain = id < 0 ? noteChains.get(id) : undefined;
  if (chain) {
    noteChains.set(
      id,
      holdForFlush(chain.then(async (realId) => {
        if (realId !== null) await sendNoteDelete(realId);
        return null;
      })),
    );
  } else {
    void holdForFlush(sendNoteDelete(id));
  }
  emitProject();
}

// ---------------------------------------------------------------------------------------------
// Evidence items

function activeProjectRecord(): Project | undefined {
  const open = caseState.open;
  if (!open) return undefined;
  return open.projects.find((p) => p.id === caseState.activeId) ?? open.projects[0];
}

export function listProjectViews(): { projects: ProjectView[]; activeId: string } {
  const open = caseState.open;
  if (!open) return { projects: [], activeId: '' };
  const exists = open.projects.some((p) => p.id === caseState.activeId);
  return {
    projects: open.projects.map(projectToView),
    activeId: exists ? caseState.activeId : (open.projects[0]?.id ?? ''),
  };
}

export function activeProjectView(): ProjectView {
  const rec = activeProjectRecord();
  return rec ? clone(projectToView(rec)) : emptyProjectView('');
}

/** Makes the first evidence item the active one, creating one when the case has none. */
export async function ensureActiveProject(): Promise<ProjectView | null> {
  const open = caseState.open;
  if (!open) return null;
  const first = open.projects[0];
  if (!first) return createProject();
  if (caseState.activeId !== first.id) {
    caseState.activeId = first.id;
    writeCasePointer({ projectId: first.id });
    emitProject();
  }
  return clone(projectToView(first));
}

/** Creates and stores a new evidence item named by the case's template; it becomes the active one. */
export async function createProject(): Promise<ProjectView> {
  const naming = await caseNamingDefaults();
  const count = (caseState.open?.projects.length ?? 0) + 1;
  const view = emptyProjectView(naming.videoNameTemplate.split('{count}').join(String(count)));
  const open = caseState.open;
  if (!open) return view;
  const folder = trimTrailingSeparators(open.caseDir);
  view.workDir = folder ? `${folder}/${view.name}` : '';
  if (view.workDir) Object.assign(view, projectDirsFor(view.workDir));
  const saved = await appApi.caseSaveProject(viewToProject(view, undefined, open.caseInfo.id));
  if (caseState.open !== open) return projectToView(saved);
  open.projects.push(saved);
  caseState.activeId = saved.id;
  writeCasePointer({ projectId: saved.id });
  markCaseDirty();
  emitProject();
  return clone(projectToView(saved));
}

/** Changes the active item in memory only. */
export function updateActiveProject(changes: Partial<ProjectView>, options: { broadcast?: boolean } = {}): ProjectView {
  const open = caseState.open;
  const rec = activeProjectRecord();
  if (!open || !rec) return activeProjectView();
  const next = viewToProject({ ...projectToView(rec), ...changes }, rec, open.caseInfo.id);
  open.projects[open.projects.indexOf(rec)] = next;
  if (options.broadcast !== false) emitProject();
  return clone(projectToView(next));
}

const patchFields = ['name', 'workDir', 'screenshotDir', 'outDir', 'videoSort', 'setting', 'annotate', 'dedup',
  'scaleCounter'] as const;

/** Sends the stored fields of a change to the backend and takes the change into memory. */
export function patchActiveProject(changes: Partial<ProjectView>): ProjectView {
  const patch: Record<string, unknown> = {};
  for (const f of patchFields) if (f in changes) patch[f] = changes[f];
  if (Object.keys(patch).length > 0) {
    trackWrite(appApi.projectPatch(activeProjectView().id, patch as ProjectPatch), 'project_patch');
  }
  return updateActiveProject(changes);
}

// ---------------------------------------------------------------------------------------------
// Writes and flushing

/**
 * Makes flushCaseWrites wait for a write that reports its own failure. Note saves go through
 * here: a note edit held back for its real id must reach the case it belongs to before the
 * case library closes that case.
 */
function holdForFlush<T>(promise: Promise<T>): Promise<T> {
  tracked.add(promise);
  // Only the bookkeeping: the write reports its own failure.
  void promise.finally(() => tracked.delete(promise)).catch(() => {});
  return promise;
}

/** Tracks a fine-grained write until it settles; a failure is reported, never passed off as saved. */
export function trackWrite<T>(promise: Promise<T>, command = 'write'): Promise<T> {
  const watched: Promise<unknown> = promise.then(
    () => undefined,
    (e: unknown) => reportWriteFailure(command, e, `${command} 写库失败`),
  );
  tracked.add(watched);
  void watched.finally(() => tracked.delete(watched));
  return promise;
}

export function markCaseDirty(): void {
  queue.dirty = true;
  scheduleFlush();
}

function scheduleFlush(): void {
  if (queue.loop) return;
  const loop = runFlushLoop().finally(() => {
    if (queue.loop === loop) queue.loop = null;
    if (queue.dirty) scheduleFlush();
  });
  queue.loop = loop;
}

async function runFlushLoop(): Promise<void> {
  do {
    const wasDirty = queue.dirty;
    queue.dirty = false;
    const open = caseState.open;
    if (wasDirty && open) {
      const record = { ...open.caseInfo, updatedMs: Date.now() };
      try {
        await appApi.caseSaveInfo(record);
        queue.infoError = null;
        if (caseState.open === open) queue.stored = clone(record);
      } catch (e) {
        queue.infoError = e;
        reportWriteFailure('case_save_info', e, '案件信息写库失败');
      }
    }
  } while (queue.dirty);
}

/** Starts saving a changed case record now, ahead of the tracked writes (the page is unloading). */
export function startCaseSaveNow(): void {
  if (queue.dirty) scheduleFlush();
}

/**
 * Puts fields of the case record back to what the backend holds, without saving them again:
 * a view whose change could not be saved shows the stored value once more.
 */
export function restoreStoredCaseInfo(fields: readonly (keyof CaseInfo)[]): void {
  const open = caseState.open;
  const stored = queue.stored;
  if (!open || !stored) return;
  const back: Record<string, unknown> = {};
  for (const f of fields) back[f] = stored[f];
  open.caseInfo = { ...open.caseInfo, ...back } as CaseInfo;
  emitProject();
}

/** Resolves once every tracked write and every case-record save made before it has settled. */
export async function flushCaseWrites(): Promise<void> {
  while (tracked.size > 0) await Promise.allSettled(Array.from(tracked));
  scheduleFlush();
  // The loop reports a failed save itself; here only its end counts.
  while (queue.loop) await queue.loop.catch(() => {});
}

/**
 * Flushes like flushCaseWrites, then rejects with the failure of the case record's last save
 * when that save did not go through, so that a view never reports a failed save as saved.
 */
export async function flushCaseInfo(): Promise<void> {
  await flushCaseWrites();
  if (queue.infoError !== null) throw queue.infoError;
}

/** Drops the open case and all queued state (tests). */
export function resetCurrentCase(): void {
  caseState.open = null;
  caseState.activeId = '';
  queue.dirty = false;
  queue.loop = null;
  queue.infoError = null;
  queue.stored = null;
  tracked.clear();
  noteChains.clear();
  noteIdAliases.clear();
}

export { activeProjectRecord as activeProjectRecordInternal };
