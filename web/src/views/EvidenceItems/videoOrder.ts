// Orders of the video list: a block of selected videos moved by one place, a row dropped on
// another, and the sorts by creation time and by name.
import { lastPathSegment } from '../../index/paths';
import type { VideoView } from '../../index/types';

export type SortBy = 'manual' | 'created' | 'name';

const sameOrder = (a: VideoView[], b: VideoView[]) => a.every((v, i) => v === b[i]);

/**
 * The list with the selected videos moved one place up or down as one block (in their current
 * order); null when that changes nothing.
 */
export function moveSelected(videos: VideoView[], selected: ReadonlySet<string>, direction: 'up' | 'down'): VideoView[] | null {
  const indexes = videos.map((v, i) => (selected.has(v.path) ? i : -1)).filter((i) => i >= 0);
  if (indexes.length === 0) return null;
  const block = indexes.map((i) => videos[i]!);
  const rest = videos.filter((v) => !selected.has(v.path));
  const at =
    direction === 'up'
      ? Math.max(0, indexes[0]! - 1)
      : Math.min(rest.length, indexes[indexes.length - 1]! - block.length + 2);
  const next = [...rest.slice(0, at), ...block, ...rest.slice(at)];
  return sameOrder(next, videos) ? null : next;
}

/** The list with row `from` taken out and put in at index `to`; null for a drop on itself. */
export function dropRow(videos: VideoView[], from: number, to: number): VideoView[] | null {
  if (from === to || from < 0 || from >= videos.length || to < 0 || to >= videos.length) return null;
  const next = [...videos];
  const [moved] = next.splice(from, 1);
  next.splice(to, 0, moved!);
  return next;
}

const collator = new Intl.Collator('zh-CN');

/** The list sorted once (stably) by creation time or by file name in the given direction. */
export function sortVideos(videos: VideoView[], by: SortBy, dir: 1 | -1): VideoView[] {
  if (by === 'manual') return [...videos];
  const key =
    by === 'created'
      ? (a: VideoView, b: VideoView) => ((a.createdMs ?? 0) - (b.createdMs ?? 0)) * dir
      : (a: VideoView, b: VideoView) => collator.compare(lastPathSegment(a.path), lastPathSegment(b.path)) * dir;
  return videos
    .map((v, i) => ({ v, i }))
    .sort((a, b) => key(a.v, b.v) || a.i - b.i)
    .map((x) => x.v);
}
