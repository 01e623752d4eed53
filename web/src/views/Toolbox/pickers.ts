// The pickers of the Toolbox's panels: documents and the output folder.
import { appApi } from '../../index/appApi';
import { openDialog } from '../../index/host';
import { trimTrailingSeparatorsKeepRoot } from '../../index/paths';
import { docxFilter, isDocxFile } from './toolboxUtils';

/** Asks for one document: its path, "bad" when it is not an existing .docx, or null when cancelled. */
export async function pickOneDocx(): Promise<string | 'bad' | null> {
  const answer = await openDialog({ multiple: false, filters: [docxFilter()] });
  const path = Array.isArray(answer) ? answer[0] : answer;
  if (typeof path !== 'string' || path === '') return null;
  return (await isDocxFile(path)) ? path : 'bad';
}

/** Asks for several documents; those that are not existing .docx files are dropped, in the dialog's order. */
export async function pickDocxList(): Promise<string[]> {
  const answer = await openDialog({ multiple: true, filters: [docxFilter()] });
  const paths = Array.isArray(answer) ? answer : typeof answer === 'string' ? [answer] : [];
  const kept: string[] = [];
  for (const p of paths) if (typeof p === 'string' && (await isDocxFile(p)) && !kept.includes(p)) kept.push(p);
  return kept;
}

/** Asks for a folder; the answer without trailing separators, or null when cancelled or empty. */
export async function pickFolder(options: { defaultPath?: string; title?: string }): Promise<string | null> {
  let answer: string | string[] | null;
  try {
    answer = await openDialog({ directory: true, ...options });
  } catch {
    // No dialog could be shown: as when it is cancelled.
    return null;
  }
  const picked = Array.isArray(answer) ? answer[0] : answer;
  if (typeof picked !== 'string') return null;
  const folder = trimTrailingSeparatorsKeepRoot(picked);
  return folder === '' ? null : folder;
}

/** Asks for an output folder with the remembered one proposed; null when there is no proposal or no answer. */
export async function pickOutputFolder(title: string): Promise<string | null> {
  let proposal: string;
  try {
    proposal = await appApi.getDefaultOutputDir();
  } catch {
    // No folder to propose: the action ends before its dialog opens.
    return null;
  }
  return pickFolder({ defaultPath: proposal, title });
}
