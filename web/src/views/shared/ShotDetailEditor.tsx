// The editor of what is attached to one shot: tags, key-image mark with its focus texts, caption
// and purpose-bound notes. Shared by the player and the classify tab.
import { useEffect, useRef, useState } from 'react';
import { useI18n } from '../../i18n';
import { appApi } from '../../index/appApi';
import { appErrorText } from '../../index/appError';
import type { ShotNote, ShotNoteInput } from '../../index/types';
import { demoBlocked, isDemoBlockedError, useDemoMode } from '../../index/demoMode';
import { applyTags, createTag, currentTags, linksOf, onTagsChanged, tagColor } from '../../index/tagStore';
import { TagGlyph } from './TagGlyph';
import { tagKeyLabel } from '../../shots/shotHelpers';
import { TagNameDialog } from './TagNameDialog';
import { formatTimestamp } from '../../time';

export const NOTE_PURPOSES = ['evidence', 'cross', 'demo', 'internal'] as const;
export const ADDABLE_NOTE_PURPOSES = ['evidence', 'cross', 'internal'] as const;
type Purpose = (typeof NOTE_PURPOSES)[number];

export interface ShotDetailEditorProps {
  shotId: number | null;
  onChanged?: () => void;
  featured: boolean;
  onFeaturedChange?: (featured: boolean) => void;
  focusPurpose: string;
  focusNote: string;
  onFocusChange?: (purpose: string, note: string) => void;
  lockedTagIds: number[];
}

/** A note's time in the interface language's form, with seconds; "—" when not positive. */
export function noteTime(ms: number): string {
  return formatTimestamp(ms, undefined, 'datetimeSec');
}

type FocusMode = 'none' | 'both' | 'purpose' | 'note';

