// The case notes: a filtered list with one editor at a time. A note's kind and done mark live
// in the store's list only while the case stays open; the database keeps date, author and text.
import { useEffect, useRef, useState } from 'react';
import { useI18n } from '../../i18n';
import { deleteCaseNote, listCaseNotes, saveCaseNote } from '../../index/caseNotes';
import { caseInfoSnapshot } from '../../index/currentCase';
import { onWindowEvent, PROJECT_EVENT } from '../../index/events';
import { readSettings } from '../../lib/settings';
import type { CaseNote } from '../../index/types';
import { ConfirmDialog } from '../shared/ConfirmDialog';
import { today } from './caseOverview';

export const noteKinds = [
  { key: 'todo', icon: '☐' },
  { key: 'comm', icon: '☎' },
  { key: 'prog', icon: '↗' },
  { key: 'mat', icon: '📎' },
  { key: 'plain', icon: '·' },
] as const;

export type NoteKind = (typeof noteKinds)[number]['key'];

export interface NoteDraft {
  id: number;
  type: NoteKind;
  done: boolean;
  noteDate: string;
  author: string;
  content: string;
}

export const kindOf = (n: CaseNote): NoteKind =>
  noteKinds.some((k) => k.key === n.type) ? (n.type as NoteKind) : 'plain';

const MIN_PANEL_PX = 240;

/** The note as it is stored from an editor: trimmed texts, a done mark only for a to-do. */
export function noteFromDraft(d: NoteDraft): CaseNote {
  const note: CaseNote = {
    id: d.id,
    caseId: caseInfoSnapshot()?.id ?? '',
    type: d.type,
    noteDate: d.noteDate,
    author: d.author.trim(),
    content: d.content.trim(),
    createdMs: 0,
    updatedMs: 0,
  };
  if (d.type === 'todo') note.done = d.done;
  return note;
}

export function useCaseNotes(): [CaseNote[], () => void] {
  const [notes, setNotes] = useState<CaseNote[]>(listCaseNotes);
  useEffect(() => onWindowEvent(PROJECT_EVENT, () => setNotes(listCaseNotes())), []);
  return [notes, () => setNotes(listCaseNotes())];
}

export interface NotesPanelProps {
  notes: CaseNote[];
  reread: () => void;
  alert: (text: string) => void;
  /** The open editor, kept by the tab so that leaving the tab can save it. */
  draft: NoteDraft | null;
  setDraft: (d: NoteDraft | null) => void;
}

