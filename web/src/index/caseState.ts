// The open case as the current-case store holds it. Kept apart from the store's operations so
// that the case naming cache can read the open case without importing the store.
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
