import { afterEach, describe, expect, it } from 'vitest';
import { chooseTarget, clampZoom, indexOfShot, readStoredTarget, resolveShotPath, sortShots, TARGET_KEY, zoomAbout } from './viewerModel';

afterEach(() => localStorage.clear());

describe('finding the target', () => {
  it.each([
    ['the stored value before the backend', { projectId: 'a', shotId: 3 }, ['b', 9], { projectId: 'a', shotId: 3 }],
    ['the backend when nothing is stored', null, ['b', 9], { projectId: 'b', shotId: 9 }],
    ['each part from the first that has it', { projectId: '', shotId: 3 }, ['b', 9], { projectId: 'b', shotId: 3 }],
    ['nothing anywhere', null, null, { projectId: '', shotId: 0 }],
  ] as const)('%s', (_, stored, pair, expected) => {
    expect(chooseTarget({ projectId: '', shotId: 0 }, stored, pair)).toEqual(expected);
  });

  it('the boot\'s ids come first', () => {
    expect(chooseTarget({ projectId: 'q', shotId: 5 }, { projectId: 'a', shotId: 3 }, ['b', 9])).toEqual({ projectId: 'q', shotId: 5 });
  });

  it.each([
    ['{"projectId":"a","shotId":3}', { projectId: 'a', shotId: 3 }],
    ['not json', null],
    ['[1,2]', { projectId: '', shotId: 0 }],
    ['{"projectId":7,"shotId":"x"}', { projectId: '', shotId: 0 }],
  ])('the stored text %s reads as %o', (text, target) => {
    localStorage.setItem(TARGET_KEY, text);
    expect(readStoredTarget()).toEqual(target);
  });
});

describe('shots', () => {
  it('sorts by time, a missing time as 0, then by id', () => {
    const shots = [
      { id: 4, name: 'd', relPath: '', timeSecs: 2 },
      { id: 3, name: 'c', relPath: '', timeSecs: 2 },
      { id: 9, name: 'e', relPath: '', timeSecs: null },
      { id: 1, name: 'a', relPath: '', timeSecs: 0.5 },
      { id: 2, name: 'b', relPath: '' },
    ];
    expect(sortShots(shots).map((s) => s.id)).toEqual([2, 9, 1, 3, 4]);
  });

  it('a target shot that is not listed shows the first', () => {
    const shots = [{ id: 5, name: '', relPath: '' }, { id: 6, name: '', relPath: '' }];
    expect(indexOfShot(shots, 6)).toBe(1);
    expect(indexOfShot(shots, 42)).toBe(0);
  });

  it.each([
    ['shots\\a.png', 'D:/cases/c1/', 'D:/cases/c1/shots/a.png'],
    ['shots/a.png', '/home/u/cases/c1', '/home/u/cases/c1/shots/a.png'],
    ['//?/D:/x.png', '/cases/c1', 'D:/x.png'],
    ['\\\\?\\D:\\x.png', '/cases/c1', 'D:/x.png'],
    ['/abs/x.png', '/cases/c1', '/abs/x.png'],
    ['//server/share/x.png', '/cases/c1', '//server/share/x.png'],
    ['shots/a.png', '', 'shots/a.png'],
  ])('%s in %s resolves to %s', (path, dir, resolved) => {
    expect(resolveShotPath(path, dir)).toBe(resolved);
  });
});

describe('zoom', () => {
  it.each([
    ['in from 10 stays at 10', 10 * 1.25, 10],
    ['out with the button from 0.6 gives 0.5', 0.6 - 0.25, 0.5],
    ['rounded to three decimals', 1 / 1.15, 0.87],
  ])('%s', (_, z, held) => {
    expect(clampZoom(z)).toBe(held);
  });

  it('a wheel zoom keeps the point under the pointer in place', () => {
    const c = { x: 100, y: -40 };
    const offset = { x: 10, y: 20 };
    const next = zoomAbout(c, offset, 1, 2);
    // The image point under c before: (c - offset) / 1; after: (c - next) / 2.
    expect((c.x - next.x) / 2).toBeCloseTo(c.x - offset.x);
    expect((c.y - next.y) / 2).toBeCloseTo(c.y - offset.y);
  });
});
