// The duplicate grouping's message handling, shared by the module worker and its in-page
// stand-in. {type: 'images', version, names, hashes, sizes, modified} keeps a scan's images (the
// newest version only); {type: 'group', id, version, threshold} answers {id, groups} with the
// groups as indexes into that list, or {id, error}. Each distance's sets are kept, so a threshold
// seen before is answered at once and a larger distance starts from the sets of a smaller one.
import { groupsFromSets, type DedupGroup, type DedupImage } from './dedupGroups';
import { joinedSets, maxDistanceFor, packHashes, type PackedHashes } from './dedupSearch';

export interface ImagesMessage {
  type: 'images';
  version: number;
  names: string[];
  hashes: string[];
  sizes: Float64Array;
  modified: Float64Array;
}

export interface GroupMessage {
  type: 'group';
  id: number;
  version: number;
  threshold: number;
}

/** Groups as indexes into the list they were made from, in the groups' and members' order. */
export interface PackedGroups {
  refs: Int32Array;
  /** Group g's members are members[offsets[g]] up to members[offsets[g + 1]]. */
  offsets: Int32Array;
  members: Int32Array;
  sims: Float64Array;
  /** 1: the member's hash equals the reference's; 2: both names carry the same capture time. */
  flags: Uint8Array;
}

export type GroupReply = { id: number; groups: PackedGroups } | { id: number; error: string };

export function imagesMessage(version: number, list: readonly DedupImage[]): ImagesMessage {
  return {
    type: 'images',
    version,
    names: list.map((img) => img.name),
    hashes: list.map((img) => img.dhashHex),
    sizes: Float64Array.from(list, (img) => img.size),
    modified: Float64Array.from(list, (img) => img.modifiedMs),
  };
}

export function packGroups(groups: readonly DedupGroup[], indexOf: ReadonlyMap<DedupImage, number>): PackedGroups {
  const count = groups.reduce((n, g) => n + g.members.length, 0);
  const out: PackedGroups = {
    refs: new Int32Array(groups.length),
    offsets: new Int32Array(groups.length + 1),
    members: new Int32Array(count),
    sims: new Float64Array(count),
    flags: new Uint8Array(count),
  };
  let k = 0;
  groups.forEach((g, n) => {
    out.refs[n] = indexOf.get(g.ref)!;
    out.offsets[n] = k;
    for (const m of g.members) {
      out.members[k] = indexOf.get(m.sig)!;
      out.sims[k] = m.simToRef;
      out.flags[k] = (m.exact ? 1 : 0) | (m.timeSame ? 2 : 0);
      k++;
    }
  });
  out.offsets[groups.length] = k;
  return out;
}

/** The groups of packed indexes over the list they were made from. */
export function unpackGroups(p: PackedGroups, list: readonly DedupImage[]): DedupGroup[] {
  const groups: DedupGroup[] = [];
  for (let g = 0; g < p.refs.length; g++) {
    const members = [];
    for (let k = p.offsets[g]!; k < p.offsets[g + 1]!; k++) {
      const f = p.flags[k]!;
      members.push({ sig: list[p.members[k]!]!, simToRef: p.sims[k]!, exact: (f & 1) !== 0, timeSame: (f & 2) !== 0 });
    }
    groups.push({ ref: list[p.refs[g]!]!, members });
  }
  return groups;
}

interface Known {
  version: number;
  images: DedupImage[];
  indexOf: Map<DedupImage, number>;
  packed: PackedHashes;
  /** Per distance: the sets and the groups made of them. */
  byDistance: Map<number, { labels: Int32Array; groups: PackedGroups }>;
}

export function createDedupGroupHandler(post: (msg: GroupReply) => void): (msg: unknown) => void {
  let known: Known | null = null;

  const groupsAt = (k: Known, distance: number): PackedGroups => {
    const cached = k.byDistance.get(distance);
    if (cached) return cached.groups;
    // The sets of the largest smaller distance are all joined at this one too.
    let seed: Int32Array | undefined;
    let seedDistance = -1;
    for (const [d, v] of k.byDistance) {
      if (d < distance && d > seedDistance) {
        seed = v.labels;
        seedDistance = d;
      }
    }
    const { labels } = joinedSets(k.packed, distance, seed);
    const groups = packGroups(groupsFromSets(k.images, labels), k.indexOf);
    k.byDistance.set(distance, { labels, groups });
    return groups;
  };

  return (msg) => {
    const m = msg as ImagesMessage | GroupMessage;
    if (m.type === 'images') {
      const images: DedupImage[] = m.names.map((name, i) => ({
        name, path: '', size: m.sizes[i]!, modifiedMs: m.modified[i]!, width: 0, height: 0, dhashHex: m.hashes[i]!,
      }));
      known = {
        version: m.version,
        images,
        indexOf: new Map(images.map((img, i) => [img, i])),
        packed: packHashes(m.hashes, m.sizes),
        byDistance: new Map(),
      };
      return;
    }
    try {
      if (!known || known.version !== m.version) throw new Error(`no images of version ${m.version}`);
      post({ id: m.id, groups: groupsAt(known, maxDistanceFor(m.threshold)) });
    } catch (e) {
      post({ id: m.id, error: e instanceof Error ? e.message : String(e) });
    }
  };
}
