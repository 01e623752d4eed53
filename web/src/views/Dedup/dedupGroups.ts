// The page's half of duplicate finding: similarity of two hashes, capture times read from file
// names, and the grouping of a scanned folder into sets of near-duplicates around a reference.
import type { DedupImage } from '../../index/types';
import { joinedSets, maxDistanceFor, packHashes, textDistance } from './dedupSearch';

export { sizeRatioOf } from './dedupSearch';

/** One image of a folder scan, as the backend answers it. */
export type { DedupImage };

export interface DedupMember {
  sig: DedupImage;
  simToRef: number;
  exact: boolean;
  timeSame: boolean;
}

export interface DedupGroup {
  ref: DedupImage;
  members: DedupMember[];
}

export type DedupMark = 'keep' | 'discard';

/** Differing bits over the common length of two hex texts; a non-hex character reads as 0. */
export const hexHamming = textDistance;

export function hashSimilarity(a: string, b: string): number {
  return ((64 - hexHamming(a, b)) / 64) * 100;
}

/** The capture time a screenshot's name carries after its "@", or null. */
export function shotTimeOfName(name: string): number | null {
  const m = /@(\d+(?:\.\d+)?)\.\w+$/.exec(name);
  return m ? parseFloat(m[1]!) : null;
}

export function sameShotTime(a: string, b: string): boolean {
  const ta = shotTimeOfName(a);
  const tb = shotTimeOfName(b);
  return ta !== null && tb !== null && Math.abs(ta - tb) < 0.005;
}

export function shotTimeLabel(name: string): string {
  const time = shotTimeOfName(name);
  return time === null ? '' : `@${time.toFixed(2)}s`;
}

function memberOf(sig: DedupImage, ref: DedupImage): DedupMember {
  return {
    sig,
    simToRef: hashSimilarity(sig.dhashHex, ref.dhashHex),
    exact: sig.dhashHex === ref.dhashHex,
    timeSame: sameShotTime(sig.name, ref.name),
  };
}

/** The newest image of a list (greatest modification time; the first of equals). */
function newestOf(list: readonly DedupImage[]): DedupImage {
  let best = list[0]!;
  for (const img of list) if (img.modifiedMs > best.modifiedMs) best = img;
  return best;
}

/** A group around its newest image, members oldest first (a stable sort keeps equal times in order). */
function groupAround(list: readonly DedupImage[]): DedupGroup {
  const ref = newestOf(list);
  const members = list.map((sig) => memberOf(sig, ref));
  members.sort((a, b) => a.sig.modifiedMs - b.sig.modifiedMs);
  return { ref, members };
}

/**
 * The groups of joined sets (`labels`: each image's set named by its smallest index, as
 * `joinedSets` gives them): sets in the order of their first image, single images dropped, each
 * set around its newest image, largest groups first.
 */
export function groupsFromSets(list: readonly DedupImage[], labels: Int32Array): DedupGroup[] {
  const sets = new Map<number, DedupImage[]>();
  for (let i = 0; i < list.length; i++) {
    const set = sets.get(labels[i]!);
    if (set) set.push(list[i]!);
    else sets.set(labels[i]!, [list[i]!]);
  }
  const groups = [...sets.values()].filter((s) => s.length > 1).map(groupAround);
  return groups.sort((a, b) => b.members.length - a.members.length);
}

/**
 * Near-duplicate groups: images are joined (transitively) when their hashes reach the threshold
 * and their sizes differ at most threefold; single images are dropped; largest groups first.
 */
export function groupDuplicates(list: readonly DedupImage[], threshold: number): DedupGroup[] {
  const packed = packHashes(list.map((img) => img.dhashHex), list.map((img) => img.size));
  return groupsFromSets(list, joinedSets(packed, maxDistanceFor(threshold)).labels);
}

/** The images a group action deletes, in member order: the crossed ones, or all but the checked ones. */
export function imagesToDelete(group: DedupGroup, marks: ReadonlyMap<string, DedupMark>, action: 'keep-others' | 'delete-others'): DedupImage[] {
  return group.members
    .filter((m) => (action === 'keep-others' ? marks.get(m.sig.name) === 'discard' : marks.get(m.sig.name) !== 'keep'))
    .map((m) => m.sig);
}

/** A group without the deleted images: the newest remaining one becomes the reference again. */
export function withoutDeleted(group: DedupGroup, deletedPaths: ReadonlySet<string>): DedupGroup {
  const left = group.members.filter((m) => !deletedPaths.has(m.sig.path)).map((m) => m.sig);
  if (left.length === group.members.length) return group;
  if (left.length === 0) return { ref: group.ref, members: [] };
  return groupAround(left);
}

/** A mark toggled: the same mark goes, any other becomes it; one name carries at most one mark. */
export function toggleMark(marks: ReadonlyMap<string, DedupMark>, name: string, mark: DedupMark): Map<string, DedupMark> {
  const next = new Map(marks);
  if (next.get(name) === mark) next.delete(name);
  else next.set(name, mark);
  return next;
}

/** Members over all groups, and those that are exact copies or taken at the same time. */
export function groupCounts(groups: readonly DedupGroup[]): { involved: number; exact: number } {
  let involved = 0;
  let exact = 0;
  for (const g of groups) {
    involved += g.members.length;
    exact += g.members.filter((m) => m.exact || m.timeSame).length;
  }
  return { involved, exact };
}

/** A progress bar's width: done over total in whole percent, halves up; 0 while the total is unknown. */
export function progressPercent(done: number, total: number): number {
  return total > 0 ? Math.floor((done / total) * 100 + 0.5) : 0;
}
