import { describe, expect, it } from 'vitest';
import { createDedupGroupHandler, imagesMessage, unpackGroups, type GroupReply } from './dedupGroupCore';
import { startDedupGrouper } from './dedupGrouper';
import {
  groupCounts, groupDuplicates, hashSimilarity, hexHamming, imagesToDelete, progressPercent, sameShotTime, shotTimeLabel,
  shotTimeOfName, sizeRatioOf, toggleMark, withoutDeleted, type DedupGroup, type DedupImage, type DedupMark,
} from './dedupGroups';
import { joinedSets, maxDistanceFor, packHashes, type SearchWay } from './dedupSearch';

const img = (name: string, dhashHex: string, fields: Partial<DedupImage> = {}): DedupImage => ({
  name, path: `/raw/${name}`, size: 1000, modifiedMs: 0, width: 10, height: 10, dhashHex, ...fields,
});

/** A hash that differs from "0000000000000000" in `bits` bits. */
const hashWith = (bits: number) => BigInt.asUintN(64, (1n << BigInt(bits)) - 1n).toString(16).padStart(16, '0');

describe('hash arithmetic', () => {
  it.each([
    ['ffffffffffffffff', '0000000000000000', 64],
    ['0f', 'f0', 8],
    ['abc', 'abcdef', 0],
    ['zz', '00', 0],
    ['1', '3', 1],
  ])('hexHamming(%s, %s) = %i', (a, b, d) => {
    expect(hexHamming(a, b)).toBe(d);
  });

  it.each([
    ['ffffffffffffffff', '0000000000000000', 0],
    [hashWith(1), '0000000000000000', 98.4375],
    ['0123456789abcdef', '0123456789ABCDEF', 100],
  ])('hashSimilarity(%s, %s) = %f', (a, b, s) => {
    expect(hashSimilarity(a, b)).toBe(s);
  });

  it.each([
    [100, 400, 4],
    [300, 100, 3],
    [0, 0, 0],
    [0, 50, 0],
  ])('sizeRatioOf(%i, %i) = %f', (a, b, r) => {
    expect(sizeRatioOf(a, b)).toBe(r);
  });
});

describe('capture times in names', () => {
  it.each([
    ['clip@12.5.png', 12.5, '@12.50s'],
    ['clip@12.png', 12, '@12.00s'],
    ['clip@1.2.3.png', null, ''],
    ['clip.png', null, ''],
    ['a@b@3.25.jpg', 3.25, '@3.25s'],
  ])('%s carries %s', (name, time, label) => {
    expect(shotTimeOfName(name)).toBe(time);
    expect(shotTimeLabel(name)).toBe(label);
  });

  it.each([
    ['a@1.000.png', 'b@1.004.png', true],
    ['a@1.000.png', 'b@1.006.png', false],
    ['a.png', 'b.png', false],
  ])('sameShotTime(%s, %s) = %s', (a, b, same) => {
    expect(sameShotTime(a, b)).toBe(same);
  });
});

describe('groupDuplicates', () => {
  const zero = '0000000000000000';
  // A~B and B~C at 95.3 %, A~C at 90.6 %.
  const A = zero;
  const B = hashWith(3);
  const C = hashWith(6);

  it('joins transitively: A~B and B~C make one group of three even though A and C are further apart', () => {
    expect(hashSimilarity(A, C)).toBeLessThan(92);
    const groups = groupDuplicates([img('a', A), img('b', B), img('c', C)], 92);
    expect(groups).toHaveLength(1);
    expect(groups[0]!.members.map((m) => m.sig.name).sort()).toEqual(['a', 'b', 'c']);
  });

  it.each([
    ['100 KB and 400 KB are kept apart (ratio 4)', 100_000, 400_000, 0],
    ['100 KB and 300 KB are joined (ratio 3)', 100_000, 300_000, 1],
    ['two empty files are joined (ratio 0)', 0, 0, 1],
  ])('%s', (_what, s1, s2, count) => {
    expect(groupDuplicates([img('x', A, { size: s1 }), img('y', A, { size: s2 })], 92)).toHaveLength(count);
  });

  it('takes the newest image as the reference, lists members oldest first, and marks exact copies and equal times', () => {
    const [g] = groupDuplicates(
      [img('v@1.00.png', B, { modifiedMs: 30 }), img('w@2.00.png', A, { modifiedMs: 50 }), img('x@1.00.png', A, { modifiedMs: 10 })],
      90,
    );
    expect(g!.ref.name).toBe('w@2.00.png');
    expect(g!.members.map((m) => [m.sig.name, m.simToRef, m.exact, m.timeSame])).toEqual([
      ['x@1.00.png', 100, true, false],
      ['v@1.00.png', hashSimilarity(A, B), false, false],
      ['w@2.00.png', 100, true, true],
    ]);
  });

  it('breaks ties of age by index, and puts larger groups first', () => {
    const far = 'ffffffffffffffff';
    const groups = groupDuplicates([img('p', far), img('q', far), img('r', A), img('s', A), img('t', A)], 92);
    expect(groups.map((g) => g.members.map((m) => m.sig.name))).toEqual([['r', 's', 't'], ['p', 'q']]);
    expect(groups.map((g) => g.ref.name)).toEqual(['r', 'p']);
  });

  it('joins every pair within the size ratio at threshold 0, and drops single images', () => {
    const list = [img('a', A), img('b', 'ffffffffffffffff'), img('c', B, { size: 5000 })];
    expect(groupDuplicates(list, 0).map((g) => g.members.length)).toEqual([2]);
    expect(groupDuplicates([img('a', A)], 0)).toEqual([]);
    expect(groupCounts(groupDuplicates(list, 0))).toEqual({ involved: 2, exact: 1 });
  });
});