export function NotesPanel({ notes, reread, alert, draft, setDraft }: NotesPanelProps) {
  const { t } = useI18n();
  const [filter, setFilter] = useState<'all' | NoteKind>('all');
  const [height, setHeight] = useState<number | null>(null);
  const [confirmId, setConfirmId] = useState<number | null>(null);
  const panel = useRef<HTMLDivElement>(null);

  const add = () =>
    setDraft({
      id: 0,
      type: 'todo',
      done: false,
      noteDate: today(),
      author: caseInfoSnapshot()?.lawyer || readSettings().lawyer || '',
      content: '',
    });

  const edit = (n: CaseNote) =>
    setDraft({
      id: n.id, type: kindOf(n), done: n.done === true, noteDate: n.noteDate, author: n.author, content: n.content,
    });

  const save = () => {
    if (!draft) return;
    if (draft.content.trim() === '') {
      alert(t('case_settings.notes.empty.content'));
      return;
    }
    saveCaseNote(noteFromDraft(draft));
    reread();
    setDraft(null);
  };

  const toggleDone = (n: CaseNote) => {
    if (n.id) saveCaseNote({ ...n, done: !(n.done === true) });
    reread();
  };

  const startResize = (e: React.PointerEvent) => {
    const start = e.clientY;
    const from = panel.current?.getBoundingClientRect().height ?? MIN_PANEL_PX;
    const move = (ev: PointerEvent) => setHeight(Math.max(MIN_PANEL_PX, from + ev.clientY - start));
    const up = () => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', up);
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', up);
  };

  const counts = new Map<NoteKind, number>();
  for (const n of notes) counts.set(kindOf(n), (counts.get(kindOf(n)) ?? 0) + 1);
  const shown = filter === 'all' ? notes : notes.filter((n) => kindOf(n) === filter);
  const kindLabel = (k: NoteKind) => t(`case_settings.notes.type.${k}`);
  const iconOf = (k: NoteKind) => noteKinds.find((x) => x.key === k)!.icon;

  const editor = () =>
    draft ? (
      <div className="nt-editor">
        <div className="nt-kinds" role="radiogroup">
          {noteKinds.map((k) => (
            <button
              key={k.key}
              type="button"
              role="radio"
              aria-checked={draft.type === k.key}
              className={draft.type === k.key ? 'nt-kind active' : 'nt-kind'}
              onClick={() => setDraft({ ...draft, type: k.key })}
            >
              <span aria-hidden="true">{k.icon}</span> {kindLabel(k.key)}
            </button>
          ))}
        </div>
        <div className="nt-editor-row">
          <input
            type="date"
            value={draft.noteDate}
            aria-label={t('case_settings.notes.due')}
            onChange={(e) => setDraft({ ...draft, noteDate: e.target.value })}
          />
          <input
            value={draft.author}
            placeholder={t('case_settings.notes.author')}
            aria-label={t('case_settings.notes.author')}
            onChange={(e) => setDraft({ ...draft, author: e.target.value })}
          />
          <span className="grow" />
          <button type="button" className="btn primary" onClick={save}>
            {t('case_settings.notes.save')}
          </button>
          <button type="button" className="btn" onClick={() => setDraft(null)}>
            {t('case_settings.notes.cancel')}
          </button>
        </div>
        <textarea
          rows={3}
          value={draft.content}
          placeholder={t('case_settings.notes.content.ph')}
          aria-label={t('case_settings.notes.content.ph')}
          onChange={(e) => setDraft({ ...draft, content: e.target.value })}
        />
      </div>
    ) : null;

  return (
    <section className="ct-card nt-panel" ref={panel} style={height ? { height } : undefined}>
      <div className="ct-card-head">
        <span className="ct-card-icon" aria-hidden="true">
          📋
        </span>
        <div className="ct-card-title">{t('case_settings.notes.title')}</div>
        <div className="ct-card-hint">{t('case_settings.notes.hint')}</div>
        <span className="grow" />
        <button type="button" className="btn btn-tint" onClick={add}>
          {t('case_settings.notes.add')}
        </button>
      </div>
      <div className="nt-filters">
        <button type="button" className={filter === 'all' ? 'nt-chip active' : 'nt-chip'} onClick={() => setFilter('all')}>
          {t('case_settings.notes.filter.all')} {notes.length}
        </button>
        {noteKinds
          .filter((k) => counts.has(k.key))
          .map((k) => (
            <button
              key={k.key}
              type="button"
              className={filter === k.key ? 'nt-chip active' : 'nt-chip'}
              onClick={() => setFilter(k.key)}
            >
              <span aria-hidden="true">{k.icon}</span> {kindLabel(k.key)} {counts.get(k.key)}
            </button>
          ))}
      </div>
      <div className="nt-body">
        {draft && draft.id === 0 ? editor() : null}
        {notes.length === 0 && !draft ? <div className="nt-empty">{t('case_settings.notes.empty')}</div> : null}
        <ul className="nt-list">
          {shown.map((n) => {
            const kind = kindOf(n);
            if (draft && draft.id !== 0 && draft.id === n.id) {
              return (
                <li key={n.id} className="nt-item editing">
                  {editor()}
                </li>
              );
            }
            const pending = n.id <= 0;
            const pendingTip = pending ? t('case_settings.notes.pending.id') : undefined;
            const due = kind === 'todo' && n.done !== true;
            return (
              <li key={n.id} className={n.done === true ? 'nt-item done' : 'nt-item'}>
                <div className="nt-item-head">
                  <span className={`nt-kind-chip k-${kind}`}>
                    <span aria-hidden="true">{iconOf(kind)}</span> {kindLabel(kind)}
                  </span>
                  <span className="nt-date">
                    {n.noteDate || t('case_settings.notes.no.date')}
                    {due && n.noteDate ? ` ${t('case_settings.notes.due')}` : ''}
                  </span>
                  <span className="nt-author">{t('case_settings.notes.author.line', { author: n.author || '—' })}</span>
                  <span className="grow" />
                  {kind === 'todo' ? (
                    <label className="nt-done" title={pendingTip}>
                      <input type="checkbox" checked={n.done === true} disabled={pending} onChange={() => toggleDone(n)} />
                      {t('case_settings.notes.done')}
                    </label>
                  ) : null}
                  <button type="button" className="btn-link" disabled={pending} title={pendingTip} onClick={() => edit(n)}>
                    {t('case_settings.notes.edit')}
                  </button>
                  <button
                    type="button"
                    className="btn-link danger"
                    disabled={pending}
                    title={pendingTip}
                    onClick={() => setConfirmId(n.id)}
                  >
                    {t('case_settings.notes.delete')}
                  </button>
                </div>
                <div className="nt-content">{n.content}</div>
              </li>
            );
          })}
        </ul>
      </div>
      <div className="nt-grip" title={t('case_settings.notes.resize.hint')} onPointerDown={startResize} />
      <ConfirmDialog
        open={confirmId !== null}
        title={t('case_settings.notes.delete.title')}
        message={t('case_settings.notes.delete.confirm')}
        confirmText={t('case_settings.notes.delete')}
        onConfirm={() => {
          if (confirmId !== null) deleteCaseNote(confirmId);
          setConfirmId(null);
          reread();
        }}
        onCancel={() => setConfirmId(null)}
      />
    </section>
  );
}
