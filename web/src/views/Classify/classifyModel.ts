// The classify tab's rules without the screen: which video a shot belongs to, the filters, the
// two sorts, the selection by clicks, the kind of a note line, the stored view state with its bounds, list time texts and
// the delayed save of the focus texts.
import { storageGet, storageSet } from '../../lib/storage';
import type { VideoView } from '../../index/types';
import { stemName } from '../../shots/shotHelpers';
import type { Shot } from '../../shots/shots';

export type ClassifyShot = Pick<
  Shot,
  'id' | 'fileId' | 'name' | 'relPath' | 'thumbRelPath' | 'timeSecs' | 'logicalTime' | 'videoName' | 'videoId' | 'featured' | 'focusPurpose' | 'focusNote' | 'updatedMs'
>;

export interface ShotNoteLine {
  kind: string;
  purpose: string;
  body: string;
}

const NOTE_CLASSES = ['caption', 'evidence', 'cross', 'demo', 'internal'] as const;

/** The class and label key of a caption or note line. */
export function noteLineKind(n: ShotNoteLine): (typeof NOTE_CLASSES)[number] {
  if (n.kind === 'caption') return 'caption';
  return (NOTE_CLASSES as readonly string[]).includes(n.purpose) && n.purpose !== 'caption' ? (n.purpose as (typeof NOTE_CLASSES)[number]) : 'internal';
}

export interface VideoOfShot {
  key: string;
  name: string;
  order: number;
}

export const UNKNOWN_VIDEO_ORDER = 9999;

/** For every video-file id of the item: its video's key, name and place in the item's list. */
export function videoIndex(videos: readonly VideoView[]): Map<number, VideoOfShot> {
  const map = new Map<number, VideoOfShot>();
  videos.forEach((v, order) => {
    const files = v.files.length > 0 ? v.files : v.path ? [v.path] : [];
    const key = v.id || files[0] || v.path;
    const name = v.name.trim() || stemName(v.path || files[0] || '');
    for (const f of files) {
      const id = v.fileIds[f];
      if (typeof id === 'number') map.set(id, { key, name, order });
    }
  });
  return map;
}

export function videoOfShot(shot: ClassifyShot, index: ReadonlyMap<number, VideoOfShot>): VideoOfShot {
  return (
    index.get(shot.fileId) ?? {
      key: shot.videoId || shot.videoName || '—',
      name: shot.videoName || '—',
      order: UNKNOWN_VIDEO_ORDER,
    }
  );
}

export interface VideoGroup extends VideoOfShot {
  count: number;
}

/** One group per video among the shots, with its count, in video order. */
export function videoGroups(shots: readonly ClassifyShot[], videoOf: (s: ClassifyShot) => VideoOfShot): VideoGroup[] {
  const groups = new Map<string, VideoGroup>();
  for (const s of shots) {
    const v = videoOf(s);
    const g = groups.get(v.key);
    if (g) g.count += 1;
    else groups.set(v.key, { ...v, count: 1 });
  }
  return [...groups.values()].sort((a, b) => a.order - b.order);
}

export function treeCounts(shots: readonly ClassifyShot[], tagsOf: (id: number) => readonly number[]): { all: number; untagged: number; perTag: Map<number, number> } {
  const perTag = new Map<number, number>();
  let untagged = 0;
  for (const s of shots) {
    const tags = tagsOf(s.id);
    if (tags.length === 0) untagged += 1;
    for (const id of tags) perTag.set(id, (perTag.get(id) ?? 0) + 1);
  }
  return { all: shots.length, untagged, perTag };
}

export type TreeSelection = { kind: 'all' } | { kind: 'untagged' } | { kind: 'tag'; id: number };

export interface ClassifyFilter {
  search: string;
  videoKeys: readonly string[];
  featuredOnly: boolean;
  annotatedOnly: boolean;
  tree: TreeSelection;
}

export interface FilterFacts {
  videoKey: (s: ClassifyShot) => string;
  tagsOf: (id: number) => readonly number[];
  notesOf: (id: number) => readonly ShotNoteLine[];
  annotationCount: (id: number) => number;
}