describe('marks and group actions', () => {
  const group = groupDuplicates(
    ['a', 'b', 'c', 'd'].map((n, i) => img(n, '0000000000000000', { modifiedMs: i })),
    92,
  )[0]!;

  it('toggles one mark per name: the same mark goes, the other replaces it', () => {
    let marks: Map<string, DedupMark> = new Map();
    marks = toggleMark(marks, 'a', 'keep');
    expect(marks.get('a')).toBe('keep');
    marks = toggleMark(marks, 'a', 'discard');
    expect(marks.get('a')).toBe('discard');
    marks = toggleMark(marks, 'a', 'discard');
    expect(marks.has('a')).toBe(false);
  });

  it.each([
    ['delete-others with one check deletes the other three, a cross saves none', [['b', 'keep'], ['c', 'discard']], 'delete-others', ['a', 'c', 'd']],
    ['keep-others deletes only the crossed ones', [['b', 'keep'], ['c', 'discard']], 'keep-others', ['c']],
    ['keep-others without crosses deletes nothing', [['b', 'keep']], 'keep-others', []],
  ] as const)('%s', (_what, marks, action, names) => {
    expect(imagesToDelete(group, new Map(marks as unknown as [string, DedupMark][]), action).map((i) => i.name)).toEqual(names);
  });

  it('recomputes the reference from the newest remaining member after a deletion; an emptied group keeps its place', () => {
    const left = withoutDeleted(group, new Set(['/raw/d', '/raw/b']));
    expect(left.ref.name).toBe('c');
    expect(left.members.map((m) => m.sig.name)).toEqual(['a', 'c']);
    expect(withoutDeleted(group, new Set(['/raw/a', '/raw/b', '/raw/c'])).members.map((m) => m.sig.name)).toEqual(['d']);
    expect(withoutDeleted(group, new Set(group.members.map((m) => m.sig.path))).members).toEqual([]);
    expect(withoutDeleted(group, new Set(['/raw/zzz']))).toBe(group);
  });

  it.each([
    [0, 0, 0],
    [1, 3, 33],
    [1, 8, 13],
    [2, 3, 67],
    [3, 3, 100],
  ])('progress %i of %i is %i %%', (done, total, pct) => {
    expect(progressPercent(done, total)).toBe(pct);
  });
});

