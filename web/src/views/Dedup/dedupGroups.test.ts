import { describe, expect, it } from 'vitest';
import {
  groupCounts, groupDuplicates, hashSimilarity, hexHamming, imagesToDelete, progressPercent, sameShotTime, shotTimeLabel,
  shotTimeOfName, sizeRatioOf, toggleMark, withoutDeleted, type DedupImage, type DedupMark,
} from './dedupGroups';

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
