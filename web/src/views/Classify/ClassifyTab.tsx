// The classify tab: every shot of the evidence item as a grid or an index list, narrowed by tag,
// video, text, key-image mark and annotation; many shots tagged at once; the tag dictionary kept
// in the tag tree; one shot's tags, marks, caption and notes in the detail pane.
import {
  useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type CSSProperties, type MouseEvent as ReactMouseEvent,
  type PointerEvent as ReactPointerEvent, type ReactNode,
} from 'react';
import { useI18n } from '../../i18n';
import { appApi } from '../../index/appApi';
import { appErrorText } from '../../index/appError';
import { activeProjectView, caseInfoSnapshot, resolveCasePath } from '../../index/currentCase';
import { demoBlocked, isDemoBlockedError, useDemoMode } from '../../index/demoMode';
import { onWindowEvent, raise } from '../../index/events';
import { mediaServerBaseCached } from '../../index/mediaClient';
import {
  applyTags, createTag, currentTags, deleteTag, linksOf, loadLinks, loadTags, nextTagColor, onTagsChanged,
  setCurrentEvidenceItem, tagColor, updateTag, type ShotTagWithCount,
} from '../../index/tagStore';
import { ConfirmDialog } from '../shared/ConfirmDialog';
import { TagGlyph } from '../shared/TagGlyph';
import { useEscape } from '../shared/useEscape';
import { AnnotatedShotImage } from '../shared/AnnotatedShotImage';
import { ShotDetailEditor } from '../shared/ShotDetailEditor';
import { annotationItemsOf, deleteShot, openShotViewer, SHOTS_EVENT, shotHandover } from '../../shots/shotHelpers';
import { fileUrl } from '../../shots/shots';
import { TagNameDialog } from '../shared/TagNameDialog';
import { createNearWatcher, type NearWatcher } from './nearView';
import {
  CARD_MAX, CARD_MIN, CARD_STEP, clamp, clickSort, COL_MIN, createFocusSaver, emptySelection, fittedCardWidth, gridWindow, initialSort,
  listTimeText, PANE_MAX, PANE_MIN, plainClick, readCardWidth, readColWidths, readListThumb, readPanes, readSideSplit,
  readView, selectAllToggle, shiftClick, shotShown, shotSortTime, sortShots, SPLIT_MAX, SPLIT_MIN, stepListThumb,
  storeValue, THUMB_STEP, toggleClick, treeCounts, VIEW_KEYS, videoGroups, videoIndex, videoOfShot,
  type ClassifyShot, type ClassifyView, type Selection, type ShotNoteLine, type SortKey, type TreeSelection,
} from './classifyModel';
import './classify.css';

const SUCCESS_NOTICE_MS = 2000;
const ERROR_NOTICE_MS = 5000;
const PICKER_MARGIN = 8;
const NOTE_CLASSES = ['caption', 'evidence', 'cross', 'demo', 'internal'] as const;
// Grid thumbnails are drawn once their card is near the visible part. The observer's root is the
// grid box, so no scrolled ancestor clips the margin: a thumbnail comes a little before its card
// scrolls into sight (within a grid's height), not for every card the grid keeps drawn around it.
const THUMB_NEAR_MARGIN = '100% 0px';

// The grid's spacing as the style sheet sets it, until the grid box is measured.
const GRID_GAP = 10;
const GRID_PAD = 8;
// A card below its 16:9 thumbnail: the foot line and the borders.
const CARD_FOOT = 31;

type Notice = { text: string; error: boolean } | null;
type GridBox = { scrollTop: number; width: number; height: number; gap: number; pad: number; rowHeight: number | null };
type Picker = { action: 'add' | 'remove'; left: number; bottom: number } | null;
type TagDialog = { mode: 'create' } | { mode: 'edit'; tag: ShotTagWithCount } | null;

/** The class and label key of a caption or note line. */
export function noteLineKind(n: ShotNoteLine): (typeof NOTE_CLASSES)[number] {
  if (n.kind === 'caption') return 'caption';
  return (NOTE_CLASSES as readonly string[]).includes(n.purpose) && n.purpose !== 'caption' ? (n.purpose as (typeof NOTE_CLASSES)[number]) : 'internal';
}

/** Follows a pointer drag: deltas from the start, the body's class while it runs, `end` once. */
function startDrag(e: ReactPointerEvent, bodyClass: string, move: (dx: number, dy: number) => void, end?: () => void) {
  e.preventDefault();
  const x0 = e.clientX;
  const y0 = e.clientY;
  document.body.classList.add(bodyClass);
  const onMove = (ev: PointerEvent) => move(ev.clientX - x0, ev.clientY - y0);
  const onUp = () => {
    window.removeEventListener('pointermove', onMove);
    window.removeEventListener('pointerup', onUp);
    document.body.classList.remove(bodyClass);
    end?.();
  };
  window.addEventListener('pointermove', onMove);
  window.addEventListener('pointerup', onUp);
}

