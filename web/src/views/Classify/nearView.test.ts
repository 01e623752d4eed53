import { afterEach, describe, expect, it, vi } from 'vitest';
import { FakeIntersectionObserver as FakeObserver } from '../../testing/fakeIntersectionObserver';
import { createNearWatcher } from './nearView';

afterEach(() => {
  vi.unstubAllGlobals();
  FakeObserver.last = null;
});

describe('near watcher', () => {
  it('calls each element back once, on its first intersection, with one observer rooted at the box', () => {
    vi.stubGlobal('IntersectionObserver', FakeObserver);
    const root = document.createElement('div');
    const [a, b] = [document.createElement('div'), document.createElement('div')];
    const seen: string[] = [];
    const watcher = createNearWatcher(() => root, '100% 0px');
    watcher.watch(a, () => seen.push('a'));
    watcher.watch(b, () => seen.push('b'));
    const io = FakeObserver.last!;
    expect(io.options).toEqual({ root, rootMargin: '100% 0px' });
    io.fire([a, false], [b, true]);
    expect(seen).toEqual(['b']);
    expect([...io.observed]).toEqual([a]);
    io.fire([a, true], [b, true]);
    expect(seen).toEqual(['b', 'a']);
    expect(FakeObserver.last).toBe(io);
  });

  it('forgets an element whose watch was given up, and everything after stop', () => {
    vi.stubGlobal('IntersectionObserver', FakeObserver);
    const [a, b] = [document.createElement('div'), document.createElement('div')];
    const seen: string[] = [];
    const watcher = createNearWatcher(() => null, '0px');
    const unwatch = watcher.watch(a, () => seen.push('a'));
    watcher.watch(b, () => seen.push('b'));
    const io = FakeObserver.last!;
    unwatch();
    io.fire([a, true]);
    watcher.stop();
    io.fire([b, true]);
    expect(seen).toEqual([]);
    expect(io.observed.size).toBe(0);
  });

  it('takes every element as near where the browser has no IntersectionObserver', () => {
    vi.stubGlobal('IntersectionObserver', undefined);
    const onNear = vi.fn();
    createNearWatcher(() => null, '0px').watch(document.createElement('div'), onNear);
    expect(onNear).toHaveBeenCalledTimes(1);
  });
});
