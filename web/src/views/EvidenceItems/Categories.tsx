// The case's categories (the chapters of the evidence document, kept in the tag dictionary)
// and the categories preset on whole videos, which also go onto the shots taken from them.
import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { useI18n } from '../../i18n';
import { appApi } from '../../index/appApi';
import { appErrorText } from '../../index/appError';
import { reportWriteFailure } from '../../index/caseWrites';
import { raise } from '../../index/events';
import { cachedTags, loadLinks, loadTags, type ShotTagWithCount } from '../../index/tagStore';
import type { VideoView } from '../../index/types';
import { Icon } from '../shared/Icon';
import { TagGlyph } from '../shared/TagGlyph';
import { useEscape } from '../shared/useEscape';
import { tagLongNameProblem, tagShortNameProblem } from '../shared/workspaceUtils';

const SHORT_MAX = 16;
const LONG_MAX = 48;
const MENU_GAP = 4;
const MENU_MARGIN = 8;
const FALLBACK_COLOR = '#2f6feb';

export type VideoCategories = Record<string, number[]>;

/** The category pairs of an evidence item grouped by video, in reply order. */
export function groupCategories(pairs: [string, number][]): VideoCategories {
  const out: VideoCategories = {};
  for (const [videoId, tagId] of pairs) (out[videoId] ??= []).push(tagId);
  return out;
}

/** The check line under the table: for the edited row, else for the new one. */
export function nameCheck(short: string, long: string, t: (k: string) => string): string {
  const problem = tagShortNameProblem(short);
  if (problem === 'cjk') return t('tag.dlg.name.cjk');
  if (problem === 'len') return t('tag.dlg.name.len');
  if (problem === '' && tagLongNameProblem(long) === 'len') return t('tag.dlg.long.len');
  return '';
}

const acceptable = (short: string, long: string) =>
  short.trim() !== '' && tagShortNameProblem(short) === '' && tagLongNameProblem(long) === '';

export interface CategoryState {
  tags: ShotTagWithCount[];
  setTags: (tags: ShotTagWithCount[]) => void;
  videoCats: VideoCategories;
  setVideoCats: (f: (old: VideoCategories) => VideoCategories) => void;
}

/** The dictionary and the item's video categories, read once when the view is built. */
export function useCategoryState(caseKey: string, itemId: string): CategoryState {
  // Drawn from the cache at once when the case was read before, so the table below keeps its place.
  const [tags, setTags] = useState<ShotTagWithCount[]>(() => cachedTags(caseKey));
  const [videoCats, setVideoCats] = useState<VideoCategories>({});
  useEffect(() => {
    let live = true;
    loadTags(caseKey, true).then(
      (list) => live && setTags([...list]),
      () => live && setTags([]),
    );
    if (itemId) {
      appApi.videoCategories(itemId).then(
        (pairs) => live && setVideoCats(groupCategories(Array.isArray(pairs) ? pairs : [])),
        () => live && setVideoCats({}),
      );
    }
    return () => {
      live = false;
    };
  }, [caseKey, itemId]);
  return { tags, setTags, videoCats, setVideoCats };
}

