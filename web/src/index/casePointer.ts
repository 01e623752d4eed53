// Which case and evidence item were open last, kept in local storage so a new start opens them again.
import { storageGet, storageSet } from '../lib/storage';
import { plainObject } from './projectDefaults';

const POINTER_KEY = 'nubix.current';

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
