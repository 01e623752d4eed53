import { act, cleanup, fireEvent, render, renderHook, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { adoptOpenedCase, resetCurrentCase } from '../../index/currentCase';
import { project, snapshot, video } from '../../testing/caseFixtures';
import { installFakeBridge, type FakeBridge } from '../../testing/fakeBridge';
import { waitUntil, waitUntilIdle } from '../../testing/waitUntil';
import { MissingShotsBanner } from './MissingShotsBanner';
import { missingShotRelPath, useMissingShots } from './useMissingShots';

const meta = (id: number, name: string, over: Record<string, unknown> = {}) => ({
  id, fileId: 100, name, timeSecs: 1.5, createdMs: 0, fileExists: false, width: null, height: null, size: null, ...over,
});
const t = (key: string, p?: Record<string, unknown>) => (p ? `${key}${JSON.stringify(p)}` : key);

let fake: FakeBridge;
let rows: ReturnType<typeof meta>[];

beforeEach(() => {
  resetCurrentCase();
  adoptOpenedCase(
    snapshot([
      project('p1', {
        videos: [video('v1', ['/in/clip.mp4']), video('v2', ['/in/pic.png'], { kind: 'images' })],
        screenshotDir: '/cases/A/p1/shots/',
      }),
    ]),
    '/cases/A',
  );
  rows = [];
  fake = installFakeBridge()
    .on('shots_meta', () => rows)
    .on('video_frame_path', '/tmp/f.png')
    .on('save_screenshot', '/cases/A/p1/shots/raw/x.png')
    .on('shot_remove_image_set', false)
    .on('shot_remove', null);
});
afterEach(cleanup);

async function hook() {
  const h = renderHook(() => useMissingShots('p1'));
  await waitUntilIdle();
  return h;
}

describe('missing-shot recovery', () => {
  it('lists only the shots whose file is gone, in the given order', async () => {
    rows = [meta(1, 'b'), meta(2, 'a', { fileExists: true }), meta(3, 'c')];
    const h = await hook();
    expect(h.result.current.missing.map((m) => m.id)).toEqual([1, 3]);
  });

  it('returns nothing and keeps the notice when nothing is missing', async () => {
    const h = await hook();
    let headline = 'x';
    await act(async () => {
      headline = await h.result.current.recover(t);
    });
    expect(headline).toBe('');
    expect(h.result.current.notice).toBe('');
    expect(fake.callsOf('video_frame_path')).toEqual([]);
  });

  it('collects a failure per shot it cannot re-capture', async () => {
    rows = [
      meta(1, 'clip@1.00.png', { timeSecs: null }),
      meta(2, 'gone@2.00.png', { fileId: 999 }),
      meta(3, 'pic.png', { fileId: 999 }),
    ];
    // The image-set shot is found by its stem.
    rows[2]!.name = 'pic@0.png';
    const h = await hook();
    let headline = '';
    await act(async () => {
      headline = await h.result.current.recover(t);
    });
    expect(headline).toBe('assemble.notice.recover.failed');
    expect(h.result.current.notice).toBe(
      'assemble.notice.recover.summary{"ok":0,"failed":3,"detail":"assemble.fail.no.time{\\"name\\":\\"clip@1.00.png\\"}；assemble.fail.no.video{\\"name\\":\\"gone@2.00.png\\"}；assemble.fail.image.set{\\"name\\":\\"pic@0.png\\"}"}',
    );
    expect(h.result.current.busy).toBe(false);
  });

  it('grabs the frame at the shot time into the raw folder and reads the list again', async () => {
    rows = [meta(1, 'clip@1.50.png')];
    const h = await hook();
    rows = [];
    let headline = '';
    await act(async () => {
      headline = await h.result.current.recover(t);
    });
    expect(fake.callsOf('video_frame_path')).toEqual([{ video_path: '/in/clip.mp4', time_secs: 1.5 }]);
    expect(fake.callsOf('save_screenshot')).toEqual([{ dir: '/cases/A/p1/shots/raw', name: 'clip@1.50.png', src_path: '/tmp/f.png' }]);
    expect(headline).toBe('assemble.notice.recover.done{"count":1}');
    expect(h.result.current.notice).toBe(headline);
    expect(h.result.current.missing).toEqual([]);
  });

  it.each([
    [true, ['shot_remove_image_set']],
    [false, ['shot_remove_image_set', 'shot_remove']],
  ])('removes a shot point by its case-relative path (image set: %s)', async (imageSet, cmds) => {
    rows = [meta(1, 'clip@1.50.png')];
    fake.on('shot_remove_image_set', imageSet);
    const h = await hook();
    fake.calls = [];
    await act(() => h.result.current.remove(h.result.current.missing[0]!));
    expect(fake.calls.map((c) => c.cmd).filter((c) => c !== 'shots_meta')).toEqual(cmds);
    for (const c of fake.calls.filter((x) => x.cmd !== 'shots_meta')) expect(c.args).toEqual({ rel_path: 'p1/shots/raw/clip@1.50.png' });
  });

  it.each([
    ['/cases/A/p1/shots/', '/cases/A', 'x.png', 'p1/shots/raw/x.png'],
    ['p1/shots', '/cases/A', 'x.png', 'p1/shots/raw/x.png'],
    ['/elsewhere/shots', '/cases/A', 'x.png', '/elsewhere/shots/raw/x.png'],
  ])('the target of %s in %s', (dir, caseDir, name, want) => {
    expect(missingShotRelPath({ screenshotDir: dir }, caseDir, name)).toBe(want);
  });
});

describe('missing-shot banner', () => {
  it('shows a failed deletion and keeps the shot listed', async () => {
    rows = [meta(1, '<b>clip</b>@1.50.png')];
    fake.on('shot_remove', () => Promise.reject({ code: 'DB.WRITE_FAILED', detail: 'locked' }));
    render(<MissingShotsBanner itemId="p1" />);
    await waitUntil(() => document.querySelector('.missing-shots strong'), 'the banner');
    expect(document.querySelector('.missing-shots strong')?.textContent).toBe('1');
    expect(document.querySelector('.missing-shots b')).toBeNull();
    fireEvent.click(screen.getByText('Delete “<b>clip</b>@1.50.png”'));
    await waitUntil(() => screen.queryByRole('alert'), 'the error');
    expect(screen.getByRole('alert').textContent).toContain('locked');
    expect(screen.getByText('Delete “<b>clip</b>@1.50.png”')).toBeTruthy();
  });
});
