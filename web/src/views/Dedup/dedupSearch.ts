// Which images of a scan are joined into one duplicate group, found without comparing hash texts
// pair by pair: every hash is held as two 32-bit halves and a distance is a popcount. The pairs
// tried come from multi-index hashing where that is cheaper than trying every pair: a threshold
// that allows at most d differing bits splits the 64 bits into d + 1 segments, and two hashes
// within d bits agree on at least one segment whole, so only images that share a segment's value
// are compared. The outcome is the same sets as comparing every pair.

/** Sizes further apart than this never join, whatever their hashes say. */
export const MAX_SIZE_RATIO = 3;

/** Larger over smaller byte size; 0 when the smaller is empty. */
export function sizeRatioOf(a: number, b: number): number {
  const small = Math.min(a, b);
  return small === 0 ? 0 : Math.max(a, b) / small;
}

/** Whether two byte sizes are close enough to join (an empty file joins any size). */
export function sizesJoin(a: number, b: number): boolean {
  return sizeRatioOf(a, b) <= MAX_SIZE_RATIO;
}

/** The hashes and sizes of a scan as the search reads them. */
export interface PackedHashes {
  n: number;
  /** Digits 1 to 8 and 9 to 16 of each hash as numbers; a character that is no hex digit reads as 0. */
  hi: Uint32Array;
  lo: Uint32Array;
  sizes: Float64Array;
  /**
   * False when the hash texts are not all of one length of at most 16 characters: two texts are
   * compared over the length of the shorter one, which halves held at a fixed place cannot follow.
   */
  packed: boolean;
  hashes: readonly string[];
}

const HEX = (() => {
  const t = new Uint8Array(128);
  for (let c = 0; c < 10; c++) t[48 + c] = c;
  for (let c = 0; c < 6; c++) {
    t[65 + c] = 10 + c;
    t[97 + c] = 10 + c;
  }
  return t;
})();

function digit(text: string, k: number): number {
  const code = text.charCodeAt(k);
  return code < 128 ? HEX[code]! : 0;
}

export function packHashes(hashes: readonly string[], sizes: ArrayLike<number>): PackedHashes {
  const n = hashes.length;
  const hi = new Uint32Array(n);
  const lo = new Uint32Array(n);
  const len = n > 0 ? hashes[0]!.length : 0;
  const packed = len <= 16 && hashes.every((h) => h.length === len);
  if (packed) {
    for (let i = 0; i < n; i++) {
      const h = hashes[i]!;
      let a = 0;
      let b = 0;
      for (let k = 0; k < 8; k++) a = (a << 4) | (k < len ? digit(h, k) : 0);
      for (let k = 8; k < 16; k++) b = (b << 4) | (k < len ? digit(h, k) : 0);
      hi[i] = a >>> 0;
      lo[i] = b >>> 0;
    }
  }
  return { n, hi, lo, sizes: Float64Array.from(sizes), packed, hashes };
}

/** The most differing bits a pair may have and still reach the threshold (in percent); -1 when none may. */
export function maxDistanceFor(threshold: number): number {
  let best = -1;
  for (let d = 0; d <= 64; d++) if (((64 - d) / 64) * 100 >= threshold) best = d;
  return best;
}

function pop32(x: number): number {
  x -= (x >>> 1) & 0x55555555;
  x = (x & 0x33333333) + ((x >>> 2) & 0x33333333);
  x = (x + (x >>> 4)) & 0x0f0f0f0f;
  return Math.imul(x, 0x01010101) >>> 24;
}

/** Sets of indexes with path halving; a union hangs the later root under the earlier one. */
class Sets {
  readonly parent: Int32Array;
  constructor(n: number, seed?: Int32Array) {
    this.parent = seed ? Int32Array.from(seed) : Int32Array.from({ length: n }, (_, i) => i);
  }
  find(i: number): number {
    const p = this.parent;
    while (p[i] !== i) {
      p[i] = p[p[i]!]!;
      i = p[i]!;
    }
    return i;
  }
  union(a: number, b: number): void {
    const ra = this.find(a);
    const rb = this.find(b);
    if (ra < rb) this.parent[rb] = ra;
    else if (rb < ra) this.parent[ra] = rb;
  }
  /** Each index's set named by the set's smallest index. */
  labels(): Int32Array {
    const n = this.parent.length;
    const out = new Int32Array(n);
    for (let i = 0; i < n; i++) out[i] = this.find(i);
    return out;
  }
}

/** Bits [from, to) of a hash (bit 0 the lowest of `lo`) as a number; wider spans may round, which only adds candidates. */
function segmentKey(hi: number, lo: number, from: number, to: number): number {
  const mask = (w: number) => (w >= 32 ? 0xffffffff : (1 << w) - 1) >>> 0;
  if (to <= 32) return ((lo >>> from) & mask(to - from)) >>> 0;
  if (from >= 32) return ((hi >>> (from - 32)) & mask(to - from)) >>> 0;
  return (lo >>> from) + ((hi & mask(to - 32)) >>> 0) * 2 ** (32 - from);
}

