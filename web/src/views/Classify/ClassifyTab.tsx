// The classify tab: every shot of the evidence item as a grid or an index list, narrowed by tag,
// video, text, key-image mark and annotation; many shots tagged at once; the tag dictionary kept
// in the tag tree; one shot's tags, marks, caption and notes in the detail pane.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type CSSProperties, type MouseEvent as ReactMouseEvent, type PointerEvent as ReactPointerEvent } from 'react';
import { useI18n } from '../../i18n';
import { appApi } from '../../index/appApi';
import { resolveCasePath } from '../../index/casePaths';
import { demoBlocked, useDemoMode } from '../../index/demoMode';
import { raise } from '../../index/events';
import { applyTags, createTag, currentTags, deleteTag, linksOf, loadLinks, nextTagColor, updateTag, type ShotTagWithCount } from '../../index/tagStore';
import { deleteShot, openShotViewer, shotHandover } from '../../shots/shotHelpers';
import { BatchBar, TagPicker, type BatchAction } from './BatchBar';
import { ClassifyDetail } from './ClassifyDetail';
import { ClassifyDialogs, type TagDialog } from './ClassifyDialogs';
import { ClassifyGrid } from './ClassifyGrid';
import { ClassifySide } from './ClassifySide';
import { ClassifyToolbar } from './ClassifyToolbar';
import {
  clamp, clickSort, emptySelection, gridWindow, initialSort, PANE_MAX, PANE_MIN, plainClick, selectAllToggle, shiftClick, shotShown, sortShots,
  storeValue, toggleClick, treeCounts, VIEW_KEYS, videoGroups, videoIndex, videoOfShot,
  type ClassifyShot, type Selection, type TreeSelection,
} from './classifyModel';
import { IndexList } from './IndexList';
import { startDrag } from './pointerDrag';
import { shotParts } from './shotParts';
import { useClassifyData } from './useClassifyData';
import { useFocusTexts } from './useFocusTexts';
import { useGridBox } from './useGridBox';
import { useNotice } from './useNotice';
import { useViewLayout } from './useViewLayout';
import './classify.css';

const PICKER_MARGIN = 8;
// A card below its 16:9 thumbnail: the foot line and the borders.
const CARD_FOOT = 31;

type Picker = { action: BatchAction; left: number; bottom: number } | null;