/** A grid card's thumbnail box: its image is drawn once the card comes near the visible part of the grid, and then stays. */
function CardThumb({ near: watcher, children }: { near: NearWatcher; children: ReactNode }) {
  const ref = useRef<HTMLDivElement | null>(null);
  const [near, setNear] = useState(false);
  useEffect(() => {
    if (near || !ref.current) return;
    return watcher.watch(ref.current, () => setNear(true));
  }, [near, watcher]);
  return (
    <div className="cls-thumb" ref={ref}>
      {near ? children : null}
    </div>
  );
}

export default function ClassifyTab() {
  const { t } = useI18n();
  const demo = useDemoMode();
  const [item] = useState(() => activeProjectView());
  const [caseId] = useState(() => caseInfoSnapshot()?.id ?? '');
  const [shots, setShots] = useState<ClassifyShot[]>([]);
  const [loaded, setLoaded] = useState(false);
  const [annotatedIds, setAnnotatedIds] = useState<Set<number>>(new Set());
  const [annotations, setAnnotations] = useState<Map<number, unknown[]>>(new Map());
  const [categories, setCategories] = useState<Map<string, number[]>>(new Map());
  const [notes, setNotes] = useState<Map<number, ShotNoteLine[]>>(new Map());
  const [version, setVersion] = useState(0);
  const [base, setBase] = useState('');
  const bump = useCallback(() => setVersion((v) => v + 1), []);

  const [view, setView] = useState<ClassifyView>(readView);
  const [panes, setPanes] = useState(readPanes);
  const [sideSplit, setSideSplit] = useState(readSideSplit);
  const [colWidths, setColWidths] = useState(readColWidths);
  const [listThumb, setListThumb] = useState(readListThumb);
  const [cardWidth, setCardWidth] = useState<number | null>(readCardWidth);
  const fittingRef = useRef(readCardWidth() === null);

  const [tree, setTree] = useState<TreeSelection>({ kind: 'all' });
  const [videoKeys, setVideoKeys] = useState<string[]>([]);
  const [search, setSearch] = useState('');
  const [featuredOnly, setFeaturedOnly] = useState(false);
  const [annotatedOnly, setAnnotatedOnly] = useState(false);
  const [sort, setSort] = useState(initialSort);
  const [selection, setSelection] = useState<Selection>(emptySelection);
  const [notice, setNotice] = useState<Notice>(null);
  const [picker, setPicker] = useState<Picker>(null);
  const [tagDialog, setTagDialog] = useState<TagDialog>(null);
  const [tagToDelete, setTagToDelete] = useState<ShotTagWithCount | null>(null);
  const [shotToDelete, setShotToDelete] = useState<ClassifyShot | null>(null);
  const [focusDrafts, setFocusDrafts] = useState<Map<number, { purpose: string; note: string }>>(new Map());
  const [pulseKey, setPulseKey] = useState(0);
  const gridRef = useRef<HTMLDivElement | null>(null);
  const [nearGrid] = useState(() => createNearWatcher(() => gridRef.current, THUMB_NEAR_MARGIN));
  useEffect(() => () => nearGrid.stop(), [nearGrid]);
  // Only the cards near the grid box's visible part are in the page; the rows above and below
  // them are empty space of their height, so the scroll bar stays that of the whole grid.
  const [gridBox, setGridBox] = useState<GridBox>({ scrollTop: 0, width: 0, height: 0, gap: GRID_GAP, pad: GRID_PAD, rowHeight: null });
  const readGridBox = useCallback(() => {
    const el = gridRef.current;
    if (!el) return;
    const style = getComputedStyle(el);
    const gap = parseFloat(style.rowGap);
    const pad = parseFloat(style.paddingTop);
    const card = el.querySelector<HTMLElement>('.cls-card');
    const measured = card ? card.getBoundingClientRect().height : 0;
    setGridBox((b) => {
      const next = {
        scrollTop: el.scrollTop,
        width: el.clientWidth,
        height: el.clientHeight,
        gap: Number.isFinite(gap) ? gap : GRID_GAP,
        pad: Number.isFinite(pad) ? pad : GRID_PAD,
        rowHeight: measured > 0 ? measured : b.rowHeight,
      };
      const same = (Object.keys(next) as (keyof GridBox)[]).every((k) => next[k] === b[k]);
      return same ? b : next;
    });
  }, []);
  useEffect(() => {
    const el = gridRef.current;
    if (!el) return;
    let frame = 0;
    const onScroll = () => {
      if (frame === 0) frame = requestAnimationFrame(() => {
        frame = 0;
        readGridBox();
      });
    };
    el.addEventListener('scroll', onScroll, { passive: true });
    const resized = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(() => readGridBox());
    resized?.observe(el);
    return () => {
      el.removeEventListener('scroll', onScroll);
      resized?.disconnect();
      cancelAnimationFrame(frame);
    };
  }, [readGridBox]);
  const leftRef = useRef<HTMLDivElement | null>(null);
  const treeRef = useRef<HTMLDivElement | null>(null);
  const aliveRef = useRef(true);

  const showNotice = useCallback((text: string, error = false) => setNotice({ text, error }), []);
  const showError = useCallback(
    (e: unknown) => {
      if (!isDemoBlockedError(e)) showNotice(appErrorText(e), true);
    },
    [showNotice],
  );

  useEffect(() => {
    if (!notice) return;
    const timer = setTimeout(() => setNotice(null), notice.error ? ERROR_NOTICE_MS : SUCCESS_NOTICE_MS);
    return () => clearTimeout(timer);
  }, [notice]);

  // ---------------------------------------------------------------------------------------------
  // Loading

  const readAnnotations = useCallback(() => {
    if (!item.id) return;
    appApi.shotAnnotatedIds(item.id).then(
      (ids) => aliveRef.current && setAnnotatedIds(new Set(Array.isArray(ids) ? (ids as number[]) : [])),
      (e) => console.warn('[classify] annotated ids not read', e),
    );
    appApi.shotAnnotationsAll(item.id).then(
      (rows) => {
        if (!aliveRef.current) return;
        const map = new Map<number, unknown[]>();
        for (const r of (Array.isArray(rows) ? rows : []) as { shotId: number; items: unknown }[]) map.set(r.shotId, annotationItemsOf(r.items));
        setAnnotations(map);
      },
      (e) => console.warn('[classify] annotations not read', e),
    );
  }, [item.id]);

  const readShots = useCallback(async () => {
    const list = await appApi.shotsList(item.id);
    if (aliveRef.current) setShots(Array.isArray(list) ? (list as ClassifyShot[]) : []);
  }, [item.id]);

  useEffect(() => {
    aliveRef.current = true;
    mediaServerBaseCached().then(
      (b) => aliveRef.current && setBase(b),
      (e) => console.warn('[classify] media server unknown', e),
    );
    if (!item.id) return;
    setCurrentEvidenceItem(item.id);
    void (async () => {
      try {
        await loadTags(caseId, true);
        await loadLinks([item.id], true);
        await readShots();
      } catch (e) {
        if (aliveRef.current) showError(e);
      } finally {
        if (aliveRef.current) setLoaded(true);
      }
      if (!aliveRef.current) return;
      readAnnotations();
      appApi.videoCategories(item.id).then(
        (pairs) => {
          if (!aliveRef.current) return;
          const map = new Map<string, number[]>();
          for (const [videoId, tagId] of Array.isArray(pairs) ? pairs : []) map.set(videoId, [...(map.get(videoId) ?? []), tagId]);
          setCategories(map);
        },
        (e) => console.warn('[classify] preset categories not read', e),
      );
    })();
    const offs = [
      onTagsChanged(bump),
      onWindowEvent(SHOTS_EVENT, () => {
        readShots().catch((e) => console.warn('[classify] shots not read again', e));
      }),
    ];
    window.addEventListener('focus', readAnnotations);
    return () => {
      aliveRef.current = false;
      offs.forEach((off) => off());
      window.removeEventListener('focus', readAnnotations);
    };
  }, [item.id, caseId, bump, readAnnotations, readShots, showError]);

  useEffect(() => {
    if (!item.id) return;
    let alive = true;
    appApi.shotNotesAll(item.id).then(
      (rows) => {
        if (!alive) return;
        const map = new Map<number, ShotNoteLine[]>();
        for (const r of (Array.isArray(rows) ? rows : []) as Partial<ShotNoteLine & { shotId: number }>[]) {
          if (typeof r?.shotId !== 'number') continue;
          const line = { kind: r.kind ?? '', purpose: r.purpose ?? '', body: r.body ?? '' };
          map.set(r.shotId, [...(map.get(r.shotId) ?? []), line]);
        }
        setNotes(map);
      },
      (e) => console.warn('[classify] notes not read', e),
    );
    return () => {
      alive = false;
    };
  }, [item.id, version]);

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
  const col = cardWidth ?? 180;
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
  // Stored view state

  useEffect(() => storeValue(VIEW_KEYS.view, view), [view]);
  useEffect(() => storeValue(VIEW_KEYS.colWidths, colWidths), [colWidths]);
  useEffect(() => storeValue(VIEW_KEYS.listThumb, String(listThumb)), [listThumb]);
  useEffect(() => {
    if (cardWidth !== null) storeValue(VIEW_KEYS.cardWidth, String(cardWidth));
  }, [cardWidth]);
  useEffect(() => {
    if (!fittingRef.current || view !== 'grid') return;
    const width = gridRef.current?.clientWidth ?? 0;
    if (width > 0) setCardWidth(fittedCardWidth(width));
  }, [shown.length, view]);

  // ---------------------------------------------------------------------------------------------
  // Focus texts: a pending save goes out when the selection moves on or the tab closes

  const saverRef = useRef(
    createFocusSaver((shotId, purpose, note) => {
      appApi.shotSetFocus(shotId, purpose, note).then(
        () => {
          if (!aliveRef.current) return;
          setShots((prev) => prev.map((s) => (s.id === shotId ? { ...s, focusPurpose: purpose, focusNote: note } : s)));
          setFocusDrafts((prev) => {
            const next = new Map(prev);
            const d = next.get(shotId);
            if (d && d.purpose === purpose && d.note === note) next.delete(shotId);
            return next;
          });
        },
        (e) => {
          if (!aliveRef.current) {
            console.error('[classify] focus texts not saved', e);
            return;
          }
          setFocusDrafts((prev) => {
            const next = new Map(prev);
            next.delete(shotId);
            return next;
          });
          showError(e);
        },
      );
    }),
  );
  const singleId = single?.id ?? null;
  useEffect(() => {
    saverRef.current.flush();
  }, [singleId]);
  useEffect(() => () => saverRef.current.flush(), []);

  const changeFocus = (shotId: number, purpose: string, note: string) => {
    if (demoBlocked()) return;
    setFocusDrafts((prev) => new Map(prev).set(shotId, { purpose, note }));
    saverRef.current.schedule(shotId, purpose, note);
    bump();
  };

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

  const openPicker = (e: ReactMouseEvent<HTMLButtonElement>, action: 'add' | 'remove') => {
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
    setNotice((n) => (n?.error ? null : n));
  };

  const batchApply = async (action: 'add' | 'remove', tagId: number) => {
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

  const imageOf = (s: ClassifyShot, preferThumb = true) => {
    const rel = (preferThumb ? s.thumbRelPath || s.relPath : s.relPath || s.thumbRelPath) || '';
    return rel && base ? fileUrl(base, resolveCasePath(rel), s.updatedMs) : '';
  };

  const thumb = (s: ClassifyShot, preferThumb = true) => {
    const src = imageOf(s, preferThumb);
    if (!s.relPath && !s.thumbRelPath) return <div className="cls-missing">{t('cls.thumb.missing')}</div>;
    return src ? <AnnotatedShotImage src={src} alt={s.name} items={annotations.get(s.id)} lazy /> : <div className="cls-thumb-wait" />;
  };

  // Texts every card and row repeats, looked up once per drawing.
  const checkText = t('cls.card.check');
  const deleteText = t('cls.action.delete');
  const annotatedText = t('cls.card.annotated');

  const checkBox = (s: ClassifyShot, inline: boolean) => {
    const on = selected.has(s.id);
    return (
      <span
        role="checkbox"
        aria-checked={on}
        tabIndex={0}
        title={checkText}
        aria-label={checkText}
        className={`${inline ? 'cls-check-inline' : 'cls-check'}${on ? ' on' : ''}`}
        onClick={(e) => clickCheck(e, s.id)}
        onDoubleClick={(e) => e.stopPropagation()}
      >
        {on ? '✓' : ''}
      </span>
    );
  };

  const glyphsOf = (s: ClassifyShot, max: number) => linksOf(s.id).tagIds.map((id) => tagById.get(id)).filter((x): x is ShotTagWithCount => !!x).slice(0, max);

  const demoClass = demo ? ' demo-off' : '';

  if (!item.id) {
    return (
      <div className="cls-view">
        <div className="cls-detail-hint">{t('cls.detail.hint')}</div>
      </div>
    );
  }

  const treeRow = (sel: TreeSelection, label: string, count: number, glyph: ReactNode, extra?: { tag: ShotTagWithCount }) => {
    const active = tree.kind === sel.kind && (sel.kind !== 'tag' || (tree.kind === 'tag' && tree.id === sel.id));
    return (
      <div
        key={sel.kind === 'tag' ? `t${sel.id}` : sel.kind}
        role="button"
        tabIndex={0}
        className={active ? 'cls-tree-row active' : 'cls-tree-row'}
        title={extra ? t('cls.tree.delete.hint') : undefined}
        onClick={() => setTree(sel)}
        onContextMenu={extra ? (e) => askDeleteTag(e, extra.tag) : undefined}
      >
        {glyph}
        <span className="name">{label}</span>
        <span className="count">{count}</span>
        {extra ? (
          <button
            type="button"
            className={`cls-tree-edit${demoClass}`}
            title={t('cls.tree.edit')}
            aria-label={t('cls.tree.edit')}
            onClick={(e) => {
              e.stopPropagation();
              if (demoBlocked()) return;
              setTagDialog({ mode: 'edit', tag: extra.tag });
            }}
          >
            ✎
          </button>
        ) : null}
      </div>
    );
  };

  const multi = selection.ids.length > 1;
  const sortButton = (key: SortKey) => (
    <button
      type="button"
      className={sort.key === key ? 'cls-sort active' : 'cls-sort'}
      title={t(`cls.sort.${key}.title`)}
      onClick={() => setSort((s) => clickSort(s, key))}
    >
      {t(`cls.sort.${key}`)}
      {sort.key === key ? (sort.dirs[key] === 'asc' ? ' ↑' : ' ↓') : ''}
    </button>
  );

  const gridTemplate = colWidths.map((w) => `${w}px`).join(' ');
  const colKeys = ['num', 'thumb', 'video', 'tags', 'time', 'notes', 'action'] as const;

  return (
    <div
      className={demo ? 'cls-view readonly' : 'cls-view'}
      style={{ '--cls-side-w': `${panes.side}px`, '--cls-detail-w': `${panes.detail}px` } as CSSProperties}
    >
      <aside className="cls-side" ref={leftRef}>
        <div className="cls-tree" ref={treeRef} style={{ flexBasis: `${sideSplit * 100}%` }}>
          <div className="cls-tree-head">
            <span>{t('cls.tree.title')}</span>
            <button
              type="button"
              className={`cls-tree-new${demoClass}`}
              aria-disabled={demo || undefined}
              onClick={() => {
                if (demoBlocked()) return;
                setTagDialog({ mode: 'create' });
              }}
            >
              {t('cls.tree.new')}
            </button>
          </div>
          <div className="cls-tree-rows">
            {treeRow({ kind: 'all' }, t('cls.tree.all'), counts.all, <span className="cls-dot all" />)}
            {treeRow({ kind: 'untagged' }, t('cls.tree.untagged'), counts.untagged, <span className="cls-dot hollow" />)}
            {tags.map((tag) =>
              treeRow({ kind: 'tag', id: tag.id }, tag.name, counts.perTag.get(tag.id) ?? 0, <TagGlyph tag={tag} size={12} />, { tag }),
            )}
            {tags.length === 0 ? <div className="cls-tree-empty">{t('cls.tree.empty')}</div> : null}
          </div>
        </div>
        <div
          className="cls-row-split"
          title={t('cls.videos.resize')}
          onPointerDown={(e) => {
            const h0 = treeRef.current?.getBoundingClientRect().height ?? 0;
            const total = leftRef.current?.getBoundingClientRect().height ?? 0;
            let last = sideSplit;
            startDrag(
              e,
              'row-resizing',
              (_dx, dy) => {
                if (total <= 0) return;
                last = clamp((h0 + dy) / total, SPLIT_MIN, SPLIT_MAX);
                setSideSplit(last);
              },
              () => storeValue(VIEW_KEYS.sideSplit, String(last)),
            );
          }}
        />
        <div className="cls-videos">
          <div className="cls-videos-head">
            <span>{t('cls.videos.title')}</span>
            {videoKeys.length > 0 ? (
              <button type="button" onClick={() => setVideoKeys([])}>
                {t('cls.videos.clear')}
              </button>
            ) : null}
          </div>
          {groups.length === 0 ? <div className="cls-videos-empty">{t('cls.videos.empty')}</div> : null}
          {groups.map((g) => {
            const on = videoKeys.includes(g.key);
            return (
              <div
                key={g.key}
                role="button"
                tabIndex={0}
                aria-pressed={on}
                className={on ? 'cls-video-row on' : 'cls-video-row'}
                title={g.name}
                onClick={() => setVideoKeys((keys) => (keys.includes(g.key) ? keys.filter((k) => k !== g.key) : [...keys, g.key]))}
              >
                <span className={on ? 'cls-dot filled' : 'cls-dot hollow'} />
                <span className="name">{g.name}</span>
                <span className="count">{g.count}</span>
              </div>
            );
          })}
        </div>
      </aside>
      <div
        className="cls-split left"
        title={t('cls.split.left')}
        onPointerDown={(e) => {
          const w0 = panes.side;
          let last = panes;
          startDrag(
            e,
            'col-resizing',
            (dx) => {
              setPanes((p) => (last = { ...p, side: clamp(w0 + dx, PANE_MIN, PANE_MAX) }));
            },
            () => storeValue(VIEW_KEYS.panes, last),
          );
        }}
      />
      <main className="cls-center">
        <div className="cls-toolbar">
          <input
            type="search"
            className="cls-search"
            placeholder={t('cls.toolbar.search')}
            aria-label={t('cls.toolbar.search')}
            value={search}
            onChange={(e) => setSearch(e.target.value)}
          />
          <div className="cls-viewswitch">
            <button type="button" className={view === 'grid' ? 'on' : ''} title={t('cls.view.grid')} aria-label={t('cls.view.grid')} aria-pressed={view === 'grid'} onClick={() => setView('grid')}>
              ▦
            </button>
            <button type="button" className={view === 'list' ? 'on' : ''} title={t('cls.view.list')} aria-label={t('cls.view.list')} aria-pressed={view === 'list'} onClick={() => setView('list')}>
              ☰
            </button>
          </div>
          <button type="button" className={featuredOnly ? 'cls-filter on' : 'cls-filter'} title={t('cls.filter.featured.title')} aria-label={t('cls.filter.featured.title')} aria-pressed={featuredOnly} onClick={() => setFeaturedOnly((v) => !v)}>
            ★
          </button>
          <button type="button" className={annotatedOnly ? 'cls-filter on' : 'cls-filter'} title={t('cls.filter.annotated.title')} aria-label={t('cls.filter.annotated.title')} aria-pressed={annotatedOnly} onClick={() => setAnnotatedOnly((v) => !v)}>
            ✎
          </button>
          {sortButton('video')}
          {sortButton('time')}
          <button type="button" className="cls-selall" disabled={shownIds.length === 0} onClick={() => setSelection((sel) => selectAllToggle(sel, shownIds))}>
            {t(allShownSelected ? 'cls.batch.unselectAll' : 'cls.batch.selectAll')}
          </button>
          <button type="button" className="cls-cancel" title={t('cls.batch.cancel.title')} disabled={selection.ids.length === 0} onClick={() => setSelection(emptySelection)}>
            {t('cls.batch.cancel')}
          </button>
          {view === 'grid' ? (
            <>
              <button
                type="button"
                title={t('cls.zoom.out')}
                aria-label={t('cls.zoom.out')}
                disabled={(cardWidth ?? 180) <= CARD_MIN}
                onClick={() => {
                  fittingRef.current = false;
                  setCardWidth((w) => clamp((w ?? 180) - CARD_STEP, CARD_MIN, CARD_MAX));
                }}
              >
                −
              </button>
              <button
                type="button"
                title={t('cls.zoom.in')}
                aria-label={t('cls.zoom.in')}
                disabled={(cardWidth ?? 180) >= CARD_MAX}
                onClick={() => {
                  fittingRef.current = false;
                  setCardWidth((w) => clamp((w ?? 180) + CARD_STEP, CARD_MIN, CARD_MAX));
                }}
              >
                +
              </button>
            </>
          ) : null}
          <span className="cls-count">{t('cls.toolbar.count', { total: shown.length, selected: selection.ids.length })}</span>
        </div>
        {notice ? (
          <div className={notice.error ? 'cls-notice err' : 'cls-notice'} role={notice.error ? 'alert' : 'status'}>
            {notice.text}
          </div>
        ) : null}
        <div className="cls-grid" ref={gridRef} hidden={view !== 'grid'} style={{ '--cls-col': `${cardWidth ?? 180}px` } as CSSProperties}>
          {drawn.rowsBefore > 0 ? <div className="cls-grid-space" style={{ height: drawn.rowsBefore * drawn.pitch - gridBox.gap }} /> : null}
          {shown.slice(drawn.from, drawn.to).map((s) => {
            const only = selection.ids.length === 1 && selected.has(s.id);
            const glyphs = glyphsOf(s, 3);
            return (
              <div
                key={s.id}
                role="button"
                tabIndex={0}
                data-shot-id={s.id}
                className={`cls-card${selected.has(s.id) ? ' sel' : ''}${only ? ' active' : ''}`}
                title={s.videoName ? `${s.name}\n${s.videoName}` : s.name}
                onClick={(e) => clickShot(e, s.id)}
                onDoubleClick={() => void openViewer(s, true)}
              >
                <CardThumb near={nearGrid}>{thumb(s)}</CardThumb>
                {checkBox(s, false)}
                {annotatedIds.has(s.id) ? (
                  <span className="cls-pen" title={annotatedText}>
                    ✎
                  </span>
                ) : null}
                <div className="cls-card-foot">
                  <span className="cls-glyphs">
                    {glyphs.length > 0 ? glyphs.map((tag) => <TagGlyph key={tag.id} tag={tag} title={tag.name} />) : <span className="cls-dot hollow" />}
                  </span>
                  <span className="cls-name">{s.name}</span>
                  <button
                    type="button"
                    className={`cls-del${demoClass}`}
                    title={deleteText}
                    aria-label={deleteText}
                    onClick={(e) => {
                      e.stopPropagation();
                      if (demoBlocked()) return;
                      setShotToDelete(s);
                    }}
                  >
                    🗑
                  </button>
                </div>
              </div>
            );
          })}
          {drawn.rowsAfter > 0 ? <div className="cls-grid-space" style={{ height: drawn.rowsAfter * drawn.pitch - gridBox.gap }} /> : null}
          {loaded && shown.length === 0 ? (
            <div className="cls-empty">
              <div className="title">{t('cls.empty.title')}</div>
              <div className="hint">{t('cls.empty.hint')}</div>
            </div>
          ) : null}
        </div>
        {view === 'list' ? (
          <div className="idx-table" role="table" style={{ '--idx-thumb': `${listThumb}px` } as CSSProperties}>
            <div className="idx-row idx-head" role="row" style={{ gridTemplateColumns: gridTemplate }}>
              {colKeys.map((key, i) => (
                <div key={key} className={`idx-cell c-${key}`} role="columnheader">
                  {t(`cls.col.${key}`)}
                  {key === 'thumb' ? (
                    <span className="idx-thumb-btns">
                      <button type="button" title={t('cls.thumb.smaller')} aria-label={t('cls.thumb.smaller')} onClick={() => {
                        const next = stepListThumb(listThumb, colWidths, -THUMB_STEP);
                        setListThumb(next.thumb);
                        setColWidths(next.colWidths);
                      }}>
                        −
                      </button>
                      <button type="button" title={t('cls.thumb.bigger')} aria-label={t('cls.thumb.bigger')} onClick={() => {
                        const next = stepListThumb(listThumb, colWidths, THUMB_STEP);
                        setListThumb(next.thumb);
                        setColWidths(next.colWidths);
                      }}>
                        +
                      </button>
                    </span>
                  ) : null}
                  <span
                    className="idx-grip"
                    title={t('cls.split.col')}
                    onPointerDown={(e) => {
                      const w0 = colWidths[i] ?? COL_MIN;
                      startDrag(e, 'col-resizing', (dx) =>
                        setColWidths((cols) => cols.map((w, k) => (k === i ? Math.max(COL_MIN, w0 + dx) : w))),
                      );
                    }}
                  />
                </div>
              ))}
            </div>
            {shown.map((s, n) => {
              const rowTags = glyphsOf(s, 2);
              const lines = notes.get(s.id) ?? [];
              const items = annotations.get(s.id)?.length ?? 0;
              return (
                <div
                  key={s.id}
                  data-shot-id={s.id}
                  className={`idx-row${selected.has(s.id) ? ' sel' : ''}`}
                  role="row"
                  style={{ gridTemplateColumns: gridTemplate }}
                  onClick={(e) => clickShot(e, s.id)}
                  onDoubleClick={() => void openViewer(s, false)}
                >
                  <div className="idx-cell c-num" role="cell">{n + 1}</div>
                  <div className="idx-cell c-thumb" role="cell">
                    <div className="idx-thumb">{thumb(s)}</div>
                    {s.featured ? <span className="idx-mark star" title={t('cls.mark.featured')}>★</span> : null}
                    {items > 0 ? <span className="idx-mark pen" title={t('cls.mark.annotated', { n: items })}>✎</span> : null}
                  </div>
                  <div className="idx-cell c-video" role="cell">{videoOf(s).name}</div>
                  <div className="idx-cell c-tags" role="cell">
                    {rowTags.map((tag) => (
                      <span key={tag.id} className="idx-chip" style={{ borderColor: tagColor(tag), color: tagColor(tag) }}>
                        <TagGlyph tag={tag} size={11} />
                        {tag.name}
                      </span>
                    ))}
                  </div>
                  <div className="idx-cell c-time" role="cell">{listTimeText(shotSortTime(s))}</div>
                  <div className="idx-cell c-notes" role="cell">
                    {lines.map((line, k) => {
                      const kind = noteLineKind(line);
                      return (
                        <div key={k} className={`idx-note t-${kind}`}>
                          <b>{t(`note.tag.${kind}`)}</b> {line.body}
                        </div>
                      );
                    })}
                    {s.focusPurpose.trim() !== '' ? (
                      <div className="idx-note t-focus">
                        <b>{t('cls.focus.purpose.tag')}</b> {s.focusPurpose}
                      </div>
                    ) : null}
                    {s.focusNote.trim() !== '' ? (
                      <div className="idx-note t-focus">
                        <b>{t('cls.focus.note.tag')}</b> {s.focusNote}
                      </div>
                    ) : null}
                  </div>
                  <div className="idx-cell c-action" role="cell">
                    <button type="button" title={t('cls.action.play')} aria-label={t('cls.action.play')} onClick={(e) => {
                      e.stopPropagation();
                      openInPlayer(s);
                    }}>
                      ▶
                    </button>
                    <button type="button" title={t('cls.action.fullscreen')} aria-label={t('cls.action.fullscreen')} onClick={(e) => {
                      e.stopPropagation();
                      void openViewer(s, false);
                    }}>
                      ⛶
                    </button>
                    {checkBox(s, true)}
                    <button type="button" className={`cls-del${demoClass}`} title={deleteText} aria-label={deleteText} onClick={(e) => {
                      e.stopPropagation();
                      if (demoBlocked()) return;
                      setShotToDelete(s);
                    }}>
                      🗑
                    </button>
                  </div>
                </div>
              );
            })}
          </div>
        ) : null}
        {selection.ids.length > 0 ? (
          <div key={pulseKey} className={multi ? 'cls-batch pulse' : 'cls-batch'}>
            <span className="cls-batch-count">{t('cls.batch.selected', { count: selection.ids.length })}</span>
            <button type="button" className={`cls-batch-add${demoClass}`} aria-disabled={demo || undefined} onClick={(e) => openPicker(e, 'add')}>
              {t('cls.batch.add')}
            </button>
            <button type="button" className={`cls-batch-remove${demoClass}`} aria-disabled={demo || undefined} onClick={(e) => openPicker(e, 'remove')}>
              {t('cls.batch.remove')}
            </button>
            <button type="button" className={`cls-batch-clear${demoClass}`} aria-disabled={demo || undefined} onClick={() => void batchClear()}>
              {t('cls.batch.clear')}
            </button>
          </div>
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
      {!multi ? (
        <div
          className="cls-split right"
          title={t('cls.split.right')}
          onPointerDown={(e) => {
            const w0 = panes.detail;
            let last = panes;
            startDrag(
              e,
              'col-resizing',
              (dx) => {
                setPanes((p) => (last = { ...p, detail: clamp(w0 - dx, PANE_MIN, PANE_MAX) }));
              },
              () => storeValue(VIEW_KEYS.panes, last),
            );
          }}
        />
      ) : null}
      <aside className={multi ? 'cls-detail collapsed' : 'cls-detail'}>
        <div className="cls-detail-title">{t('cls.detail.title')}</div>
        {multi ? (
          <div className="cls-detail-multi">
            <div>{t('cls.batch.selected', { count: selection.ids.length })}</div>
            <div>{t('cls.detail.multi', { count: selection.ids.length })}</div>
          </div>
        ) : single ? (
          <div className="cls-detail-one">
            <div className="cls-detail-name">{single.name}</div>
            {view === 'list' ? (
              <div className="cls-detail-preview" title={t('cls.detail.preview.hint')} onDoubleClick={() => void openViewer(single, false)}>
                {thumb(single)}
                <button
                  type="button"
                  className={single.featured ? 'te-star on' : 'te-star'}
                  title={t(single.featured ? 'player.markbar.unfeatured' : 'player.markbar.featured')}
                  onClick={() => void changeFeatured(single, !single.featured)}
                >
                  ★
                </button>
              </div>
            ) : null}
            <ShotDetailEditor
              shotId={single.id}
              lockedTagIds={categories.get(videoOf(single).key) ?? []}
              featured={!!single.featured}
              onFeaturedChange={(flag) => void changeFeatured(single, flag)}
              focusPurpose={focusDrafts.get(single.id)?.purpose ?? single.focusPurpose}
              focusNote={focusDrafts.get(single.id)?.note ?? single.focusNote}
              onFocusChange={(p, n) => changeFocus(single.id, p, n)}
              onChanged={bump}
            />
            <div className="cls-detail-hint">{t('cls.detail.one.selected')}</div>
          </div>
        ) : (
          <div className="cls-detail-hint">{t('cls.detail.hint')}</div>
        )}
      </aside>
      <TagNameDialog
        key={tagDialog ? (tagDialog.mode === 'edit' ? `e${tagDialog.tag.id}` : 'new') : 'closed'}
        open={tagDialog !== null}
        title={t(tagDialog?.mode === 'edit' ? 'tag.dlg.edit' : 'tag.dlg.create')}
        initialName={tagDialog?.mode === 'edit' ? tagDialog.tag.name : ''}
        initialNameLong={tagDialog?.mode === 'edit' ? tagDialog.tag.nameLong : ''}
        onCancel={() => setTagDialog(null)}
        onConfirm={(name, nameLong) => void confirmTagDialog(name, nameLong)}
      />
      <ConfirmDialog
        open={tagToDelete !== null}
        title={t('cls.tree.delete.title')}
        message={tagToDelete ? t('cls.tree.delete.confirm', { name: tagToDelete.name, count: counts.perTag.get(tagToDelete.id) ?? 0 }) : ''}
        confirmText={t('cases.card.delete')}
        onCancel={() => setTagToDelete(null)}
        onConfirm={() => void confirmDeleteTag()}
      />
      <ConfirmDialog
        open={shotToDelete !== null}
        title={t('cls.delete.title')}
        lead={shotToDelete?.name}
        message={t('cls.delete.message')}
        confirmText={t('cases.card.delete')}
        onCancel={() => setShotToDelete(null)}
        onConfirm={() => void confirmDeleteShot()}
      />
    </div>
  );
}

function TagPicker(props: { tags: readonly ShotTagWithCount[]; left: number; bottom: number; empty: string; onPick: (id: number) => void; onClose: () => void }) {
  const { tags, left, bottom, empty, onPick, onClose } = props;
  useEscape(onClose);
  return (
    <div className="cls-picker" role="menu" style={{ left, bottom }}>
      {tags.length === 0 ? <div className="cls-picker-empty">{empty}</div> : null}
      {tags.map((tag) => (
        <button key={tag.id} type="button" role="menuitem" className="cls-picker-item" onClick={() => onPick(tag.id)}>
          <TagGlyph tag={tag} size={12} />
          <span>{tag.name}</span>
        </button>
      ))}
    </div>
  );
}