interface Buckets {
  /** Per segment: the indexes ordered by the segment's value, and where each run of equal values starts. */
  orders: Int32Array[];
  starts: Int32Array[];
  pairs: number;
}

function bucketsFor(p: PackedHashes, segments: number): Buckets {
  const { n, hi, lo } = p;
  const orders: Int32Array[] = [];
  const starts: Int32Array[] = [];
  let pairs = 0;
  const keys = new Float64Array(n);
  for (let s = 0; s < segments; s++) {
    const from = Math.floor((64 * s) / segments);
    const to = Math.floor((64 * (s + 1)) / segments);
    for (let i = 0; i < n; i++) keys[i] = segmentKey(hi[i]!, lo[i]!, from, to);
    const order = Int32Array.from({ length: n }, (_, i) => i).sort((a, b) => keys[a]! - keys[b]!);
    const runs: number[] = [];
    for (let k = 0; k < n; k++) {
      if (k === 0 || keys[order[k]!] !== keys[order[k - 1]!]) {
        if (runs.length > 0) {
          const size = k - runs[runs.length - 1]!;
          pairs += (size * (size - 1)) / 2;
        }
        runs.push(k);
      }
    }
    if (runs.length > 0) {
      const size = n - runs[runs.length - 1]!;
      pairs += (size * (size - 1)) / 2;
    }
    runs.push(n);
    orders.push(order);
    starts.push(Int32Array.from(runs));
  }
  return { orders, starts, pairs };
}

/** How the last search went, for tests and the benchmark. */
export type SearchWay = 'none' | 'segments' | 'all-pairs' | 'texts';

/**
 * The sets of images joined at most `maxDistance` bits apart with sizes that join, each image's
 * set named by its smallest index. `seed` is the outcome for a smaller distance (its sets are
 * kept whole and their pairs not tried again).
 */
export function joinedSets(p: PackedHashes, maxDistance: number, seed?: Int32Array): { labels: Int32Array; way: SearchWay } {
  const { n, hi, lo, sizes } = p;
  const sets = new Sets(n, seed);
  const known = seed ?? new Int32Array(0);
  const seeded = seed !== undefined;
  if (maxDistance < 0 || n < 2) return { labels: sets.labels(), way: 'none' };
  if (!p.packed) {
    for (let i = 0; i < n; i++) {
      for (let j = i + 1; j < n; j++) {
        if (seeded && known[i] === known[j]) continue;
        if (textDistance(p.hashes[i]!, p.hashes[j]!) <= maxDistance && sizesJoin(sizes[i]!, sizes[j]!)) sets.union(i, j);
      }
    }
    return { labels: sets.labels(), way: 'texts' };
  }
  const allPairs = (n * (n - 1)) / 2;
  const segments = maxDistance + 1;
  // Sorting each segment costs about n log n steps; past that the candidates must be fewer than all pairs.
  const buckets = segments <= 64 && n >= 64 ? bucketsFor(p, segments) : null;
  if (buckets && buckets.pairs + segments * n * Math.log2(n) < allPairs) {
    for (let s = 0; s < segments; s++) {
      const order = buckets.orders[s]!;
      const starts = buckets.starts[s]!;
      for (let r = 0; r + 1 < starts.length; r++) {
        const end = starts[r + 1]!;
        for (let x = starts[r]!; x < end; x++) {
          const i = order[x]!;
          const hiI = hi[i]!;
          const loI = lo[i]!;
          for (let y = x + 1; y < end; y++) {
            const j = order[y]!;
            if (seeded && known[i] === known[j]) continue;
            if (pop32(hiI ^ hi[j]!) + pop32(loI ^ lo[j]!) <= maxDistance && sizesJoin(sizes[i]!, sizes[j]!)) sets.union(i, j);
          }
        }
      }
    }
    return { labels: sets.labels(), way: 'segments' };
  }
  for (let i = 0; i < n; i++) {
    const hiI = hi[i]!;
    const loI = lo[i]!;
    const sizeI = sizes[i]!;
    const knownI = seeded ? known[i]! : -1;
    for (let j = i + 1; j < n; j++) {
      if (pop32(hiI ^ hi[j]!) + pop32(loI ^ lo[j]!) > maxDistance) continue;
      if (knownI >= 0 && known[j] === knownI) continue;
      if (sizesJoin(sizeI, sizes[j]!)) sets.union(i, j);
    }
  }
  return { labels: sets.labels(), way: 'all-pairs' };
}

/** Differing bits over the common length of two hex texts; a non-hex character reads as 0. */
export function textDistance(a: string, b: string): number {
  const n = Math.min(a.length, b.length);
  let d = 0;
  for (let i = 0; i < n; i++) d += pop32(digit(a, i) ^ digit(b, i));
  return d;
}
