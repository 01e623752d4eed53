import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge } from '../testing/fakeBridge';
import {
  acquireBusyGuard,
  busyGuardCount,
  cancelPendingNavigation,
  confirmPendingNavigation,
  guardedNavigate,
  hasPendingNavigation,
  onPendingNavigationChange,
  resetNavGuard,
} from './navGuard';
import { compareVersions } from './shellUtils';
import { getWorkspaceTab, onWorkspaceTabChange, setWorkspaceTab } from './workspaceTabs';
import { applyUiZoom, clampZoom } from './zoom';

afterEach(() => resetNavGuard());

describe('navigation guard', () => {
  it('runs at once without guards; with one, keeps only the latest action until confirmed', () => {
    const seen: string[] = [];
    guardedNavigate(() => seen.push('free'));
    const release = acquireBusyGuard();
    const changes = vi.fn();
    const off = onPendingNavigationChange(changes);
    guardedNavigate(() => seen.push('first'));
    guardedNavigate(() => seen.push('second'));
    expect(hasPendingNavigation()).toBe(true);
    confirmPendingNavigation();
    expect(seen).toEqual(['free', 'second']);
    expect(hasPendingNavigation()).toBe(false);
    expect(changes).toHaveBeenCalledTimes(3);
    off();
    release();
  });

  it('"Stay" drops the action; a release never takes the count below 0', () => {
    const release = acquireBusyGuard();
    const action = vi.fn();
    guardedNavigate(action);
    cancelPendingNavigation();
    expect(action).not.toHaveBeenCalled();
    release();
    release();
    expect(busyGuardCount()).toBe(0);
    const other = acquireBusyGuard();
    release();
    expect(busyGuardCount()).toBe(1);
    other();
  });
});

describe('compareVersions', () => {
  it.each([
    ['2.1.10', '2.1.9', 1],
    ['2.1', '2.1.0', 0],
    ['2.1.x', '2.1.0', 0],
    ['2.0.9', '2.1', -1],
    ['3', '2.99.99', 1],
  ])('%s vs %s', (a, b, sign) => {
    expect(Math.sign(compareVersions(a, b))).toBe(sign);
  });
});

describe('zoom', () => {
  it.each([
    [2, 1.25],
    [0.3, 0.6],
    ['abc', 1],
    [Number.NaN, 1],
    [undefined, 1],
    [0.856, 0.86],
    [0.9, 0.9],
  ])('clamps %s to %s', (v, z) => {
    expect(clampZoom(v)).toBe(z);
  });

  it('asks the web view first and falls back to the root style', async () => {
    const fake = installFakeBridge().on('plugin:webview|set_webview_zoom', null);
    expect(await applyUiZoom(0.8)).toBe('native');
    expect(fake.callsOf('plugin:webview|set_webview_zoom')).toEqual([{ value: 0.8 }]);
    expect(document.documentElement.style.getPropertyValue('--ui-zoom')).toBe('0.8');
    fake.handlers.clear();
    expect(await applyUiZoom(1.1)).toBe('css');
    expect(document.documentElement.style.getPropertyValue('zoom')).toBe('1.1');
  });
});

describe('workspace tab store', () => {
  it('starts at "settings" and tells subscribers only of changes', () => {
    expect(getWorkspaceTab()).toBe('settings');
    const seen = vi.fn();
    const off = onWorkspaceTabChange(seen);
    setWorkspaceTab('settings');
    setWorkspaceTab('player');
    setWorkspaceTab('player');
    off();
    expect(seen.mock.calls).toEqual([['player']]);
    setWorkspaceTab('settings');
  });
});
