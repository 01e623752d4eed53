// The open case as the current-case store holds it. Kept apart from the store's operations so
// that the case naming cache can read the open case without importing the store.
import { t } from '../i18n';
import type { CaseInfo, CaseNote, Project } from './types';

export interface OpenCase {
  caseInfo: CaseInfo;
  caseDir: string;
  projects: Project[];
  watermarks: unknown[];
  projectWatermarks: unknown[];
  watermarkTemplates: unknown[];
  notes: CaseNote[];
}

export const caseState = {
  open: null as OpenCase | null,
  activeId: '',
};

export function openCaseId(): string {
  return caseState.open?.caseInfo.id ?? '';
}

/** The active evidence item's record as the store holds it (the first item when none is active). */
export function activeProjectRecord(): Project | undefined {
  const open = caseState.open;
  if (!open) return undefined;
  return open.projects.find((p) => p.id === caseState.activeId) ?? open.projects[0];
}

/** The error of a change made while no case is open. */
export function caseNotReady(): Error {
  return new Error(t('projmsg.db.not.ready'));
}