export function ShotDetailEditor(props: ShotDetailEditorProps) {
  const { shotId, onChanged, featured, onFeaturedChange, focusPurpose, focusNote, onFocusChange, lockedTagIds } = props;
  const { t } = useI18n();
  const demo = useDemoMode();
  const [caption, setCaption] = useState('');
  const [savedCaption, setSavedCaption] = useState('');
  const [editingCaption, setEditingCaption] = useState(false);
  const [savedFlag, setSavedFlag] = useState(false);
  const [notes, setNotes] = useState<ShotNote[]>([]);
  const [editPurpose, setEditPurpose] = useState<Purpose | null>(null);
  const [noteText, setNoteText] = useState('');
  const [chipsOpen, setChipsOpen] = useState(false);
  const [focusMode, setFocusMode] = useState<FocusMode>('none');
  const [purposeText, setPurposeText] = useState('');
  const [noteFocusText, setNoteFocusText] = useState('');
  const [dialogOpen, setDialogOpen] = useState(false);
  const [error, setError] = useState('');
  const [, setTick] = useState(0);
  const shotRef = useRef(shotId);
  shotRef.current = shotId;

  useEffect(() => onTagsChanged(() => setTick((n) => n + 1)), []);

  useEffect(() => {
    setCaption('');
    setSavedCaption('');
    setSavedFlag(false);
    setNotes([]);
    setEditPurpose(null);
    setChipsOpen(false);
    setFocusMode('none');
    setEditingCaption(false);
    setError('');
    if (shotId === null) return;
    const id = shotId;
    appApi.shotCaptionGet(id).then(
      (c) => {
        if (shotRef.current !== id) return;
        const body = c?.body ?? '';
        setCaption(body);
        setSavedCaption(body);
      },
      () => {
        // The caption section starts empty.
      },
    );
    appApi.shotNotesList(id).then(
      (list) => shotRef.current === id && setNotes(list),
      () => {
        // No notes shown.
      },
    );
  }, [shotId]);

  useEffect(() => {
    if (!savedFlag) return;
    const timer = setTimeout(() => setSavedFlag(false), 1500);
    return () => clearTimeout(timer);
  }, [savedFlag]);

  const fail = (e: unknown) => {
    if (!isDemoBlockedError(e)) setError(appErrorText(e));
  };

  if (shotId === null) {
    return <div className="tag-editor badge">{t('tag.editor.noSelection')}</div>;
  }
  const id = shotId;

  const tags = currentTags();
  const links = linksOf(id);
  const has = (tagId: number) => links.tagIds.includes(tagId);

  const toggleTag = async (tagId: number) => {
    if (demoBlocked()) return;
    if (lockedTagIds.includes(tagId)) {
      setError(t('player.tagbar.locked'));
      return;
    }
    setError('');
    try {
      await applyTags([id], has(tagId) ? [] : [tagId], has(tagId) ? [tagId] : []);
      setTick((n) => n + 1);
      onChanged?.();
    } catch (e) {
      fail(e);
    }
  };

  const confirmNewTag = async (name: string, nameLong: string) => {
    setDialogOpen(false);
    setError('');
    try {
      const tag = await createTag(name, nameLong);
      await applyTags([id], [tag.id], []);
      onChanged?.();
    } catch (e) {
      fail(e);
    }
  };

  const saveCaption = async () => {
    setError('');
    try {
      await appApi.shotCaptionSet(id, caption);
      if (shotRef.current !== id) return;
      setSavedCaption(caption);
      setEditingCaption(false);
      setSavedFlag(true);
      onChanged?.();
    } catch (e) {
      fail(e);
    }
  };

  const noteOf = (p: string) => notes.find((n) => n.purpose === p && n.kind !== 'caption');

  const saveNote = async (p: Purpose) => {
    const body = noteText.trim();
    const existing = noteOf(p);
    setError('');
    try {
      if (body === '') {
        if (existing) {
          await appApi.shotNoteDelete(existing.id);
          setNotes((list) => list.filter((n) => n.id !== existing.id));
          onChanged?.();
        }
        setEditPurpose(null);
        return;
      }
      if (existing && existing.body === body) {
        setEditPurpose(null);
        return;
      }
      const input: ShotNoteInput = existing
        ? { id: existing.id, shotId: id, body, purpose: p }
        : { shotId: id, body, purpose: p };
      await appApi.shotNoteUpsert(input);
      const list = await appApi.shotNotesList(id);
      if (shotRef.current === id) setNotes(list);
      setEditPurpose(null);
      onChanged?.();
    } catch (e) {
      fail(e);
    }
  };

  const deleteNote = async (n: ShotNote) => {
    setError('');
    try {
      await appApi.shotNoteDelete(n.id);
      setNotes((list) => list.filter((x) => x.id !== n.id));
      onChanged?.();
    } catch (e) {
      fail(e);
    }
  };

  const shownPurposes = NOTE_PURPOSES.filter((p) => !(demo && p === 'internal'));
  const shownNotes = shownPurposes.map((p) => noteOf(p)).filter((n): n is ShotNote => n !== undefined);
  const freePurposes = ADDABLE_NOTE_PURPOSES.filter((p) => !noteOf(p));

  const noteEditor = (p: Purpose, disabled: boolean) => (
    <>
      <textarea rows={2} value={noteText} onChange={(e) => setNoteText(e.target.value)} aria-label={t(`note.purpose.${p}`)} />
      <div className="row">
        <button type="button" disabled={disabled} onClick={() => void saveNote(p)}>
          {t('tag.editor.notes.save')}
        </button>
        <button type="button" onClick={() => setEditPurpose(null)}>
          {t('tag.editor.notes.cancel')}
        </button>
      </div>
    </>
  );

  const startFocusEdit = (mode: FocusMode) => {
    setPurposeText(focusPurpose);
    setNoteFocusText(focusNote);
    setFocusMode(mode);
  };

  return (
    <div className="tag-editor">
      {error ? (
        <div className="te-error" role="alert">
          {error}
        </div>
      ) : null}
      <div className="settings-label">
        {t('tag.editor.tags')}
        <button type="button" className="tag-add-btn" title={t('cls.tree.new')} disabled={demo} onClick={() => setDialogOpen(true)}>
          ＋
        </button>
        {links.tagIds.length > 0 ? <span>{t('tag.editor.count', { count: links.tagIds.length })}</span> : null}
      </div>
      <div className="tag-editor-list">
        {tags.length === 0 ? <span>{t('tag.editor.empty')}</span> : null}
        {tags.map((tag, i) => {
          const on = has(tag.id);
          const isLocked = lockedTagIds.includes(tag.id);
          return (
            <span
              key={tag.id}
              role="button"
              tabIndex={0}
              aria-pressed={on}
              className={on ? 'tag-chip on' : 'tag-chip'}
              style={{ borderColor: tagColor(tag) }}
              title={tag.shortcut ? t('tag.editor.shortcut', { n: tag.shortcut }) : tag.name}
              onClick={() => void toggleTag(tag.id)}
            >
              <TagGlyph tag={tag} size={12} />
              <span className="key">{tagKeyLabel(tag.shortcut, i)}</span>
              <span>{tag.name}</span>
              {isLocked ? <span title={t('player.tagbar.locked')}>🔒</span> : null}
              {on && !demo && !isLocked ? (
                <button
                  type="button"
                  className="tag-del"
                  title={t('tag.editor.remove.here')}
                  onClick={(e) => {
                    e.stopPropagation();
                    void toggleTag(tag.id);
                  }}
                >
                  ×
                </button>
              ) : null}
            </span>
          );
        })}
      </div>

      {onFeaturedChange ? (
        <div className="te-sec">
          <div className="settings-label">{t('cls.detail.featured')}</div>
          <button
            type="button"
            className={featured ? 'te-star on' : 'te-star'}
            title={t(featured ? 'player.markbar.unfeatured' : 'player.markbar.featured')}
            onClick={() => onFeaturedChange(!featured)}
          >
            ★
          </button>
          <small>{t('cls.detail.featured.hint')}</small>
          {featured ? (
            <div className="focus-slots">
              {focusMode !== 'none' ? (
                <>
                  {focusMode !== 'note' ? (
                    <label>
                      {t('cls.detail.focus.purpose')}
                      <textarea rows={2} value={purposeText} placeholder={t('cls.detail.focus.purpose.ph')} onChange={(e) => setPurposeText(e.target.value)} />
                    </label>
                  ) : null}
                  {focusMode !== 'purpose' ? (
                    <label>
                      {t('cls.detail.focus.note')}
                      <textarea rows={2} value={noteFocusText} placeholder={t('cls.detail.focus.note.ph')} onChange={(e) => setNoteFocusText(e.target.value)} />
                    </label>
                  ) : null}
                  <div className="row">
                    <button
                      type="button"
                      onClick={() => {
                        onFocusChange?.(focusMode !== 'note' ? purposeText : focusPurpose, focusMode !== 'purpose' ? noteFocusText : focusNote);
                        setFocusMode('none');
                      }}
                    >
                      {t('tag.editor.notes.save')}
                    </button>
                    <button type="button" onClick={() => setFocusMode('none')}>
                      {t('tag.editor.notes.cancel')}
                    </button>
                  </div>
                </>
              ) : focusPurpose.trim() === '' && focusNote.trim() === '' ? (
                !demo ? (
                  <button
                    type="button"
                    onClick={() => {
                      setPurposeText('');
                      setNoteFocusText('');
                      setFocusMode('both');
                    }}
                  >
                    {'＋ '}
                    {t('cls.detail.focus.add')}
                  </button>
                ) : null
              ) : (
                (['purpose', 'note'] as const).map((row) => {
                  const text = row === 'purpose' ? focusPurpose : focusNote;
                  return (
                    <div key={row} className="focus-row">
                      <span className="label">{t(row === 'purpose' ? 'cls.detail.focus.purpose' : 'cls.detail.focus.note')}</span>
                      {!demo ? (
                        <button type="button" title={t('tag.editor.notes.edit')} onClick={() => startFocusEdit(row)}>
                          ✎
                        </button>
                      ) : null}
                      {!demo && text.trim() !== '' ? (
                        <button
                          type="button"
                          title={t('tag.editor.notes.delete')}
                          onClick={() => onFocusChange?.(row === 'purpose' ? '' : focusPurpose, row === 'note' ? '' : focusNote)}
                        >
                          🗑
                        </button>
                      ) : null}
                      <div className="text">{text.trim() === '' ? '—' : text}</div>
                    </div>
                  );
                })
              )}
            </div>
          ) : null}
        </div>
      ) : null}

      <div className="te-sec export">
        <div className="settings-label">
          {t('tag.editor.caption')} <small>{t('tag.editor.caption.appended')}</small>
        </div>
        {editingCaption ? (
          <>
            <textarea rows={3} value={caption} placeholder={t('tag.editor.caption.ph')} aria-label={t('tag.editor.caption')} onChange={(e) => setCaption(e.target.value)} />
            <div className="row">
              <button type="button" onClick={() => void saveCaption()}>
                {t('tag.editor.caption.save')}
              </button>
              <button
                type="button"
                onClick={() => {
                  setEditingCaption(false);
                  setCaption(savedCaption);
                }}
              >
                {t('tag.editor.notes.cancel')}
              </button>
            </div>
          </>
        ) : caption.trim() !== '' ? (
          <div className="caption">
            <span className="text">{caption}</span>
            {!demo ? (
              <>
                <button type="button" title={t('tag.editor.notes.edit')} onClick={() => setEditingCaption(true)}>
                  ✎
                </button>
                <button
                  type="button"
                  title={t('tag.editor.notes.delete')}
                  onClick={() => {
                    setCaption('');
                    setEditingCaption(true);
                  }}
                >
                  🗑
                </button>
              </>
            ) : null}
          </div>
        ) : !demo ? (
          <button type="button" onClick={() => setEditingCaption(true)}>
            {'＋ '}
            {t('tag.editor.caption.add')}
          </button>
        ) : null}
        {savedFlag ? <span className="saved">{t('settings.saved')}</span> : null}
      </div>

      <div className="te-sec internal">
        <div className="settings-label">
          {t('tag.editor.notes')}
          {shownNotes.length > 0 ? <span>{t('tag.editor.notes.count', { count: shownNotes.length })}</span> : null}
        </div>
        {shownPurposes.map((p) => {
          const n = noteOf(p);
          if (!n) return null;
          return (
            <div key={p} className="note-slot">
              <div className={`ng-head p-${p}`}>
                {t(`note.purpose.${p}`)} <small>{t(`note.purpose.${p}.hint`)}</small>
              </div>
              {editPurpose === p ? (
                noteEditor(p, false)
              ) : (
                <>
                  <div className="meta">
                    <span>{noteTime(n.updatedMs)}</span>
                    {!demo ? (
                      <>
                        <button
                          type="button"
                          title={t('tag.editor.notes.edit')}
                          onClick={() => {
                            setNoteText(n.body);
                            setEditPurpose(p);
                          }}
                        >
                          ✎
                        </button>
                        <button type="button" title={t('tag.editor.notes.delete')} onClick={() => void deleteNote(n)}>
                          🗑
                        </button>
                      </>
                    ) : null}
                  </div>
                  <div className="body">{n.body}</div>
                </>
              )}
            </div>
          );
        })}
        {editPurpose && !noteOf(editPurpose) ? (
          <div className="note-slot">
            <div className={`ng-head p-${editPurpose}`}>
              {t(`note.purpose.${editPurpose}`)} <small>{t(`note.purpose.${editPurpose}.hint`)}</small>
            </div>
            {noteEditor(editPurpose, noteText.trim() === '')}
          </div>
        ) : null}
        {editPurpose === null && !demo ? (
          chipsOpen ? (
            <div className="np-row">
              {freePurposes.map((p) => (
                <button
                  key={p}
                  type="button"
                  className={`np-chip p-${p}`}
                  onClick={() => {
                    setChipsOpen(false);
                    setNoteText('');
                    setEditPurpose(p);
                  }}
                >
                  {t(`note.purpose.${p}`)}
                </button>
              ))}
            </div>
          ) : (
            <button type="button" disabled={freePurposes.length === 0} onClick={() => setChipsOpen(true)}>
              {freePurposes.length === 0 ? t('tag.editor.notes.allUsed') : `＋ ${t('tag.editor.notes.add')}`}
            </button>
          )
        ) : null}
      </div>
      <TagNameDialog open={dialogOpen} title={t('tag.dlg.create')} onCancel={() => setDialogOpen(false)} onConfirm={(a, b) => void confirmNewTag(a, b)} />
    </div>
  );
}