// The grouping as it was first written, comparing every pair's hash texts: the fast grouping must
// give exactly its groups (order, members, reference) for every threshold. The similarities of a
// list's pairs are worked out once per list, as every threshold compares the same pairs.
const pairSimilarities = new WeakMap<readonly DedupImage[], Float64Array>();
function referenceGroups(list: readonly DedupImage[], threshold: number): DedupGroup[] {
  const hexValue = (ch: string) => {
    const v = parseInt(ch, 16);
    return Number.isNaN(v) ? 0 : v;
  };
  const bitCount = (n: number) => {
    let c = 0;
    for (let v = n; v > 0; v >>= 1) c += v & 1;
    return c;
  };
  const hamming = (a: string, b: string) => {
    let d = 0;
    for (let i = 0; i < Math.min(a.length, b.length); i++) d += bitCount(hexValue(a[i]!) ^ hexValue(b[i]!));
    return d;
  };
  const similarity = (a: string, b: string) => ((64 - hamming(a, b)) / 64) * 100;
  const ratio = (a: number, b: number) => (Math.min(a, b) === 0 ? 0 : Math.max(a, b) / Math.min(a, b));
  const n = list.length;
  let pairs = pairSimilarities.get(list);
  if (!pairs) {
    pairs = new Float64Array(n * n);
    for (let i = 0; i < n; i++) for (let j = i + 1; j < n; j++) pairs[i * n + j] = similarity(list[i]!.dhashHex, list[j]!.dhashHex);
    pairSimilarities.set(list, pairs);
  }
  const parent = Array.from({ length: n }, (_, i) => i);
  const find = (i: number): number => {
    let root = i;
    while (parent[root] !== root) root = parent[root]!;
    for (let k = i; parent[k] !== root; ) {
      const next = parent[k]!;
      parent[k] = root;
      k = next;
    }
    return root;
  };
  for (let i = 0; i < n; i++) {
    for (let j = i + 1; j < n; j++) {
      const a = list[i]!;
      const b = list[j]!;
      if (pairs[i * n + j]! >= threshold && ratio(a.size, b.size) <= 3) {
        const ri = find(i);
        const rj = find(j);
        if (ri !== rj) parent[rj] = ri;
      }
    }
  }
  const sets = new Map<number, number[]>();
  for (let i = 0; i < n; i++) {
    const root = find(i);
    const set = sets.get(root);
    if (set) set.push(i);
    else sets.set(root, [i]);
  }
  const around = (members: DedupImage[]): DedupGroup => {
    let ref = members[0]!;
    for (const m of members) if (m.modifiedMs > ref.modifiedMs) ref = m;
    const out = members.map((sig) => ({ sig, simToRef: similarity(sig.dhashHex, ref.dhashHex), exact: sig.dhashHex === ref.dhashHex, timeSame: sameShotTime(sig.name, ref.name) }));
    out.sort((a, b) => a.sig.modifiedMs - b.sig.modifiedMs);
    return { ref, members: out };
  };
  const groups = [...sets.values()].filter((s) => s.length > 1).map((s) => around(s.map((i) => list[i]!)));
  return groups.sort((a, b) => b.members.length - a.members.length);
}

/** A small seeded generator, so a failing case can be run again. */
function random(seed: number) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const hex16 = (hi: number, lo: number) => (hi >>> 0).toString(16).padStart(8, '0') + (lo >>> 0).toString(16).padStart(8, '0');

/** A hash `bits` random bits away from another. */
function flipped(rnd: () => number, hash: string, bits: number): string {
  let hi = parseInt(hash.slice(0, 8), 16);
  let lo = parseInt(hash.slice(8), 16);
  for (let k = 0; k < bits; k++) {
    const bit = Math.floor(rnd() * 64);
    if (bit < 32) lo ^= 1 << bit;
    else hi ^= 1 << (bit - 32);
  }
  return hex16(hi, lo);
}

/** Random hashes; with `clusters`, most of them a few bits from one of that many originals. Sizes, times and names clash now and then. */
function scanOf(seed: number, n: number, clusters = 0): DedupImage[] {
  const rnd = random(seed);
  const word = () => Math.floor(rnd() * 4294967296);
  const originals = Array.from({ length: clusters }, () => hex16(word(), word()));
  return Array.from({ length: n }, (_, i) => {
    const hash = clusters > 0 && rnd() < 0.85 ? flipped(rnd, originals[Math.floor(rnd() * clusters)]!, Math.floor(rnd() * 14)) : hex16(word(), word());
    const r = rnd();
    const size = r < 0.03 ? 0 : r < 0.1 ? 400_000 + Math.floor(rnd() * 100_000) : 100_000 + Math.floor(rnd() * 60_000);
    const time = (Math.floor(rnd() * 40) / 4).toFixed(2);
    return img(`s${i}@${time}.png`, hash, { size, modifiedMs: Math.floor(rnd() * 50) });
  });
}

