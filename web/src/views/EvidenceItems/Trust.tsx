// Trust marks: named values kept per physical file (a signature or digest that a preservation
// service issued for it), and the case's title that names new marks.
import { useCallback, useEffect, useRef, useState } from 'react';
import { useI18n } from '../../i18n';
import { appApi } from '../../index/appApi';
import { caseNamingDefaults } from '../../index/caseNaming';
import { reportWriteFailure } from '../../index/caseWrites';
import { storageRemove } from '../../lib/storage';
import type { VideoView } from '../../index/types';
import { Icon } from '../shared/Icon';
import { builtinTrustTitles, normalizeCustomTitle, readCustomTitle, titleOrDefault } from '../shared/workspaceUtils';
import { Modal } from '../shared/Modal';

export const LEGACY_TITLE_KEY = 'nubix.trust.title.';
const MISSING_NOTICE_MS = 5000;

/** A file's marks as [name, value] pairs, in reply order. */
export type TrustMarks = Record<number, [string, string][]>;

/** The triples of an evidence item grouped by file; a later mark of the same name replaces an earlier one. */
export function groupTrust(triples: [number, string, string][]): TrustMarks {
  const out: TrustMarks = {};
  for (const [fileId, name, value] of triples) {
    const marks = (out[fileId] ??= []);
    const at = marks.findIndex(([n]) => n === name);
    if (at >= 0) marks[at] = [name, value];
    else marks.push([name, value]);
  }
  return out;
}

/** The marks with one name set to a value, or dropped when the value is empty. */
export function withMark(marks: [string, string][] | undefined, name: string, value: string): [string, string][] {
  const rest = (marks ?? []).filter(([n]) => n !== name);
  if (value === '') return rest;
  const at = (marks ?? []).findIndex(([n]) => n === name);
  if (at < 0) return [...rest, [name, value]];
  const out = [...(marks ?? [])];
  out[at] = [name, value];
  return out;
}

export interface TrustMarkState {
  marks: TrustMarks;
  setMarks: (f: (old: TrustMarks) => TrustMarks) => void;
  /**
   * Writes one mark (an empty value drops it) and shows it at once. A write that fails is
   * reported, and the view shows the marks the database holds again: read back, or, when even
   * that fails, the file's marks as they were before.
   */
  write: (fileId: number, name: string, value: string) => void;
}

/** The marks of the item's files, read once when the view is built (a failed read gives none). */
export function useTrustMarks(itemId: string): TrustMarkState {
  const [marks, setMarks] = useState<TrustMarks>({});
  const current = useRef(marks);
  current.current = marks;
  const live = useRef(true);
  useEffect(() => {
    live.current = true;
    if (itemId) {
      appApi.videoTrustList(itemId).then(
        (rows) => live.current && setMarks(groupTrust(Array.isArray(rows) ? rows : [])),
        () => live.current && setMarks({}),
      );
    }
    return () => {
      live.current = false;
    };
  }, [itemId]);
  const write = useCallback(
    (fileId: number, name: string, value: string) => {
      const before = current.current[fileId] ?? [];
      setMarks((old) => ({ ...old, [fileId]: withMark(old[fileId], name, value) }));
      appApi.videoTrustSet(fileId, name, value).catch((e: unknown) => {
        reportWriteFailure('video_trust_set', e);
        appApi.videoTrustList(itemId).then(
          (rows) => live.current && setMarks(groupTrust(Array.isArray(rows) ? rows : [])),
          () => live.current && setMarks((old) => ({ ...old, [fileId]: before })),
        );
      });
    },
    [itemId],
  );
  return { marks, setMarks, write };
}

/** The case's own title of new marks (empty when it has none) and the default shown otherwise. */
export function useTrustTitle(caseId: string) {
  const { t } = useI18n();
  const [custom, setCustom] = useState('');
  const [fallback, setFallback] = useState(() => t('project_settings.trust.title'));

  useEffect(() => {
    let live = true;
    void caseNamingDefaults().then((d) => live && d.trustTitle && setFallback(d.trustTitle));
    void (async () => {
      if (!caseId) {
        setCustom('');
        return;
      }
      let title = '';
      try {
        const stored = await appApi.caseMetaGet('trust_title');
        if (stored) {
          title = stored;
        } else {
          const older = readCustomTitle(localStorage, LEGACY_TITLE_KEY + caseId, t('project_settings.trust.title'), builtinTrustTitles);
          if (older) {
            title = older;
            await appApi.caseMetaSet('trust_title', older);
          }
        }
        storageRemove(LEGACY_TITLE_KEY + caseId);
      } catch {
        // Not read (the default shows), or an older title not moved into the case yet: it shows,
        // and stays where it is, to be moved the next time.
      }
      if (live) setCustom(title);
    })();
    return () => {
      live = false;
    };
  }, [caseId, t]);

  /** A title that cannot be stored is reported, and the stored one shows again. */
  const commit = (text: string) => {
    const value = normalizeCustomTitle(text, fallback, builtinTrustTitles);
    const before = custom;
    setCustom(value);
    if (!caseId) return;
    appApi.caseMetaSet('trust_title', value).then(
      () => storageRemove(LEGACY_TITLE_KEY + caseId),
      (e: unknown) => {
        reportWriteFailure('case_meta_set', e);
        appApi.caseMetaGet('trust_title').then(
          (stored) => setCustom(typeof stored === 'string' ? stored : ''),
          () => setCustom(before),
        );
      },
    );
  };

  return { custom, shown: titleOrDefault(custom, fallback), commit };
}