export function CategoryTable({ state, caseKey, itemId }: { state: CategoryState; caseKey: string; itemId: string }) {
  const { t } = useI18n();
  const { tags, setTags, setVideoCats } = state;
  const [editing, setEditing] = useState<{ id: number; short: string; long: string } | null>(null);
  const [short, setShort] = useState('');
  const [long, setLong] = useState('');
  const [confirmId, setConfirmId] = useState<number | null>(null);
  const [failure, setFailure] = useState('');

  const create = async () => {
    const name = short.trim();
    if (!acceptable(name, long)) return;
    try {
      const tag = (await appApi.tagCreate(name, long.trim() || name)) as ShotTagWithCount;
      setFailure('');
      setTags([...tags, { ...tag, shotCount: 0 }]);
      setShort('');
      setLong('');
    } catch (e) {
      setFailure(t('project_settings.preset.create.failed', { detail: appErrorText(e) }));
    }
  };

  const saveEdit = async () => {
    if (!editing) return;
    const name = editing.short.trim();
    if (!acceptable(name, editing.long)) return;
    const nameLong = editing.long.trim() || name;
    try {
      await appApi.tagUpdate(editing.id, { name, name_long: nameLong });
      setTags(tags.map((x) => (x.id === editing.id ? { ...x, name, nameLong } : x)));
      setEditing(null);
    } catch (e) {
      setFailure(t('project_settings.preset.save.failed', { detail: appErrorText(e) }));
    }
  };

  const move = async (i: number, by: -1 | 1) => {
    const j = i + by;
    if (j < 0 || j >= tags.length) return;
    const before = tags;
    const next = [...tags];
    [next[i], next[j]] = [next[j]!, next[i]!];
    setTags(next);
    try {
      const answer = await appApi.tagReorder(next.map((x) => x.id));
      if (Array.isArray(answer) && answer.length > 0) setTags(answer);
    } catch (e) {
      // Not stored: said, and the stored order shows again.
      reportWriteFailure('tag_reorder', e);
      loadTags(caseKey, true).then(
        (list) => setTags([...list]),
        () => setTags(before),
      );
    }
  };

  const remove = async (id: number) => {
    try {
      await appApi.tagDelete(id);
      // The category is gone either way; a cache that cannot be read again is read on next use.
      await Promise.all([loadTags(caseKey, true).catch(() => {}), loadLinks(itemId ? [itemId] : [], true).catch(() => {})]);
      raise('nubix:shots');
      setTags(tags.filter((x) => x.id !== id));
      setVideoCats((old) => Object.fromEntries(Object.entries(old).map(([v, ids]) => [v, ids.filter((x) => x !== id)])));
      setConfirmId(null);
    } catch (e) {
      setFailure(t('project_settings.preset.delete.failed', { detail: appErrorText(e) }));
    }
  };

  const keys = (onEnter: () => void, onEscape?: () => void) => (e: React.KeyboardEvent) => {
    if (e.key === 'Enter' && !e.nativeEvent.isComposing) onEnter();
    else if (e.key === 'Escape' && onEscape) {
      e.preventDefault();
      onEscape();
    }
  };

  const check = editing ? nameCheck(editing.short, editing.long, t) : nameCheck(short, long, t);

  return (
    <section className="ev-card ev-cats">
      <div className="ev-card-head">
        <h2 title={t('project_settings.preset.hint')}>{t('project_settings.preset.title')}</h2>
        <p className="ev-note">
          <b>{t('project_settings.preset.note.bold')}</b>
          {t('project_settings.preset.note.rest')}
        </p>
      </div>
      {tags.length > 0 ? (
        <table className="ev-cat-table">
          <thead>
            <tr>
              <th className="num">{t('project_settings.preset.col.index')}</th>
              <th>{t('project_settings.preset.col.short')}</th>
              <th title={t('project_settings.preset.col.long.hint')}>{t('project_settings.preset.col.long')}</th>
              <th className="ops">{t('project_settings.preset.col.ops')}</th>
            </tr>
          </thead>
          <tbody>
            {tags.map((tag, i) =>
              editing?.id === tag.id ? (
                <tr key={tag.id} className="editing">
                  <td className="num">{i + 1}</td>
                  <td>
                    <input
                      autoFocus
                      value={editing.short}
                      maxLength={SHORT_MAX}
                      aria-label={t('project_settings.preset.col.short')}
                      onChange={(e) => setEditing({ ...editing, short: e.target.value })}
                      onKeyDown={keys(() => void saveEdit(), () => setEditing(null))}
                    />
                  </td>
                  <td>
                    <input
                      value={editing.long}
                      maxLength={LONG_MAX}
                      aria-label={t('project_settings.preset.col.long')}
                      onChange={(e) => setEditing({ ...editing, long: e.target.value })}
                      onKeyDown={keys(() => void saveEdit(), () => setEditing(null))}
                    />
                  </td>
                  <td className="ops">
                    <button
                      type="button"
                      className="btn primary"
                      disabled={!acceptable(editing.short, editing.long)}
                      onClick={() => void saveEdit()}
                    >
                      {t('project_settings.preset.save')}
                    </button>
                    <button type="button" className="btn" onClick={() => setEditing(null)}>
                      {t('project_settings.preset.cancel')}
                    </button>
                  </td>
                </tr>
              ) : (
                <tr key={tag.id}>
                  <td className="num">{i + 1}</td>
                  <td>
                    <span className="ev-pill" style={{ background: tag.color || FALLBACK_COLOR }}>
                      <TagGlyph tag={{ id: tag.id, color: '#ffffff' }} />
                      {tag.name}
                    </span>
                  </td>
                  <td className="ev-cat-long">{tag.nameLong || tag.name}</td>
                  <td className="ops">
                    {confirmId === tag.id ? (
                      <span className="ev-confirm">
                        {t('project_settings.preset.delete.confirm')}
                        <button type="button" className="btn danger" onClick={() => void remove(tag.id)}>
                          {t('project_settings.preset.yes')}
                        </button>
                        <button type="button" className="btn" onClick={() => setConfirmId(null)}>
                          {t('project_settings.preset.no')}
                        </button>
                      </span>
                    ) : (
                      <>
                        <button
                          type="button"
                          className="ev-icon-btn"
                          title={t('toolbox.action.move.up')}
                          aria-label={t('toolbox.action.move.up')}
                          disabled={i === 0}
                          onClick={() => void move(i, -1)}
                        >
                          ▲
                        </button>
                        <button
                          type="button"
                          className="ev-icon-btn"
                          title={t('toolbox.action.move.down')}
                          aria-label={t('toolbox.action.move.down')}
                          disabled={i === tags.length - 1}
                          onClick={() => void move(i, 1)}
                        >
                          ▼
                        </button>
                        <button
                          type="button"
                          className="ev-icon-btn"
                          title={t('project_settings.preset.edit')}
                          aria-label={t('project_settings.preset.edit')}
                          onClick={() => setEditing({ id: tag.id, short: tag.name, long: tag.nameLong || tag.name })}
                        >
                          <Icon name="edit" />
                        </button>
                        <button
                          type="button"
                          className="ev-icon-btn danger"
                          title={t('project_settings.preset.delete')}
                          aria-label={t('project_settings.preset.delete')}
                          onClick={() => setConfirmId(tag.id)}
                        >
                          <Icon name="delete" />
                        </button>
                      </>
                    )}
                  </td>
                </tr>
              ),
            )}
          </tbody>
        </table>
      ) : null}
      <div className="ev-cat-new">
        <input
          value={short}
          maxLength={SHORT_MAX}
          placeholder={t('project_settings.preset.short.placeholder')}
          aria-label={t('project_settings.preset.short.placeholder')}
          onChange={(e) => {
            setShort(e.target.value);
            setFailure('');
          }}
          onKeyDown={keys(() => void create())}
        />
        <input
          className="long"
          value={long}
          maxLength={LONG_MAX}
          placeholder={t('project_settings.preset.long.placeholder')}
          aria-label={t('project_settings.preset.long.placeholder')}
          onChange={(e) => {
            setLong(e.target.value);
            setFailure('');
          }}
          onKeyDown={keys(() => void create())}
        />
        <button type="button" className="btn btn-tint" disabled={!acceptable(short, long)} onClick={() => void create()}>
          <Icon name="plus" />
          {t('project_settings.preset.create')}
        </button>
      </div>
      {check ? <div className="ev-check warn">{check}</div> : null}
      {failure ? (
        <div className="ev-check err" role="alert">
          {failure}
        </div>
      ) : null}
    </section>
  );
}