describe('the fast grouping gives the groups of comparing every pair', () => {
  const ways = new Set<SearchWay>();
  // Every step of the slider where at most 30 bits may differ, and a few below.
  const thresholds = [0, 10, 25, 40, 50, ...Array.from({ length: 48 }, (_, k) => 53 + k)];

  it.each([
    ['random hashes', () => scanOf(1, 160)],
    ['hashes in clusters', () => scanOf(2, 160, 12)],
    ['a few tight clusters', () => scanOf(3, 120, 3)],
    ['upper-case digits and characters that are no digits', () =>
      scanOf(4, 90, 6).map((s, i) => ({ ...s, dhashHex: i % 3 === 0 ? s.dhashHex.toUpperCase() : i % 5 === 0 ? `zz${s.dhashHex.slice(2)}` : s.dhashHex }))],
    ['hash texts of unequal lengths', () => scanOf(5, 70, 4).map((s, i) => ({ ...s, dhashHex: i % 4 === 0 ? s.dhashHex.slice(0, 11) : i % 7 === 0 ? `${s.dhashHex}ab` : s.dhashHex }))],
    ['short texts of one length', () => scanOf(6, 80, 5).map((s) => ({ ...s, dhashHex: s.dhashHex.slice(0, 5) }))],
  ])('%s, at the thresholds of the slider', (_what, make) => {
    const list = make();
    const packed = packHashes(list.map((s) => s.dhashHex), list.map((s) => s.size));
    let mostGroups = 0;
    for (const t of thresholds) {
      const groups = groupDuplicates(list, t);
      expect(groups, `threshold ${t}`).toEqual(referenceGroups(list, t));
      mostGroups = Math.max(mostGroups, groups.length);
      ways.add(joinedSets(packed, maxDistanceFor(t)).way);
    }
    expect(mostGroups).toBeGreaterThan(1);
  });

  it('took every way of searching on the way', () => {
    expect([...ways].sort()).toEqual(['all-pairs', 'segments', 'texts']);
  });

  it.each([
    [100, 0],
    [99, 0],
    [98.4375, 1],
    [92, 5],
    [68.75, 20],
    [0, 64],
    [-5, 64],
    [100.5, -1],
    [Number.NaN, -1],
  ])('threshold %f allows at most %i differing bits', (threshold, bits) => {
    expect(maxDistanceFor(threshold)).toBe(bits);
  });

  it('answers thresholds in any order from what it keeps, as the worker does', () => {
    const list = scanOf(7, 400, 30);
    const replies: GroupReply[] = [];
    const handle = createDedupGroupHandler((m) => replies.push(m));
    handle(imagesMessage(1, list));
    const steps = [92, 80, 95, 60, 92, 0, 100, 85];
    steps.forEach((threshold, id) => handle({ type: 'group', id, version: 1, threshold }));
    expect(replies.map((r) => r.id)).toEqual(steps.map((_, id) => id));
    replies.forEach((r, k) => {
      if ('error' in r) throw new Error(r.error);
      expect(unpackGroups(r.groups, list), `threshold ${steps[k]}`).toEqual(groupDuplicates(list, steps[k]!));
    });
    handle({ type: 'group', id: 99, version: 2, threshold: 92 });
    expect(replies.at(-1)).toEqual({ id: 99, error: 'no images of version 2' });
  });
});

describe('the grouper', () => {
  const list = scanOf(8, 200, 10);

  it('works on the newest threshold only: one asked for while another runs replaces any that waits', async () => {
    const grouper = startDedupGrouper();
    grouper.setImages(list);
    const answers = await Promise.all([grouper.group(90), grouper.group(80), grouper.group(70)]);
    expect(answers[0]).toEqual(groupDuplicates(list, 90));
    expect(answers[1]).toBeNull();
    expect(answers[2]).toEqual(groupDuplicates(list, 70));
    grouper.stop();
  });

  it('groups a changed list, and groups on the page once the worker fails', async () => {
    let worker: { onerror: ((e: ErrorEvent) => void) | null; onmessage: ((e: MessageEvent) => void) | null } | null = null;
    const grouper = startDedupGrouper(() => {
      const w = {
        onmessage: null,
        onerror: null as ((e: ErrorEvent) => void) | null,
        postMessage: () => queueMicrotask(() => w.onerror?.(new ErrorEvent('error', { message: 'no worker' }))),
        terminate: () => {},
      };
      worker = w;
      return w;
    });
    grouper.setImages(list);
    expect(await grouper.group(92)).toEqual(groupDuplicates(list, 92));
    expect(worker).not.toBeNull();
    const fewer = list.slice(0, 120);
    grouper.setImages(fewer);
    expect(await grouper.group(85)).toEqual(groupDuplicates(fewer, 85));
  });
});