/**
 * The video-file id of a path: the video's own map, else the database's answer, else the one
 * file id of a single-file video. Null (after the notice) when none is found.
 */
export async function findFileId(
  video: VideoView,
  path: string,
  notice: (text: string, clearAfterMs?: number) => void,
  t: (k: string) => string,
): Promise<number | null> {
  const own = video.fileIds[path];
  if (typeof own === 'number' && own > 0) return own;
  // A lookup that fails counts as no match: the next way is tried, else the notice says so.
  const found = await appApi.videoFileIdByPath(path).catch(() => null);
  if (typeof found === 'number') return found;
  const ids = Object.values(video.fileIds).filter((id) => id > 0);
  if (ids.length === 1) return ids[0]!;
  notice(t('project_settings.trust.file.missing'), MISSING_NOTICE_MS);
  return null;
}

export function TrustHeader({ title, custom, onCommit }: { title: string; custom: string; onCommit: (v: string) => void }) {
  const { t } = useI18n();
  const [editing, setEditing] = useState<string | null>(null);
  if (editing !== null) {
    const done = () => {
      onCommit(editing);
      setEditing(null);
    };
    return (
      <input
        className="ev-trust-title-input"
        autoFocus
        value={editing}
        aria-label={t('project_settings.trust.title.edit.hint')}
        onChange={(e) => setEditing(e.target.value)}
        onBlur={done}
        onKeyDown={(e) => {
          if (e.key === 'Enter') done();
          else if (e.key === 'Escape') {
            e.preventDefault();
            setEditing(null);
          }
        }}
      />
    );
  }
  return (
    <span className="ev-trust-head">
      <span className="ev-ellipsis">{title}</span>
      <button
        type="button"
        className="ev-icon-btn"
        title={t('project_settings.trust.title.edit.hint')}
        aria-label={t('project_settings.trust.title.edit.hint')}
        onClick={() => setEditing(custom)}
      >
        <Icon name="edit" size={12} />
      </button>
    </span>
  );
}

export interface InlineTrust {
  fileId: number;
  name: string;
  value: string;
}

export function InlineTrustField({ edit, onChange, onCommit, onCancel }: {
  edit: InlineTrust;
  onChange: (value: string) => void;
  onCommit: () => void;
  onCancel: () => void;
}) {
  const { t } = useI18n();
  return (
    <input
      className="ev-trust-input"
      autoFocus
      value={edit.value}
      placeholder={t('project_settings.trust.inline.placeholder')}
      aria-label={edit.name}
      onClick={(e) => e.stopPropagation()}
      onChange={(e) => onChange(e.target.value)}
      onBlur={onCommit}
      onKeyDown={(e) => {
        if (e.key === 'Enter') onCommit();
        else if (e.key === 'Escape') {
          e.preventDefault();
          onCancel();
        }
      }}
    />
  );
}

export interface TrustDialogState {
  fileId: number;
  path: string;
  value: string;
}

export function TrustDialog(props: {
  state: TrustDialogState;
  title: string;
  marks: [string, string][];
  onValue: (v: string) => void;
  onDelete: (name: string) => void;
  onSave: () => void;
  onCancel: () => void;
}) {
  const { t } = useI18n();
  const { state, title, marks, onValue, onDelete, onSave, onCancel } = props;
  return (
    <Modal label={title} className="ev-trust-dialog" onClose={onCancel}>
      <div className="modal-title">{title}</div>
      <div className="ev-dialog-hint">{t('project_settings.trust.hint')}</div>
      <label className="ev-field">
        <span>{t('project_settings.trust.value')}</span>
        <textarea
          rows={3}
          autoFocus
          value={state.value}
          placeholder={t('project_settings.trust.value.ph')}
          onChange={(e) => onValue(e.target.value)}
        />
      </label>
      {marks.length > 0 ? (
        <ul className="ev-trust-marks">
          {marks.map(([name, value]) => (
            <li key={name}>
              <span className="name">{name}</span>
              <span className="value">{value}</span>
              <button type="button" className="btn-link danger" onClick={() => onDelete(name)}>
                {t('project_settings.trust.delete')}
              </button>
            </li>
          ))}
        </ul>
      ) : null}
      <div className="modal-actions">
        <button type="button" onClick={onCancel}>
          {t('project_settings.trust.cancel')}
        </button>
        <button type="button" className="primary" disabled={state.value.trim() === ''} onClick={onSave}>
          {t('project_settings.trust.save')}
        </button>
      </div>
    </Modal>
  );
}
