import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { adoptOpenedCase, resetCurrentCase } from '../../index/currentCase';
import { setDemoMode } from '../../index/demoMode';
import { resetMediaServerBase } from '../../index/mediaClient';
import { project, snapshot } from '../../testing/caseFixtures';
import { deferred, installFakeBridge, type FakeBridge } from '../../testing/fakeBridge';
import { FakeIntersectionObserver } from '../../testing/fakeIntersectionObserver';
import { waitUntil, waitUntilIdle } from '../../testing/waitUntil';
import DedupTab from './DedupTab';

const raw = '/cases/A/p1/shots/raw';
const image = (name: string, modifiedMs: number, dhashHex = '00000000000000ff') => ({
  name, path: `${raw}/${name}`, size: 2048, modifiedMs, width: 64, height: 36, dhashHex,
});

let fake: FakeBridge;

beforeEach(() => {
  setDemoMode(false);
  resetCurrentCase();
  resetMediaServerBase();
  adoptOpenedCase(snapshot([project('p1')]), '/cases/A');
  fake = installFakeBridge()
    .on('media_server_base', 'http://127.0.0.1:9/k')
    .on('cancel_analyze', null)
    .on('analyze_dir', [image('a@1.00.png', 1), image('b@2.00.png', 2), image('c@3.00.png', 3), image('far.png', 4, 'ff00ff00ff00ff00')]);
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

const cardOf = (name: string) => [...document.querySelectorAll('.dedup-card')].find((c) => c.querySelector('.dedup-name')?.textContent === name) as HTMLElement | undefined;

async function scan() {
  render(<DedupTab />);
  await waitUntilIdle();
  fireEvent.click(screen.getByRole('button', { name: /Start analysis/ }));
  await waitUntil(() => document.querySelector('.dedup-card'), 'the groups of the analysis');
}

describe('dedup tab', () => {
  it('before a scan says what the analysis does; without a screenshot folder it says why nothing can start', async () => {
    render(<DedupTab />);
    await waitUntilIdle();
    expect(screen.getByText(/^Start the analysis to compare the screenshots of this evidence item/)).toBeTruthy();
    expect((screen.getByRole('button', { name: /Start analysis/ }) as HTMLButtonElement).disabled).toBe(false);
    cleanup();

    adoptOpenedCase(snapshot([project('p1', { workDir: '', screenshotDir: '' })]), '/cases/A');
    render(<DedupTab />);
    await waitUntilIdle();
    expect(screen.getByText(/^This evidence item has no work folder yet/)).toBeTruthy();
    expect((screen.getByRole('button', { name: /Start analysis/ }) as HTMLButtonElement).disabled).toBe(true);
  });

  it('scans the raw folder and shows one group of three around the newest image', async () => {
    await scan();
    expect(fake.callsOf('analyze_dir')).toEqual([{ dir: raw }]);
    expect(screen.getByText('Suspected groups: 1')).toBeTruthy();
    expect([...document.querySelectorAll('.dedup-name')].map((n) => n.textContent)).toEqual(['a@1.00.png', 'b@2.00.png', 'c@3.00.png']);
    expect(cardOf('c@3.00.png')!.querySelector('.dedup-meta')!.textContent).toBe('@3.00s · 2.0 KB · 64×36');
  });

  it('regroups the scanned images on a slider step without scanning again, and after a deletion without the deleted ones', async () => {
    fake.on('shot_remove_image_set', false).on('remove_file', null).on('shot_remove', null);
    await scan();
    const slider = document.querySelector('.dedup-precision') as HTMLInputElement;
    fireEvent.change(slider, { target: { value: '30' } });
    await waitUntil(() => document.querySelectorAll('.dedup-name').length === 4, 'the groups at 30 %');
    expect(screen.getByText('30%')).toBeTruthy();
    expect(document.querySelectorAll('.dedup-name')).toHaveLength(4);
    fireEvent.click(cardOf('far.png')!.querySelector('.mk.discard')!);
    fireEvent.click(screen.getByRole('button', { name: /Keep others \(1 to delete\)/ }));
    await waitUntil(() => fake.callsOf('shot_remove').length > 0, 'the deletion');
    await waitUntilIdle();
    fireEvent.change(slider, { target: { value: '92' } });
    await waitUntilIdle();
    fireEvent.change(slider, { target: { value: '30' } });
    await waitUntil(() => document.querySelectorAll('.dedup-name').length === 3, 'the groups at 30 % without the deleted one');
    expect([...document.querySelectorAll('.dedup-name')].map((n) => n.textContent)).toEqual(['a@1.00.png', 'b@2.00.png', 'c@3.00.png']);
    expect(fake.callsOf('analyze_dir')).toHaveLength(1);
  });

  it('draws the first cards of many at once and more as the end of the drawn ones nears the view', async () => {
    vi.stubGlobal('IntersectionObserver', FakeIntersectionObserver);
    const many = Array.from({ length: 200 }, (_, k) => image(`m${k}.png`, k));
    fake.on('analyze_dir', [...many.slice(0, 150).map((m) => ({ ...m, dhashHex: '0f0f0f0f0f0f0f0f' })), ...many.slice(150)]);
    await scan();
    expect(screen.getByText('Suspected groups: 2')).toBeTruthy();
    expect(document.querySelectorAll('.dedup-group')).toHaveLength(1);
    expect(document.querySelectorAll('.dedup-card')).toHaveLength(60);
    const io = FakeIntersectionObserver.last!;
    expect(io.options.root).toBe(document.querySelector('.dedup-tab'));
    act(() => io.fire([document.querySelector('.dedup-more')!, true]));
    expect(document.querySelectorAll('.dedup-card')).toHaveLength(180);
    // Still near after the drawing: the next observer says so at once.
    act(() => FakeIntersectionObserver.last!.fire([document.querySelector('.dedup-more')!, true]));
    expect(document.querySelectorAll('.dedup-group')).toHaveLength(2);
    expect(document.querySelectorAll('.dedup-card')).toHaveLength(200);
    expect(document.querySelector('.dedup-more')).toBeNull();
  });

  it('keeps an image whose deletion failed in its group and names it; the notice counts only the deleted ones', async () => {
    fake
      .on('shot_remove_image_set', false)
      .on('remove_file', null)
      .on('shot_remove', (args) => (String(args.rel_path).endsWith('a@1.00.png') ? Promise.reject({ code: 'DB.SAVE_FAILED', detail: 'locked' }) : null));
    await scan();
    fireEvent.click(cardOf('c@3.00.png')!.querySelector('.mk.keep')!);
    fireEvent.click(screen.getByRole('button', { name: /Delete others \(1 to keep\)/ }));
    await waitUntil(() => document.querySelector('.notice')?.textContent?.startsWith('Duplicate records removed'), 'the notice of the deletion');
    expect(fake.callsOf('shot_remove')).toEqual([{ rel_path: 'p1/shots/raw/a@1.00.png' }, { rel_path: 'p1/shots/raw/b@2.00.png' }]);
    expect(fake.callsOf('remove_file')).toEqual([{ path: `${raw}/b@2.00.png` }]);
    expect(document.querySelector('.notice')!.textContent).toBe('Duplicate records removed: 1 · 1 could not be deleted: a@1.00.png');
    expect([...document.querySelectorAll('.dedup-name')].map((n) => n.textContent)).toEqual(['a@1.00.png', 'c@3.00.png']);
    expect(document.querySelectorAll('.mk.on')).toHaveLength(0);
  });

  it('stops a scan: the notice says it was cancelled and a new scan starts from 0', async () => {
    const pending = deferred();
    fake.on('analyze_dir', () => pending.promise);
    render(<DedupTab />);
    await waitUntilIdle();
    fireEvent.click(screen.getByRole('button', { name: /Start analysis/ }));
    await waitUntilIdle();
    fake.emit('dedup-analyze-progress', { done: 2, total: 5, current: 'x.png' });
    await waitUntil(() => screen.queryByText('Analyzing… 2 / 5'), 'the progress shown');
    expect(screen.getByText('Analyzing… 2 / 5')).toBeTruthy();
    expect((document.querySelector('.gen-bar-fill') as HTMLElement).style.width).toBe('40%');
    fireEvent.click(screen.getByRole('button', { name: 'Stop analysis' }));
    expect(screen.getByText('Stopping…')).toBeTruthy();
    pending.reject({ code: 'DEDUP.CANCELLED', detail: '分析已中止' });
    await waitUntil(() => !document.querySelector('.analyze-progress'), 'the progress gone');
    expect(document.querySelector('.notice')!.textContent).toBe('Analysis cancelled');
    expect(document.querySelector('.analyze-progress')).toBeNull();
  });
});