/**
 * Switches a category on or off for a video; the video's shots follow. A change that cannot be
 * stored is reported, and the video shows its stored categories again (read back, or, when even
 * that fails, those it had before); its shots are then left alone.
 */
export async function toggleVideoCategory(
  state: CategoryState,
  videoId: string,
  tagId: number,
  itemId: string,
  itemHasVideo: boolean,
): Promise<void> {
  const old = state.videoCats[videoId] ?? [];
  const had = old.includes(tagId);
  const next = had ? old.filter((x) => x !== tagId) : [...old, tagId];
  state.setVideoCats((all) => ({ ...all, [videoId]: next }));
  try {
    await appApi.videoCategoriesSet(videoId, next);
  } catch (e) {
    reportWriteFailure('video_categories_set', e);
    try {
      const pairs = itemId ? await appApi.videoCategories(itemId) : [];
      const stored = groupCategories(Array.isArray(pairs) ? pairs : []);
      state.setVideoCats((all) => ({ ...all, [videoId]: stored[videoId] ?? [] }));
    } catch {
      state.setVideoCats((all) => ({ ...all, [videoId]: old }));
    }
    return;
  }
  if (!itemHasVideo) return;
  try {
    // The video's shots take the change too; a list that cannot be read leaves them unchanged.
    const shots = await appApi.shotsListVideo(videoId);
    if (!Array.isArray(shots) || shots.length === 0) return;
    await appApi.shotTagsApply(shots.map((s) => s.id), had ? [] : [tagId], had ? [tagId] : []);
  } catch (e) {
    reportWriteFailure('shot_tags_apply', e);
  }
  // The shot views show what the shots hold now, applied or not; a failed reload keeps the cache.
  await loadLinks(itemId ? [itemId] : [], true).catch(() => {});
}

