// The evidence-items tab ("Material & chapters"): the active evidence item's videos and image
// sets with their files, how they came in, their order, names and places, the case's categories
// and the trust marks of each file. It always shows the store's active item.
import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore } from 'react';
import { useI18n } from '../../i18n';
import { appApi } from '../../index/appApi';
import { appErrorText } from '../../index/appError';
import { openCaseId } from '../../index/caseState';
import { activeProjectView, listProjectViews } from '../../index/currentCase';
import { onWindowEvent, PROJECT_EVENT } from '../../index/events';
import { openDialog } from '../../index/host';
import { lastPathSegment } from '../../index/paths';
import type { ProjectView, VideoView } from '../../index/types';
import { relocateVideoFile, removeVideo, renameVideo, reorderVideos } from '../../index/videoOps';
import { useAlert } from '../shared/AlertDialog';
import { ConfirmDialog } from '../shared/ConfirmDialog';
import { Icon } from '../shared/Icon';
import { checkRelocatedHash, videoExtensions, type RelocationCheck } from '../shared/workspaceUtils';
import { AddMaterial, CopyToCaseBlock, CopyToCaseChip } from './AddMaterial';
import type { AddContext } from './addMaterial';
import {
  allFilePaths, completeCreationTimes, completeFileData, ensureWorkFolders, filesOf, findMissing, findTranscodeCopies,
} from './background';
import { CategoryCell, CategoryMenu, CategoryTable, toggleVideoCategory, useCategoryState } from './Categories';
import { loadColumnWidths, saveColumnWidths } from './columns';
import {
  findFileId, InlineTrustField, TrustDialog, TrustHeader, useTrustMarks, useTrustTitle,
  type InlineTrust, type TrustDialogState,
} from './Trust';
import { relocationReport } from './relocation';
import { dropRow, moveSelected, sortVideos, type SortBy } from './videoOrder';
import { VideoTable, type Renaming } from './VideoTable';
import { Modal } from '../shared/Modal';
import { copyText } from '../shared/clipboard';
import './evidenceItems.css';

const COPIED_MS = 1500;
const HASH_PREFIX = 16;

const subscribe = (cb: () => void) => onWindowEvent(PROJECT_EVENT, cb);

/** The active item, re-read whenever the store changes, and a way to read it again. */
function useActiveProject(): [ProjectView, () => void] {
  const [view, setView] = useState<ProjectView>(activeProjectView);
  useEffect(() => subscribe(() => setView(activeProjectView())), []);
  return [view, useCallback(() => setView(activeProjectView()), [])];
}

const anyItemHasVideos = () => listProjectViews().projects.some((p) => p.videos.length > 0);

interface PendingRelocation {
  oldPath: string;
  newPath: string;
  check: RelocationCheck;
  created: number | null;
  modified: number;
}