export function shotShown(shot: ClassifyShot, filter: ClassifyFilter, facts: FilterFacts): boolean {
  const q = filter.search.trim().toLowerCase();
  if (q !== '' && !shot.name.toLowerCase().includes(q) && !facts.notesOf(shot.id).some((n) => n.body.toLowerCase().includes(q))) {
    return false;
  }
  if (filter.videoKeys.length > 0 && !filter.videoKeys.includes(facts.videoKey(shot))) return false;
  if (filter.featuredOnly && !shot.featured) return false;
  if (filter.annotatedOnly && facts.annotationCount(shot.id) === 0) return false;
  switch (filter.tree.kind) {
    case 'all':
      return true;
    case 'untagged':
      return facts.tagsOf(shot.id).length === 0;
    case 'tag':
      return facts.tagsOf(shot.id).includes(filter.tree.id);
  }
}

export type SortKey = 'video' | 'time';
export type SortDir = 'asc' | 'desc';
export interface SortState {
  key: SortKey;
  dirs: Record<SortKey, SortDir>;
}

export const initialSort: SortState = { key: 'video', dirs: { video: 'asc', time: 'desc' } };

/** The active key's button flips its direction; the other key's button makes it active as it was. */
export function clickSort(state: SortState, key: SortKey): SortState {
  if (state.key !== key) return { ...state, key };
  return { key, dirs: { ...state.dirs, [key]: state.dirs[key] === 'asc' ? 'desc' : 'asc' } };
}

/** The time a shot sorts by: its place on the item's timeline, else its time in the video. */
export function shotSortTime(s: Pick<ClassifyShot, 'logicalTime' | 'timeSecs'>): number | null {
  if (typeof s.logicalTime === 'number' && Number.isFinite(s.logicalTime)) return s.logicalTime;
  if (typeof s.timeSecs === 'number' && Number.isFinite(s.timeSecs)) return s.timeSecs;
  return null;
}

export function sortShots<S extends ClassifyShot>(shots: readonly S[], sort: SortState, videoOrder: (s: S) => number): S[] {
  const sign = sort.dirs[sort.key] === 'asc' ? 1 : -1;
  // Each shot's keys are read once; the list's order settles what the keys leave equal.
  const n = shots.length;
  const time = new Float64Array(n);
  const order = new Float64Array(n);
  for (let i = 0; i < n; i++) {
    time[i] = shotSortTime(shots[i]!) ?? 0;
    order[i] = videoOrder(shots[i]!);
  }
  const at = Array.from({ length: n }, (_, i) => i);
  if (sort.key === 'time') {
    at.sort((a, b) => sign * (time[a]! - time[b]!) || order[a]! - order[b]! || a - b);
  } else {
    at.sort((a, b) => order[a]! - order[b]! || sign * (time[a]! - time[b]!) || sign * (shots[a]!.id - shots[b]!.id) || a - b);
  }
  return at.map((i) => shots[i]!);
}

export interface Selection {
  ids: number[];
  anchorId: number | null;
  anchorIndex: number;
}

export const emptySelection: Selection = { ids: [], anchorId: null, anchorIndex: -1 };

export function plainClick(shown: readonly number[], index: number): Selection {
  const id = shown[index];
  return id === undefined ? emptySelection : { ids: [id], anchorId: id, anchorIndex: index };
}

/** Ctrl/Cmd-click or a check box: the shot joins or leaves the selection and becomes the anchor. */
export function toggleClick(sel: Selection, shown: readonly number[], index: number): Selection {
  const id = shown[index];
  if (id === undefined) return sel;
  const ids = sel.ids.includes(id) ? sel.ids.filter((x) => x !== id) : [...sel.ids, id];
  return { ids, anchorId: id, anchorIndex: index };
}

const validIndex = (i: number, n: number) => Number.isInteger(i) && i >= 0 && i < n;