export default function ClassifyTab() {
  const { t } = useI18n();
  const demo = useDemoMode();
  const { notice, showNotice, showError, dropError } = useNotice();
  const { item, shots, setShots, loaded, annotatedIds, annotations, categories, notes, version, bump, base, aliveRef } = useClassifyData(showError);
  const { gridRef, gridBox, readGridBox, nearGrid } = useGridBox();

  const [tree, setTree] = useState<TreeSelection>({ kind: 'all' });
  const [videoKeys, setVideoKeys] = useState<string[]>([]);
  const [search, setSearch] = useState('');
  const [featuredOnly, setFeaturedOnly] = useState(false);
  const [annotatedOnly, setAnnotatedOnly] = useState(false);
  const [sort, setSort] = useState(initialSort);
  const [selection, setSelection] = useState<Selection>(emptySelection);
  const [picker, setPicker] = useState<Picker>(null);
  const [tagDialog, setTagDialog] = useState<TagDialog>(null);
  const [tagToDelete, setTagToDelete] = useState<ShotTagWithCount | null>(null);
  const [shotToDelete, setShotToDelete] = useState<ClassifyShot | null>(null);
  const [pulseKey, setPulseKey] = useState(0);

  // ---------------------------------------------------------------------------------------------
  // Derived lists

  const index = useMemo(() => videoIndex(item.videos), [item.videos]);
  const videoOf = useCallback((s: ClassifyShot) => videoOfShot(s, index), [index]);
  const tags = currentTags();
  const tagById = useMemo(() => new Map(tags.map((tag) => [tag.id, tag])), [tags, version]);
  const tagsOf = useCallback((id: number) => linksOf(id).tagIds, []);
  const counts = useMemo(() => treeCounts(shots, tagsOf), [shots, tagsOf, version]);
  const groups = useMemo(() => videoGroups(shots, videoOf), [shots, videoOf]);
  const shown = useMemo(() => {
    const facts = {
      videoKey: (s: ClassifyShot) => videoOf(s).key,
      tagsOf,
      notesOf: (id: number) => notes.get(id) ?? [],
      annotationCount: (id: number) => annotations.get(id)?.length ?? 0,
    };
    const filtered = shots.filter((s) => shotShown(s, { search, videoKeys, featuredOnly, annotatedOnly, tree }, facts));
    return sortShots(filtered, sort, (s) => videoOf(s).order);
  }, [shots, search, videoKeys, featuredOnly, annotatedOnly, tree, sort, notes, annotations, videoOf, tagsOf, version]);
  const shownIds = useMemo(() => shown.map((s) => s.id), [shown]);
  const layout = useViewLayout(gridRef, shown.length);
  const { view, panes, setPanes } = layout;
  const col = layout.cardWidth ?? 180;
  const drawn = gridWindow(shown.length, {
    ...gridBox,
    col,
    rowHeight: gridBox.rowHeight ?? (col * 9) / 16 + CARD_FOOT,
  });
  // A card's height follows the card width; it is measured again once the drawn cards change.
  useLayoutEffect(readGridBox, [readGridBox, col, drawn.from, drawn.to, view]);
  const selected = new Set(selection.ids);
  const single = selection.ids.length === 1 ? shots.find((s) => s.id === selection.ids[0]) ?? null : null;

  // The batch bar plays its pulse again when the selection grows past one shot.
  const prevCount = useRef(0);
  useEffect(() => {
    if (prevCount.current <= 1 && selection.ids.length > 1) setPulseKey((k) => k + 1);
    prevCount.current = selection.ids.length;
  }, [selection.ids.length]);

  // ---------------------------------------------------------------------------------------------
  // Focus texts and key-image mark

  const { focusDrafts, changeFocus } = useFocusTexts({ singleId: single?.id ?? null, aliveRef, setShots, showError, bump });

  const changeFeatured = async (shot: ClassifyShot, flag: boolean) => {
    if (demoBlocked()) return;
    try {
      await appApi.shotSetFeatured(shot.id, flag);
      setShots((prev) => prev.map((s) => (s.id === shot.id ? { ...s, featured: flag ? 1 : 0 } : s)));
      bump();
    } catch (e) {
      showError(e);
    }
  };

  // ---------------------------------------------------------------------------------------------
  // Selection and clicks

  const clickShot = (e: ReactMouseEvent, shotId: number) => {
    const at = shownIds.indexOf(shotId);
    if (e.shiftKey) setSelection((sel) => shiftClick(sel, shownIds, at));
    else if (e.ctrlKey || e.metaKey) setSelection((sel) => toggleClick(sel, shownIds, at));
    else setSelection(plainClick(shownIds, at));
  };

  const clickCheck = (e: ReactMouseEvent, shotId: number) => {
    e.stopPropagation();
    if (demo) return;
    const at = shownIds.indexOf(shotId);
    setSelection((sel) => (e.shiftKey ? shiftClick(sel, shownIds, at) : toggleClick(sel, shownIds, at)));
  };

  const allShownSelected = shownIds.length > 0 && shownIds.every((id) => selected.has(id));

  // ---------------------------------------------------------------------------------------------
  // Batch actions

  const openPicker = (e: ReactMouseEvent<HTMLButtonElement>, action: BatchAction) => {
    if (demoBlocked()) return;
    if (picker?.action === action) {
      setPicker(null);
      return;
    }
    const r = e.currentTarget.getBoundingClientRect();
    setPicker({ action, left: clamp(r.left, PICKER_MARGIN, window.innerWidth - 220 - PICKER_MARGIN), bottom: Math.max(PICKER_MARGIN, window.innerHeight - r.top + 4) });
  };

  const startBatch = () => {
    setPicker(null);
    dropError();
  };

  const batchApply = async (action: BatchAction, tagId: number) => {
    startBatch();
    const ids = selection.ids;
    try {
      const summary = action === 'add' ? await applyTags(ids, [tagId], []) : await applyTags(ids, [], [tagId]);
      showNotice(action === 'add' ? t('cls.toast.added', { count: summary.added }) : t('cls.toast.removed', { count: summary.removed }));
      bump();
    } catch (e) {
      showError(e);
    }
  };

  const batchClear = async () => {
    if (demoBlocked()) return;
    startBatch();
    const ids = selection.ids;
    try {
      await appApi.shotTagsClear(ids);
      await loadLinks([item.id], true);
      showNotice(t('cls.toast.cleared', { count: ids.length }));
      bump();
    } catch (e) {
      showError(e);
    }
  };

  // ---------------------------------------------------------------------------------------------
  // Tags

  const confirmTagDialog = async (name: string, nameLong: string) => {
    const dialog = tagDialog;
    setTagDialog(null);
    const short = name.trim();
    if (!dialog || short === '') return;
    try {
      if (dialog.mode === 'edit') await updateTag(dialog.tag.id, { name: short, nameLong });
      else await createTag(short, nameLong, nextTagColor(currentTags()));
      bump();
    } catch (e) {
      showError(e);
    }
  };

  const askDeleteTag = (e: ReactMouseEvent, tag: ShotTagWithCount) => {
    e.preventDefault();
    if (demoBlocked()) return;
    setTagToDelete(tag);
  };

  const confirmDeleteTag = async () => {
    const tag = tagToDelete;
    setTagToDelete(null);
    if (!tag || demoBlocked()) return;
    try {
      await deleteTag(tag.id);
      setTree((cur) => (cur.kind === 'tag' && cur.id === tag.id ? { kind: 'all' } : cur));
      bump();
    } catch (e) {
      showError(e);
    }
  };

  // ---------------------------------------------------------------------------------------------
  // Shots: player, viewer, deletion

  const openInPlayer = (shot: ClassifyShot) => {
    const video = item.videos.find((v) => Object.values(v.fileIds).includes(shot.fileId));
    shotHandover.pendingSeek = { videoId: video?.id ?? '', time: shot.timeSecs ?? 0 };
    raise('nubix:goto-player');
  };

  const openViewer = async (shot: ClassifyShot, reportFailure: boolean) => {
    try {
      await openShotViewer(item.id, shot.id, t('viewer.window.title'));
    } catch (e) {
      if (reportFailure) showError(e);
      else console.warn('[classify] viewer not opened', e);
    }
  };

  const confirmDeleteShot = async () => {
    const shot = shotToDelete;
    setShotToDelete(null);
    if (!shot) return;
    try {
      await deleteShot(resolveCasePath(shot.relPath), shot.relPath);
    } catch (e) {
      showError(e);
      return;
    }
    setShots((prev) => prev.filter((s) => s.id !== shot.id));
    setSelection((sel) => ({ ...sel, ids: sel.ids.filter((id) => id !== shot.id), anchorId: sel.anchorId === shot.id ? null : sel.anchorId }));
  };

  // ---------------------------------------------------------------------------------------------
  // Drawing

  // Texts every card and row repeats, looked up once per drawing.
  const parts = shotParts({
    base,
    annotations,
    selected,
    tagById,
    missingText: t('cls.thumb.missing'),
    checkText: t('cls.card.check'),
    deleteText: t('cls.action.delete'),
    demo,
    onCheck: clickCheck,
    onDelete: setShotToDelete,
  });

  if (!item.id) {
    return (
      <div className="cls-view">
        <div className="cls-detail-hint">{t('cls.detail.hint')}</div>
      </div>
    );
  }

  const multi = selection.ids.length > 1;
  // Drags a pane's edge; the widths are stored once the drag ends.
  const dragPane = (e: ReactPointerEvent, pane: 'side' | 'detail') => {
    const w0 = panes[pane];
    const sign = pane === 'side' ? 1 : -1;
    let last = panes;
    startDrag(
      e,
      'col-resizing',
      (dx) => {
        setPanes((p) => (last = { ...p, [pane]: clamp(w0 + sign * dx, PANE_MIN, PANE_MAX) }));
      },
      () => storeValue(VIEW_KEYS.panes, last),
    );
  };

  return (
    <div
      className={demo ? 'cls-view readonly' : 'cls-view'}
      style={{ '--cls-side-w': `${panes.side}px`, '--cls-detail-w': `${panes.detail}px` } as CSSProperties}
    >
      <ClassifySide
        tags={tags}
        counts={counts}
        tree={tree}
        onTree={setTree}
        groups={groups}
        videoKeys={videoKeys}
        onVideoKeys={setVideoKeys}
        sideSplit={layout.sideSplit}
        onSideSplit={layout.setSideSplit}
        demo={demo}
        onCreateTag={() => setTagDialog({ mode: 'create' })}
        onEditTag={(tag) => setTagDialog({ mode: 'edit', tag })}
        onAskDeleteTag={askDeleteTag}
      />
      <div className="cls-split left" title={t('cls.split.left')} onPointerDown={(e) => dragPane(e, 'side')} />
      <main className="cls-center">
        <ClassifyToolbar
          search={search}
          onSearch={setSearch}
          view={view}
          onView={layout.setView}
          featuredOnly={featuredOnly}
          onFeaturedOnly={() => setFeaturedOnly((v) => !v)}
          annotatedOnly={annotatedOnly}
          onAnnotatedOnly={() => setAnnotatedOnly((v) => !v)}
          sort={sort}
          onSort={(key) => setSort((s) => clickSort(s, key))}
          shownCount={shown.length}
          selectedCount={selection.ids.length}
          allShownSelected={allShownSelected}
          onSelectAll={() => setSelection((sel) => selectAllToggle(sel, shownIds))}
          onCancelSelection={() => setSelection(emptySelection)}
          cardWidth={col}
          onCardWidth={layout.chooseCardWidth}
        />
        {notice ? (
          <div className={notice.error ? 'cls-notice err' : 'cls-notice'} role={notice.error ? 'alert' : 'status'}>
            {notice.text}
          </div>
        ) : null}
        <ClassifyGrid
          gridRef={gridRef}
          hidden={view !== 'grid'}
          cardWidth={col}
          shown={shown}
          drawn={drawn}
          gap={gridBox.gap}
          selected={selected}
          oneSelected={selection.ids.length === 1}
          annotatedIds={annotatedIds}
          loaded={loaded}
          nearGrid={nearGrid}
          parts={parts}
          onClickShot={clickShot}
          onOpenViewer={(s) => void openViewer(s, true)}
        />
        {view === 'list' ? (
          <IndexList
            shown={shown}
            selected={selected}
            notes={notes}
            annotations={annotations}
            videoOf={videoOf}
            listThumb={layout.listThumb}
            onListThumb={layout.setListThumb}
            colWidths={layout.colWidths}
            onColWidths={layout.setColWidths}
            parts={parts}
            onClickShot={clickShot}
            onOpenViewer={(s) => void openViewer(s, false)}
            onOpenInPlayer={openInPlayer}
          />
        ) : null}
        {selection.ids.length > 0 ? (
          <BatchBar key={pulseKey} count={selection.ids.length} demo={demo} onPicker={openPicker} onClear={() => void batchClear()} />
        ) : null}
        {picker ? (
          <TagPicker
            tags={tags}
            left={picker.left}
            bottom={picker.bottom}
            empty={t('cls.tree.empty')}
            onClose={() => setPicker(null)}
            onPick={(id) => void batchApply(picker.action, id)}
          />
        ) : null}
      </main>
      {!multi ? <div className="cls-split right" title={t('cls.split.right')} onPointerDown={(e) => dragPane(e, 'detail')} /> : null}
      <ClassifyDetail
        selectedCount={selection.ids.length}
        single={single}
        view={view}
        parts={parts}
        lockedTagIds={single ? categories.get(videoOf(single).key) ?? [] : []}
        focusDraft={single ? focusDrafts.get(single.id) : undefined}
        onOpenViewer={(s) => void openViewer(s, false)}
        onFeatured={(s, flag) => void changeFeatured(s, flag)}
        onFocusChange={changeFocus}
        onChanged={bump}
      />
      <ClassifyDialogs
        tagDialog={tagDialog}
        onTagDialogCancel={() => setTagDialog(null)}
        onTagDialogConfirm={(name, nameLong) => void confirmTagDialog(name, nameLong)}
        tagToDelete={tagToDelete}
        tagToDeleteCount={tagToDelete ? counts.perTag.get(tagToDelete.id) ?? 0 : 0}
        onTagDeleteCancel={() => setTagToDelete(null)}
        onTagDeleteConfirm={() => void confirmDeleteTag()}
        shotToDelete={shotToDelete}
        onShotDeleteCancel={() => setShotToDelete(null)}
        onShotDeleteConfirm={() => void confirmDeleteShot()}
      />
    </div>
  );
}
