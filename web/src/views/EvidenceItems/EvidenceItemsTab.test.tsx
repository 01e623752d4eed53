import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { adoptOpenedCase, resetCurrentCase } from '../../index/currentCase';
import { resetTagStore } from '../../index/tagStore';
import { caseInfo, project, snapshot, video } from '../../testing/caseFixtures';
import { installFakeBridge, settle, type FakeBridge } from '../../testing/fakeBridge';
import EvidenceItemsTab from './EvidenceItemsTab';

let fake: FakeBridge;

beforeEach(() => {
  resetCurrentCase();
  resetTagStore();
  localStorage.clear();
  fake = installFakeBridge()
    .on('create_dir', null)
    .on('file_exists', true)
    .on('shots_list', [])
    .on('video_meta', () => Promise.reject({ code: 'VIDEO.PROBE_FAILED', detail: 'x' }))
    .on('find_transcode_cache', null)
    .on('tag_list', [{ id: 1, name: '<i>Scene</i>', nameLong: '', color: '', shortcut: null, sortOrder: 10, createdMs: 0, updatedMs: 0, shotCount: 0 }])
    .on('video_categories', [['v1', 1]])
    .on('video_trust_list', [])
    .on('case_meta_get', null)
    .on('case_meta_set', null)
    .on('project_patch', null);
});
afterEach(cleanup);

async function mount() {
  const view = render(<EvidenceItemsTab />);
  await act(() => settle(30));
  return view;
}

describe('material tab', () => {
  it('locks the copy setting while any evidence item of the case has material', async () => {
    adoptOpenedCase(
      snapshot([project('p1'), project('p2', { videos: [video('v9', ['/in/z.mp4'])] })], { case: caseInfo({ copyVideosToCase: true }) }),
      '/cases/A',
    );
    await mount();
    expect(screen.queryByRole('checkbox', { name: 'Copy videos into the case folder' })).toBeNull();
    expect(screen.getByText(/Videos are copied into the case/)).toBeTruthy();
  });

  it('offers the setting while the case has no material', async () => {
    adoptOpenedCase(snapshot([project('p1'), project('p2')]), '/cases/A');
    await mount();
    expect(screen.getByRole('checkbox', { name: 'Copy videos into the case folder' })).toBeTruthy();
  });

  it('shows names from the case database as text', async () => {
    adoptOpenedCase(
      snapshot([project('p1', { videos: [video('v1', ['/in/a.mp4'], { name: '<img src=x onerror=alert(1)>' })] })]),
      '/cases/A',
    );
    const { container } = await mount();
    expect(screen.getByText('<img src=x onerror=alert(1)>')).toBeTruthy();
    expect(screen.getAllByText('<i>Scene</i>')).toHaveLength(3);
    expect(container.querySelector('img, i')).toBeNull();
  });

  it('renaming shows the new name at once and puts the old one back when refused', async () => {
    adoptOpenedCase(snapshot([project('p1', { videos: [video('v1', ['/in/a.mp4'], { name: 'Old' })] })]), '/cases/A');
    let refuse!: (e: unknown) => void;
    fake.on('video_set_name', () => new Promise((_, reject) => (refuse = reject)));
    await mount();
    fireEvent.click(screen.getByRole('button', { name: 'Rename' }));
    const field = screen.getByRole('textbox', { name: 'Rename' });
    fireEvent.change(field, { target: { value: 'New' } });
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(screen.getByText('New')).toBeTruthy();
    await act(async () => {
      refuse({ code: 'DB.SAVE_FAILED', detail: 'locked' });
      await settle();
    });
    expect(screen.getByText('Old')).toBeTruthy();
    expect(screen.getByRole('status').textContent).toMatch(/^Rename failed: /);
  });
});