/** Shift-click: the shown shots from the anchor to the clicked one replace the selection. */
export function shiftClick(sel: Selection, shown: readonly number[], index: number): Selection {
  const anchorAt = sel.anchorId === null ? -1 : shown.indexOf(sel.anchorId);
  if (anchorAt < 0) return plainClick(shown, validIndex(index, shown.length) ? index : 0);
  let from = anchorAt;
  let to = index;
  if (!validIndex(to, shown.length)) to = Math.min(Math.max(from, 0), shown.length - 1);
  if (!validIndex(from, shown.length)) from = validIndex(to, shown.length) ? to : 0;
  const [lo, hi] = from <= to ? [from, to] : [to, from];
  return { ids: shown.slice(lo, hi + 1), anchorId: sel.anchorId, anchorIndex: anchorAt };
}

/** "Select all" selects every shown shot; when all of them already are, it empties the selection. */
export function selectAllToggle(sel: Selection, shown: readonly number[]): Selection {
  const chosen = new Set(sel.ids);
  if (shown.length > 0 && shown.every((id) => chosen.has(id))) return emptySelection;
  return { ids: [...shown], anchorId: sel.anchorId, anchorIndex: sel.anchorIndex };
}

/** A list time: mm:ss.hh (minutes at least two digits), "—" without a time. */
export function listTimeText(time: number | null): string {
  if (time === null || !Number.isFinite(time)) return '—';
  const hundredths = Math.round(Math.max(0, time) * 100);
  const p2 = (n: number) => String(n).padStart(2, '0');
  const mins = Math.floor(hundredths / 6000);
  const secs = Math.floor((hundredths % 6000) / 100);
  return `${p2(mins)}:${p2(secs)}.${p2(hundredths % 100)}`;
}

// ---------------------------------------------------------------------------------------------
// View state kept between visits

export const VIEW_KEYS = {
  view: 'nubix.classify.view',
  panes: 'nubix.classify.panes',
  sideSplit: 'nubix.classify.sidesplit',
  colWidths: 'nubix.classify.colw',
  listThumb: 'nubix.classify.listthumb',
  cardWidth: 'nubix.classify.col',
} as const;

export const PANE_MIN = 140;
export const PANE_MAX = 480;
export const SPLIT_MIN = 0.25;
export const SPLIT_MAX = 0.8;
export const COL_MIN = 48;
export const THUMB_MIN = 36;
export const THUMB_MAX = 260;
export const THUMB_STEP = 20;
export const THUMB_COL_MIN = 60;
export const CARD_MIN = 110;
export const CARD_MAX = 640;
export const CARD_STEP = 60;
export const CARD_FIT_MIN = 120;
export const DEFAULT_PANES = { side: 208, detail: 300 } as const;
export const DEFAULT_SPLIT = 0.6;
export const DEFAULT_COL_WIDTHS = [34, 96, 150, 110, 76, 300, 92] as const;
export const DEFAULT_THUMB = 56;

export type ClassifyView = 'grid' | 'list';

export const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

function storedNumber(key: string, lo: number, hi: number): number | null {
  const raw = storageGet(key);
  if (raw === null || raw.trim() === '') return null;
  const v = Number(raw);
  return Number.isFinite(v) && v >= lo && v <= hi ? v : null;
}

function storedJson(key: string): unknown {
  try {
    return JSON.parse(storageGet(key) ?? '') as unknown;
  } catch {
    // Unreadable state reads as absent; the default holds.
    return null;
  }
}

export function readView(): ClassifyView {
  return storageGet(VIEW_KEYS.view) === 'list' ? 'list' : 'grid';
}

export function readPanes(): { side: number; detail: number } {
  const v = storedJson(VIEW_KEYS.panes) as { side?: unknown; detail?: unknown } | null;
  return v && typeof v === 'object' && typeof v.side === 'number' && typeof v.detail === 'number'
    ? { side: v.side, detail: v.detail }
    : { ...DEFAULT_PANES };
}

export function readSideSplit(): number {
  return storedNumber(VIEW_KEYS.sideSplit, SPLIT_MIN, SPLIT_MAX) ?? DEFAULT_SPLIT;
}

export function readColWidths(): number[] {
  const v = storedJson(VIEW_KEYS.colWidths);
  return Array.isArray(v) && v.length === DEFAULT_COL_WIDTHS.length && v.every((x) => typeof x === 'number' && Number.isFinite(x))
    ? (v as number[])
    : [...DEFAULT_COL_WIDTHS];
}