export default function EvidenceItemsTab() {
  const { t } = useI18n();
  const [project, reread] = useActiveProject();
  const locked = useSyncExternalStore(subscribe, anyItemHasVideos, anyItemHasVideos);
  const caseId = openCaseId();
  const itemId = project.id;
  const alive = useRef(true);
  const inProgress = useRef(new Set<string>());
  const [noticeText, setNoticeText] = useState('');
  const noticeTimer = useRef<ReturnType<typeof setTimeout>>(undefined);
  const [widths, setWidths] = useState(loadColumnWidths);
  const [missing, setMissing] = useState<Set<string>>(new Set());
  const [checkedPaths, setCheckedPaths] = useState<string | null>(null);
  const [shotCounts, setShotCounts] = useState<Record<string, number>>({});
  const [expanded, setExpanded] = useState<string | null>(null);
  const [selection, setSelection] = useState<Set<string>>(new Set());
  const [renaming, setRenaming] = useState<Renaming | null>(null);
  const [shownNames, setShownNames] = useState<Record<string, string>>({});
  const [relocating, setRelocating] = useState(false);
  const relocBusy = useRef(false);
  const [rejected, setRejected] = useState<{ fileName: string; oldHash: string; newHash: string } | null>(null);
  const [noHash, setNoHash] = useState<PendingRelocation | null>(null);
  const [removal, setRemoval] = useState<{ video: VideoView; shots: number } | null>(null);
  const [copiedHash, setCopiedHash] = useState('');
  const [menu, setMenu] = useState<{ videoId: string; anchor: DOMRect } | null>(null);
  const [inline, setInline] = useState<(InlineTrust & { path: string }) | null>(null);
  const inlineDone = useRef(false);
  const [trustDialog, setTrustDialog] = useState<TrustDialogState | null>(null);
  const [alertNode, alert] = useAlert();
  const categories = useCategoryState(caseId, itemId);
  const { marks: trust, write: writeMark } = useTrustMarks(itemId);
  const trustTitle = useTrustTitle(caseId);

  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
      clearTimeout(noticeTimer.current);
    };
  }, []);

  const notice = useCallback((text: string, clearAfterMs?: number) => {
    clearTimeout(noticeTimer.current);
    setNoticeText(text);
    if (clearAfterMs) noticeTimer.current = setTimeout(() => setNoticeText((cur) => (cur === text ? '' : cur)), clearAfterMs);
  }, []);

  const ctx: AddContext = useMemo(() => ({ inProgress: inProgress.current, notice, alive: () => alive.current }), [notice]);

  // Once, when the view opens: the work folders.
  useEffect(() => {
    void ensureWorkFolders(activeProjectView(), alert);
  }, [alert]);

  const paths = allFilePaths(project);
  const pathsKey = paths.join('\n');
  useEffect(() => {
    let live = true;
    void findMissing(pathsKey ? pathsKey.split('\n') : []).then((m) => {
      if (!live) return;
      setMissing(m);
      setCheckedPaths(pathsKey);
    });
    return () => {
      live = false;
    };
  }, [pathsKey]);

  useEffect(() => {
    if (!itemId) return;
    let live = true;
    appApi.shotsList(itemId).then(
      (shots) => {
        if (!live || !Array.isArray(shots)) return;
        const videos = activeProjectView().videos;
        const counts: Record<string, number> = {};
        for (const s of shots as { fileId?: number }[]) {
          const owner = videos.find((v) => Object.values(v.fileIds).includes(s.fileId ?? -1));
          if (owner?.id) counts[owner.id] = (counts[owner.id] ?? 0) + 1;
        }
        setShotCounts(counts);
      },
      // Background read: without it the counts stay as they are and the next change asks again.
      () => {},
    );
    return () => {
      live = false;
    };
  }, [itemId]);

  // File data completed in the background, on opening and whenever the list of videos changes.
  const videosKey = project.videos.map((v) => `${v.id}:${filesOf(v).join('|')}`).join('\n');
  useEffect(() => {
    const isAlive = () => alive.current;
    void (async () => {
      try {
        await completeFileData(activeProjectView(), inProgress.current, isAlive);
        if (isAlive()) await findTranscodeCopies(activeProjectView(), isAlive);
      } catch {
        /* tried again on the next change */
      }
    })();
  }, [videosKey]);

  const changeWidths = (next: number[]) => {
    setWidths(next);
    saveColumnWidths(next);
  };

  // ---- Order ------------------------------------------------------------------------------

  const sortBy = (['manual', 'created', 'name'].includes(project.videoSort.by) ? project.videoSort.by : 'manual') as SortBy;
  const sortDir = (project.videoSort.dir === -1 ? -1 : 1) as 1 | -1;
  const manual = sortBy === 'manual';

  const applySort = async (by: SortBy, dir: 1 | -1) => {
    let view = activeProjectView();
    if (by === 'created' && view.videos.some((v) => v.createdMs === undefined)) {
      // A video whose time cannot be read sorts as created at 0, as the order rule says.
      await completeCreationTimes(view).catch(() => {});
      view = activeProjectView();
    }
    if (by !== 'manual') setSelection(new Set());
    reorderVideos(sortVideos(view.videos, by, dir), { by, dir });
  };

  const moveBlock = (direction: 'up' | 'down') => {
    const next = moveSelected(activeProjectView().videos, selection, direction);
    if (next) reorderVideos(next, { by: 'manual', dir: 1 });
  };

  const onDropRow = (from: number, to: number) => {
    const next = dropRow(activeProjectView().videos, from, to);
    if (next) reorderVideos(next, { by: 'manual', dir: 1 });
  };

  // ---- Names, removal, relocation ---------------------------------------------------------

  const commitRename = async () => {
    const r = renaming;
    setRenaming(null);
    if (!r) return;
    const video = project.videos.find((v) => v.path === r.path);
    const name = r.text.trim();
    const before = video ? video.name || lastPathSegment(video.path) : '';
    if (!video || name === '' || name === before) return;
    setShownNames((old) => ({ ...old, [r.path]: name }));
    try {
      await renameVideo(r.path, name);
      reread();
    } catch (e) {
      notice(t('project_settings.rename.failed', { detail: appErrorText(e) }));
    } finally {
      setShownNames((old) => {
        const { [r.path]: _gone, ...rest } = old;
        return rest;
      });
    }
  };

  const askRemove = async (video: VideoView) => {
    // The count only words the question: an unknown one asks without the warning about shots.
    const shots = video.id ? await appApi.shotsListVideo(video.id).then((s) => (Array.isArray(s) ? s.length : 0), () => 0) : 0;
    setRemoval({ video, shots });
  };

  const confirmRemove = () => {
    if (!removal) return;
    const { video } = removal;
    setRemoval(null);
    removeVideo(video.path);
    setShotCounts(({ [video.id]: _gone, ...rest }) => rest);
    setSelection((old) => {
      const next = new Set(old);
      next.delete(video.path);
      return next;
    });
  };

  const relocationFailed = (e: unknown) => alert(t('project_settings.relocate.failed', { detail: appErrorText(e) }));

  const finishRelocation = async (p: PendingRelocation) => {
    const r = await relocateVideoFile(p.oldPath, p.newPath, p.check.newHash, p.check.newSizeBytes, p.created, p.modified);
    setMissing((old) => {
      const next = new Set(old);
      next.delete(p.oldPath);
      return next;
    });
    alert(relocationReport(r, p.oldPath, t));
  };

  const withRelocationBusy = async (job: () => Promise<void>) => {
    relocBusy.current = true;
    setRelocating(true);
    try {
      await job();
    } catch (e) {
      relocationFailed(e);
    } finally {
      relocBusy.current = false;
      if (alive.current) setRelocating(false);
    }
  };

  const relocate = async (oldPath: string) => {
    if (relocBusy.current) return;
    // A dialog that cannot open picks nothing; the file stays missing and can be located again.
    const answer = await openDialog({
      multiple: false,
      directory: false,
      filters: [{ name: t('project_settings.picker.video'), extensions: [...videoExtensions] }],
    }).catch(() => null);
    const newPath = Array.isArray(answer) ? answer[0] : answer;
    if (typeof newPath !== 'string' || newPath === '' || newPath === oldPath) return;
    if (activeProjectView().videos.some((v) => filesOf(v).includes(newPath))) {
      alert(t('project_settings.relocate.duplicate'));
      return;
    }
    await withRelocationBusy(async () => {
      const check = await checkRelocatedHash(oldPath, newPath);
      if (!check.ok) {
        setRejected({ fileName: lastPathSegment(newPath), oldHash: check.oldHash, newHash: check.newHash });
        return;
      }
      // Unknown times are sent as unknown (no creation time, modification time 0).
      const times = await appApi.fileTimes([newPath]).then((r) => r?.[newPath], () => undefined);
      const pending: PendingRelocation = {
        oldPath,
        newPath,
        check,
        created: typeof times?.createdMs === 'number' ? times.createdMs : null,
        modified: typeof times?.modifiedMs === 'number' ? times.modifiedMs : 0,
      };
      if (!check.oldHash) {
        setNoHash(pending);
        return;
      }
      await finishRelocation(pending);
    });
  };

  const copyHash = async (hash: string) => {
    if (await copyText(hash)) {
      setCopiedHash(hash);
      setTimeout(() => alive.current && setCopiedHash((cur) => (cur === hash ? '' : cur)), COPIED_MS);
    }
  };

  // ---- Categories and trust marks ----------------------------------------------------------

  const toggleCategory = (videoId: string, tagId: number) =>
    void toggleVideoCategory(categories, videoId, tagId, itemId, project.videos.some((v) => v.id === videoId));

  const startInline = async (video: VideoView) => {
    const path = filesOf(video)[0]!;
    const fileId = await findFileId(video, path, notice, t);
    if (fileId === null) return;
    const first = trust[fileId]?.[0];
    inlineDone.current = false;
    setInline({ fileId, path, name: first?.[0] ?? trustTitle.shown, value: first?.[1] ?? '' });
  };

  const commitInline = () => {
    if (!inline || inlineDone.current) return;
    inlineDone.current = true;
    const { fileId, name } = inline;
    const value = inline.value.trim();
    writeMark(fileId, name, value);
    setInline(null);
  };

  const openTrustDialog = async (video: VideoView, path: string) => {
    const fileId = await findFileId(video, path, notice, t);
    if (fileId === null) return;
    const marks = trust[fileId] ?? [];
    setTrustDialog({ fileId, path, value: marks[marks.length - 1]?.[1] ?? '' });
  };

  const saveTrustDialog = () => {
    if (!trustDialog) return;
    const name = trustTitle.shown.trim() || t('project_settings.trust.title');
    const value = trustDialog.value.trim();
    if (!value) return;
    writeMark(trustDialog.fileId, name, value);
    setTrustDialog(null);
  };

  const deleteMark = (fileId: number, name: string) => writeMark(fileId, name, '');

  const trustCell = (video: VideoView) => {
    const files = filesOf(video);
    if (video.kind === 'images') return <span className="ev-muted">—</span>;
    if (files.length > 1) return <span className="ev-muted" title={t('project_settings.trust.slice.hint')}>—</span>;
    const path = files[0]!;
    if (inline && inline.path === path) {
      return (
        <InlineTrustField
          edit={inline}
          onChange={(value) => setInline({ ...inline, value })}
          onCommit={commitInline}
          onCancel={() => {
            inlineDone.current = true;
            setInline(null);
          }}
        />
      );
    }
    const fileId = video.fileIds[path];
    const first = fileId ? trust[fileId]?.[0] : undefined;
    const start = (e: React.MouseEvent) => {
      e.stopPropagation();
      void startInline(video);
    };
    return (
      <div className="ev-trust-cell">
        {first ? (
          <>
            <button type="button" className="ev-trust-value" title={`${first[0]}：${first[1]}`} onClick={start}>
              {first[1]}
            </button>
            <button
              type="button"
              className="ev-icon-btn"
              title={t('project_settings.trust.btn.hint')}
              aria-label={t('project_settings.trust.btn.hint')}
              onClick={start}
            >
              <Icon name="badge" size={12} />
            </button>
          </>
        ) : (
          <button type="button" className="ev-cat-cta" title={t('project_settings.trust.btn.hint')} onClick={start}>
            ＋ {t('project_settings.trust.emptyCta')}
          </button>
        )}
      </div>
    );
  };

  const fileTrust = (video: VideoView, path: string) => {
    const fileId = video.fileIds[path];
    const marks = fileId ? (trust[fileId] ?? []) : [];
    return (
      <>
        {marks.map(([name, value]) => (
          <span key={name} className="ev-chip trust" title={`${name}：${value}`}>
            {value}
          </span>
        ))}
        <button
          type="button"
          className="ev-icon-btn"
          title={t('project_settings.trust.btn.hint')}
          aria-label={t('project_settings.trust.btn.hint')}
          onClick={(e) => {
            e.stopPropagation();
            void openTrustDialog(video, path);
          }}
        >
          <Icon name="badge" size={12} />
        </button>
      </>
    );
  };

  // ---- Drawing ------------------------------------------------------------------------------

  const shown: ProjectView = useMemo(
    () => ({ ...project, videos: project.videos.map((v) => (shownNames[v.path] ? { ...v, name: shownNames[v.path]! } : v)) }),
    [project, shownNames],
  );
  const menuVideo = menu ? project.videos.find((v) => v.id === menu.videoId) : undefined;

  return (
    <div className="ev-root">
      <header className="ev-head">
        <div>
          <h1>{t('project_settings.page.title')}</h1>
          <div className="ev-sub">{t('project_settings.page.sub')}</div>
        </div>
        {locked ? <CopyToCaseChip /> : null}
      </header>
      <CopyToCaseBlock locked={locked} />
      <CategoryTable state={categories} caseKey={caseId} itemId={itemId} />

      <section className="ev-card ev-videos">
        <div className="ev-card-head row">
          <h2>{t('project_settings.videos.label')}</h2>
          <span className="ev-count">{t('project_settings.videos.count', { count: project.videos.length })}</span>
        </div>
        <AddMaterial ctx={ctx} />
        {noticeText ? (
          <div className="ev-notice" role="status">
            {noticeText}
          </div>
        ) : null}
        {project.videos.length > 0 ? (
          <>
            <div className="ev-sortbar">
              <label>
                <span className="ev-muted">{t('project_settings.sort.label')}</span>
                <select value={sortBy} onChange={(e) => void applySort(e.target.value as SortBy, sortDir)}>
                  <option value="manual">{t('project_settings.sort.manual')}</option>
                  <option value="created">{t('project_settings.sort.created')}</option>
                  <option value="name">{t('project_settings.sort.name')}</option>
                </select>
              </label>
              {manual ? (
                <>
                  <button type="button" className="btn" disabled={selection.size === 0} title={t('project_settings.sort.up.hint')} onClick={() => moveBlock('up')}>
                    {t('project_settings.sort.up')}
                  </button>
                  <button type="button" className="btn" disabled={selection.size === 0} title={t('project_settings.sort.down.hint')} onClick={() => moveBlock('down')}>
                    {t('project_settings.sort.down')}
                  </button>
                  <span className="ev-muted">{t('project_settings.sort.selected', { count: selection.size })}</span>
                  <span className="ev-muted ev-drag-hint">{t('project_settings.sort.drag.hint')}</span>
                </>
              ) : (
                <div className="ev-seg" role="radiogroup">
                  {([1, -1] as const).map((d) => (
                    <button
                      key={d}
                      type="button"
                      role="radio"
                      aria-checked={sortDir === d}
                      className={sortDir === d ? 'active' : ''}
                      title={t(d === 1 ? 'project_settings.sort.asc.hint' : 'project_settings.sort.desc.hint')}
                      onClick={() => void applySort(sortBy, d)}
                    >
                      {t(d === 1 ? 'project_settings.sort.asc' : 'project_settings.sort.desc')}
                    </button>
                  ))}
                </div>
              )}
            </div>
            <VideoTable
              project={shown}
              widths={widths}
              onWidths={changeWidths}
              missing={missing}
              checking={checkedPaths !== pathsKey}
              shotCounts={shotCounts}
              manual={manual}
              selection={selection}
              onSelect={(path, on) =>
                setSelection((old) => {
                  const next = new Set(old);
                  if (on) next.add(path);
                  else next.delete(path);
                  return next;
                })
              }
              expanded={expanded}
              onExpand={setExpanded}
              renaming={renaming}
              onRename={setRenaming}
              onRenameCommit={() => void commitRename()}
              dragLocked={inline !== null}
              onDropRow={onDropRow}
              onRemove={(v) => void askRemove(v)}
              onRelocate={(p) => void relocate(p)}
              copiedHash={copiedHash}
              onCopyHash={(h) => void copyHash(h)}
              trustHeader={<TrustHeader title={trustTitle.shown} custom={trustTitle.custom} onCommit={trustTitle.commit} />}
              trustTitle={trustTitle.shown}
              categoryCell={(v) => (
                <CategoryCell
                  video={v}
                  state={categories}
                  onToggle={toggleCategory}
                  menuOpen={menu?.videoId === v.id}
                  onMenu={(videoId, anchor) => setMenu(videoId && anchor ? { videoId, anchor } : null)}
                />
              )}
              trustCell={trustCell}
              fileTrust={fileTrust}
            />
          </>
        ) : (
          <div className="ev-empty">{t('project_settings.videos.empty')}</div>
        )}
      </section>

      {menu && menuVideo ? (
        <CategoryMenu
          anchor={menu.anchor}
          video={menuVideo}
          state={categories}
          onToggle={toggleCategory}
          onClose={() => setMenu(null)}
        />
      ) : null}
      {trustDialog ? (
        <TrustDialog
          state={trustDialog}
          title={trustTitle.shown}
          marks={trust[trustDialog.fileId] ?? []}
          onValue={(value) => setTrustDialog({ ...trustDialog, value })}
          onDelete={(name) => deleteMark(trustDialog.fileId, name)}
          onSave={saveTrustDialog}
          onCancel={() => setTrustDialog(null)}
        />
      ) : null}
      <ConfirmDialog
        open={removal !== null}
        title={t('project_settings.remove.title')}
        lead={removal ? t('project_settings.remove.confirm.title', { name: removal.video.name || lastPathSegment(removal.video.path) }) : undefined}
        message={
          removal
            ? removal.shots > 0
              ? t('project_settings.remove.shots.warning', { count: removal.shots })
              : t('project_settings.remove.note')
            : undefined
        }
        confirmText={t('project_settings.remove.confirm')}
        onConfirm={confirmRemove}
        onCancel={() => setRemoval(null)}
      />
      <ConfirmDialog
        open={noHash !== null}
        title={t('project_settings.relocate.nohash.title')}
        message={t('project_settings.relocate.nohash.body')}
        confirmText={t('project_settings.relocate.nohash.confirm')}
        danger={false}
        onConfirm={() => {
          const pending = noHash;
          setNoHash(null);
          if (pending) void withRelocationBusy(() => finishRelocation(pending));
        }}
        onCancel={() => setNoHash(null)}
      />
      {rejected ? (
        <Modal label={t('project_settings.relocate.rejected.title')} role="alertdialog" onClose={() => setRejected(null)}>
          <div className="modal-title">{t('project_settings.relocate.rejected.title')}</div>
          <div className="modal-message">{t('project_settings.relocate.rejected.body', { name: rejected.fileName })}</div>
          <dl className="ev-hashes">
            <dt>{t('project_settings.relocate.hash.old')}</dt>
            <dd>
              <code>{rejected.oldHash.slice(0, HASH_PREFIX)}…</code>
            </dd>
            <dt>{t('project_settings.relocate.hash.new')}</dt>
            <dd>
              <code>{rejected.newHash.slice(0, HASH_PREFIX)}…</code>
            </dd>
          </dl>
          <div className="modal-actions">
            <button type="button" className="primary" onClick={() => setRejected(null)}>
              {t('project_settings.action.close')}
            </button>
          </div>
        </Modal>
      ) : null}
      {relocating ? (
        <Modal label={t('project_settings.relocate.verify.title')} role="status" className="ev-busy">
          <Icon name="refresh" className="spin" size={18} />
          <div>
            <div className="modal-title">{t('project_settings.relocate.verify.title')}</div>
            <div className="modal-message">{t('project_settings.relocate.verify.body')}</div>
          </div>
        </Modal>
      ) : null}
      {alertNode}
    </div>
  );
}