export interface CategoryCellProps {
  video: VideoView;
  state: CategoryState;
  onToggle: (videoId: string, tagId: number) => void;
  menuOpen: boolean;
  onMenu: (videoId: string | null, anchor?: DOMRect) => void;
}

/** The Categories cell of a video row: its chips, and the button that opens its menu. */
export function CategoryCell({ video, state, onToggle, menuOpen, onMenu }: CategoryCellProps) {
  const { t } = useI18n();
  const ids = (state.videoCats[video.id] ?? []).filter((id) => state.tags.some((x) => x.id === id));
  const open = (e: React.MouseEvent) => {
    e.stopPropagation();
    if (!video.id) return;
    if (menuOpen) onMenu(null);
    else onMenu(video.id, (e.currentTarget as HTMLElement).getBoundingClientRect());
  };
  if (ids.length === 0) {
    const images = video.kind === 'images';
    return (
      <button
        type="button"
        className="ev-cat-cta"
        title={t(images ? 'project_settings.preset.emptyImagesHint' : 'project_settings.preset.emptyHint')}
        onClick={open}
      >
        ＋ {images ? t('project_settings.preset.emptyImages', { n: video.files.length }) : t('project_settings.preset.emptyCta')}
      </button>
    );
  }
  return (
    <div className="ev-chips">
      {ids.map((id) => {
        const tag = state.tags.find((x) => x.id === id)!;
        return (
          <span key={id} className="ev-chip" title={`${tag.name} · ${tag.nameLong || tag.name}`}>
            <TagGlyph tag={tag} />
            {tag.name}
            <button
              type="button"
              className="ev-chip-x"
              title={t('project_settings.preset.row.remove')}
              aria-label={t('project_settings.preset.row.remove')}
              onClick={(e) => {
                e.stopPropagation();
                onToggle(video.id, id);
              }}
            >
              ×
            </button>
          </span>
        );
      })}
      <button type="button" className="ev-chip-add" title={t('project_settings.preset.row.hint')} onClick={open}>
        +
      </button>
    </div>
  );
}

/** The menu of a video's categories, kept inside the window 8 pixels from every edge; a click beside it or Escape closes it. */
export function CategoryMenu(props: {
  anchor: DOMRect;
  video: VideoView;
  state: CategoryState;
  onToggle: (videoId: string, tagId: number) => void;
  onClose: () => void;
}) {
  const { t } = useI18n();
  const { anchor, video, state, onToggle, onClose } = props;
  const box = useRef<HTMLDivElement>(null);
  useEscape(onClose);
  const [pos, setPos] = useState({ left: anchor.left, top: anchor.bottom + MENU_GAP });
  useLayoutEffect(() => {
    const el = box.current;
    if (!el) return;
    const { width, height } = el.getBoundingClientRect();
    const left = Math.min(Math.max(MENU_MARGIN, anchor.left), window.innerWidth - width - MENU_MARGIN);
    const top = Math.min(Math.max(MENU_MARGIN, anchor.bottom + MENU_GAP), window.innerHeight - height - MENU_MARGIN);
    setPos({ left: Math.max(MENU_MARGIN, left), top: Math.max(MENU_MARGIN, top) });
  }, [anchor]);
  useEffect(() => {
    const away = (e: MouseEvent) => {
      if (!box.current?.contains(e.target as Node) && !(e.target as Element).closest?.('.ev-cat-cta, .ev-chip-add')) onClose();
    };
    document.addEventListener('mousedown', away);
    return () => document.removeEventListener('mousedown', away);
  }, [onClose]);
  const ids = state.videoCats[video.id] ?? [];
  return (
    <div ref={box} className="ev-menu" role="menu" style={{ left: pos.left, top: pos.top }}>
      {state.tags.length === 0 ? (
        <div className="ev-menu-empty">{t('project_settings.preset.empty')}</div>
      ) : (
        state.tags.map((tag) => (
          <label key={tag.id} className="ev-menu-item" role="menuitemcheckbox" aria-checked={ids.includes(tag.id)}>
            <input type="checkbox" checked={ids.includes(tag.id)} onChange={() => onToggle(video.id, tag.id)} />
            <TagGlyph tag={tag} />
            <span className="short">{tag.name}</span>
            <span className="long">{tag.nameLong}</span>
          </label>
        ))
      )}
    </div>
  );
}
