// The open case's notes: changed in memory at once, saved without making the view wait. A note
// created under a temporary id takes its real id when the backend answers.
import { appApi } from './appApi';
import { caseNotReady, caseState } from './caseState';
import { holdForFlush, reportWriteFailure } from './caseWrites';
import { PROJECT_EVENT, raise } from './events';
import type { CaseNote } from './types';

/**
 * The saves of notes created under a temporary id, chained per note: each link resolves with
 * the note's real id, or null while the backend holds no such note.
 */
const noteChains = new Map<number, Promise<number | null>>();
/** Temporary note ids whose real id is known. */
const noteIdAliases = new Map<number, number>();

export function listCaseNotes(): CaseNote[] {
  return caseState.open ? structuredClone(caseState.open.notes) : [];
}

/**
 * Saves a case note without making the view wait. A new note (id 0) shows at once under a
 * temporary negative id and takes its real id when the backend answers. Edits and deletions of
 * a note that still has its temporary id run after its save, in order, under its real id, so
 * they are neither lost nor undone.
 */
export function saveCaseNote(note: CaseNote): CaseNote {
  const open = caseState.open;
  if (!open) throw caseNotReady();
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
  raise(PROJECT_EVENT);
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
      raise(PROJECT_EVENT);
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
  raise(PROJECT_EVENT);
}

/** Forgets the notes' pending saves and id aliases (tests). */
export function resetCaseNotes(): void {
  noteChains.clear();
  noteIdAliases.clear();
}
