// The open case, held once per window. Views read deep copies and change the case only through
// these operations: memory changes at once, views hear "nubix:project", and the matching
// command goes to the backend without making the view wait. The case record's write-behind
// queue is caseWrites.ts, the notes are caseNotes.ts, the paths casePaths.ts.
import { appApi } from './appApi';
import { caseNamingDefaults } from './caseNaming';
import { resetCaseNotes } from './caseNotes';
import { readCasePointer, writeCasePointer } from './casePointer';
import { projectToView, viewToProject } from './caseRecords';
import { activeProjectRecord, caseNotReady, caseState, type OpenCase } from './caseState';
import { markCaseDirty, resetCaseWrites, startCaseWrites, stopCaseWrites, trackWrite } from './caseWrites';
import { PROJECT_EVENT, raise } from './events';
import { trimTrailingSeparators } from './paths';
import { emptyProjectView, projectDirsFor } from './projectDefaults';
import type { CaseInfo, CaseSnapshot, ProjectPatch, ProjectView } from './types';

const clone = <T>(v: T): T => structuredClone(v);

function emitProject(): void {
  raise(PROJECT_EVENT);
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
  startCaseWrites(snapshot.case);
  emitProject();
}

export function clearOpenCase(): void {
  caseState.open = null;
  caseState.activeId = '';
  stopCaseWrites();
  writeCasePointer({ caseDir: '', projectId: '' });
  emitProject();
}

export function caseInfoSnapshot(): CaseInfo | null {
  return caseState.open ? clone(caseState.open.caseInfo) : null;
}

/** Changes the case record in memory; the write-behind queue saves it. */
export function updateCaseInfo(fields: Partial<CaseInfo>): CaseInfo {
  const open = caseState.open;
  if (!open) throw caseNotReady();
  open.caseInfo = { ...open.caseInfo, ...fields, updatedMs: Date.now() };
  markCaseDirty();
  emitProject();
  return clone(open.caseInfo);
}

// ---------------------------------------------------------------------------------------------
// Evidence items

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

/** Drops the open case and all queued state (tests). */
export function resetCurrentCase(): void {
  caseState.open = null;
  caseState.activeId = '';
  resetCaseWrites();
  resetCaseNotes();
}

export { activeProjectRecord as activeProjectRecordInternal };