export function readListThumb(): number {
  return storedNumber(VIEW_KEYS.listThumb, THUMB_MIN, THUMB_MAX) ?? DEFAULT_THUMB;
}

/** The stored card width, or null while the grid fits its cards itself. */
export function readCardWidth(): number | null {
  return storedNumber(VIEW_KEYS.cardWidth, CARD_MIN, CARD_MAX);
}

export function storeValue(key: string, value: unknown): void {
  storageSet(key, typeof value === 'string' ? value : JSON.stringify(value));
}

/** The card width that fits three cards in a row of the grid. */
export function fittedCardWidth(gridWidth: number): number {
  return clamp(Math.round((gridWidth - 40) / 3), CARD_FIT_MIN, CARD_MAX);
}

/** The list thumbnail one step smaller or larger, with the thumbnail column following it. */
export function stepListThumb(thumb: number, colWidths: readonly number[], delta: number): { thumb: number; colWidths: number[] } {
  const next = clamp(thumb + delta, THUMB_MIN, THUMB_MAX);
  const cols = [...colWidths];
  cols[1] = Math.max(THUMB_COL_MIN, (cols[1] ?? THUMB_COL_MIN) + (next - thumb));
  return { thumb: next, colWidths: cols };
}

// ---------------------------------------------------------------------------------------------
// Focus texts: shown at once, saved a moment later

export interface FocusSaver {
  /** Saves these texts after the delay; a newer change of the same shot replaces a pending one. */
  schedule(shotId: number, purpose: string, note: string): void;
  /** Sends a pending save now (the selection moved on, or the tab closes). */
  flush(): void;
}

export function createFocusSaver(send: (shotId: number, purpose: string, note: string) => void, delayMs = 600): FocusSaver {
  let pending: { shotId: number; purpose: string; note: string } | null = null;
  let timer: ReturnType<typeof setTimeout> | null = null;
  const flush = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
    const p = pending;
    pending = null;
    if (p) send(p.shotId, p.purpose, p.note);
  };
  return {
    schedule(shotId, purpose, note) {
      if (pending && pending.shotId !== shotId) flush();
      if (timer !== null) clearTimeout(timer);
      pending = { shotId, purpose, note };
      timer = setTimeout(flush, delayMs);
    },
    flush,
  };
}

/** What the grid box shows: its scroll offset and size, and the grid's spacing, in pixels. */
export interface GridPort {
  scrollTop: number;
  width: number;
  height: number;
  /** The card width, a card's height, the gap between cards and the box's padding. */
  col: number;
  rowHeight: number;
  gap: number;
  pad: number;
}

/** The cards drawn before the grid box has a size (hidden, or not laid out yet). */
export const GRID_UNSIZED_CARDS = 120;

/**
 * The cards of the grid that are drawn: those of the rows in sight and of one box height above
 * and below it, as [from, to) of the shown list, with the rows above and below them left out.
 */
export function gridWindow(count: number, port: GridPort): { from: number; to: number; rowsBefore: number; rowsAfter: number; pitch: number } {
  const pitch = Math.max(1, port.rowHeight + port.gap);
  if (port.width <= 0 || port.height <= 0) return { from: 0, to: Math.min(count, GRID_UNSIZED_CARDS), rowsBefore: 0, rowsAfter: 0, pitch };
  const columns = Math.max(1, Math.floor((port.width - 2 * port.pad + port.gap) / (port.col + port.gap)));
  const rows = Math.ceil(count / columns);
  const top = port.scrollTop - port.pad - port.height;
  const bottom = port.scrollTop - port.pad + 2 * port.height;
  const first = clamp(Math.floor(top / pitch), 0, Math.max(0, rows - 1));
  const last = clamp(Math.floor(bottom / pitch), first, Math.max(0, rows - 1));
  return {
    from: first * columns,
    to: Math.min(count, (last + 1) * columns),
    rowsBefore: first,
    rowsAfter: Math.max(0, rows - last - 1),
    pitch,
  };
}
