import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { resetCaseLibrary, resetCaseLibraryStart, startCaseLibrary } from '../../index/caseLibrary';
import { openCaseFolder, openedCaseFolder } from '../../index/caseSession';
import { resetCurrentCase } from '../../index/currentCase';
import { SETTINGS_KEY } from '../../lib/settings';
import { caseInfo, snapshot } from '../../testing/caseFixtures';
import { installFakeBridge, type FakeBridge } from '../../testing/fakeBridge';
import { waitUntil, waitUntilIdle } from '../../testing/waitUntil';
import { CaseListView } from './CaseListView';

const ROOT = '/lib';
const cases = ['A', 'B', 'C'].map((n, i) => ({ dir: `${ROOT}/${n}`, name: n, createdMs: i + 1 }));
let fake: FakeBridge;
let existing: Set<string>;

beforeEach(async () => {
  localStorage.clear();
  localStorage.setItem(SETTINGS_KEY, JSON.stringify({ caseRoot: ROOT }));
  resetCaseLibrary();
  resetCaseLibraryStart();
  resetCurrentCase();
  existing = new Set(cases.map((c) => c.dir));
  fake = installFakeBridge()
    .on('file_exists', (a) => existing.has(a.path as string))
    .on('case_scan', () => cases.filter((c) => existing.has(c.dir)))
    .on('case_stats', { videos: 0, shots: 0, tags: 0, exports: 0 })
    .on('case_close', null)
    .on('case_open', snapshot([], { case: caseInfo({ name: 'A' }) }));
  await openCaseFolder(`${ROOT}/A`);
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const existsAsked = () => fake.callsOf('file_exists').map((a) => a.path);

describe('the case list watches its folders', () => {
  it('the open case every 3 seconds, the others when the window gets the focus back', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    render(<CaseListView onOpened={() => {}} />);
    await waitUntilIdle();
    fake.calls = [];
    await act(() => vi.advanceTimersByTimeAsync(9000));
    expect(existsAsked()).toEqual([`${ROOT}/A`, `${ROOT}/A`, `${ROOT}/A`]);

    fake.calls = [];
    existing.delete(`${ROOT}/B`);
    act(() => {
      window.dispatchEvent(new Event('focus'));
    });
    await waitUntil(() => existsAsked().length >= cases.length && fake.callsOf('case_scan').length > 0, 'the scan and the check of every folder');
    expect(existsAsked().sort()).toEqual(cases.map((c) => c.dir));
    expect(fake.callsOf('case_scan')).toHaveLength(1);
  });

  it('closes the open case when its folder is removed from outside', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    render(<CaseListView onOpened={() => {}} />);
    await waitUntilIdle();
    existing.delete(`${ROOT}/A`);
    await act(() => vi.advanceTimersByTimeAsync(3000));
    await waitUntil(() => openedCaseFolder() === '', 'the case closed');
    expect(fake.callsOf('case_close').length).toBeGreaterThan(1);
    expect(openedCaseFolder()).toBe('');
  });
});

describe('the list read at start', () => {
  it('is drawn whole in the first commit, without scanning again', async () => {
    await startCaseLibrary();
    fake.calls = [];
    const { container } = render(<CaseListView onOpened={() => {}} />);
    const first = container.querySelectorAll('.cl-card').length;
    await waitUntilIdle();
    expect(fake.callsOf('case_scan')).toHaveLength(0);
    expect(first).toBeGreaterThan(0);
    expect(container.querySelectorAll('.cl-card')).toHaveLength(first);
  });
});

describe('the search', () => {
  it('that finds nothing says so and clears itself from its own button', async () => {
    const { container } = render(<CaseListView onOpened={() => {}} />);
    await waitUntilIdle();
    const field = screen.getByRole('textbox', { name: 'Search by name or folder' });
    fireEvent.change(field, { target: { value: 'Nobody v. Nothing' } });
    expect(container.querySelectorAll('.cl-card')).toHaveLength(0);
    expect(screen.getByText('No case matches “Nobody v. Nothing”')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Clear search' }));
    expect((field as HTMLInputElement).value).toBe('');
    expect(container.querySelector('.cl-no-match')).toBeNull();
    expect(container.querySelectorAll('.cl-card')).toHaveLength(2);
  });
});
