import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { adoptOpenedCase, caseInfoSnapshot, resetCurrentCase } from '../../index/currentCase';
import { listNotices } from '../../index/notices';
import { resetTagStore } from '../../index/tagStore';
import { caseInfo, project, snapshot, video, videoFile } from '../../testing/caseFixtures';
import { installFakeBridge, type FakeBridge } from '../../testing/fakeBridge';
import { waitUntil, waitUntilIdle } from '../../testing/waitUntil';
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
  await waitUntilIdle();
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
    refuse({ code: 'DB.SAVE_FAILED', detail: 'locked' });
    await waitUntil(() => screen.queryByText('Old'), 'the old name shown again');
    expect(screen.getByText('Old')).toBeTruthy();
    expect(screen.getByRole('status').textContent).toMatch(/^Rename failed: /);
  });
});

const tag = (id: number, name: string) => ({ id, name, nameLong: '', color: '', shortcut: null, sortOrder: id, createdMs: 0, updatedMs: 0, shotCount: 0 });
const refused = (detail: string) => () => Promise.reject({ code: 'DB.SAVE_FAILED', detail });
const row = (container: HTMLElement) => container.querySelector('.ev-row') as HTMLElement;

describe('a write the backend refuses', () => {
  beforeEach(() => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    adoptOpenedCase(snapshot([project('p1', { videos: [video('v1', ['/in/a.mp4'])] })]), '/cases/A');
    // What the database holds, read back after a refusal.
    fake
      .on('tag_list', [tag(1, 'Scene'), tag(2, 'Vehicles')])
      .on('video_categories', [['v1', 1]])
      .on('video_trust_list', [[100, 'Trust credential', 'SIG-1']])
      .on('case_meta_get', (a) => (a.key === 'trust_title' ? 'Seal' : null))
      .on('diag_report', null)
      .on('diag_consent_get', false);
  });
  afterEach(() => vi.restoreAllMocks());

  const chips = (c: HTMLElement) => [...row(c).querySelectorAll('.ev-chip')].map((x) => x.textContent?.replace('×', ''));
  const titleHint = 'Rename the trust credential column for this case';
  const type = (field: HTMLElement, value: string) => {
    fireEvent.change(field, { target: { value } });
    fireEvent.keyDown(field, { key: 'Enter' });
  };

  it.each([
    {
      write: 'a category preset on a video',
      command: 'video_categories_set',
      steps: [
        (c: HTMLElement) => fireEvent.click(row(c).querySelector('.ev-chip-add')!),
        () => fireEvent.click(within(screen.getByRole('menuitemcheckbox', { name: /Vehicles/ })).getByRole('checkbox')),
      ],
      shown: (c: HTMLElement) => expect(chips(c)).toEqual(['Scene']),
    },
    {
      write: 'a trust mark',
      command: 'video_trust_set',
      steps: [
        () => fireEvent.click(screen.getByRole('button', { name: 'SIG-1' })),
        () => type(screen.getByRole('textbox', { name: 'Trust credential' }), 'SIG-2'),
      ],
      shown: (c: HTMLElement) => expect(row(c).querySelector('.ev-trust-value')!.textContent).toBe('SIG-1'),
    },
    {
      write: 'the trust title',
      command: 'case_meta_set',
      steps: [
        () => fireEvent.click(screen.getByRole('button', { name: titleHint })),
        () => type(screen.getByRole('textbox', { name: titleHint }), 'Notary seal'),
      ],
      shown: (c: HTMLElement) => expect(c.querySelector('.ev-trust-head')!.textContent).toBe('Seal'),
    },
    {
      write: 'the order of the categories',
      command: 'tag_reorder',
      steps: [() => fireEvent.click(screen.getAllByRole('button', { name: 'Move Down' })[0]!)],
      shown: (c: HTMLElement) =>
        expect([...c.querySelectorAll('.ev-cats tbody .ev-pill')].map((x) => x.textContent)).toEqual(['Scene', 'Vehicles']),
    },
  ])('$write: the failure is reported and the stored state shows again', async ({ command, steps, shown }) => {
    fake.on(command, refused(`locked by ${command}`));
    const { container } = await mount();
    for (const step of steps) {
      act(() => step(container));
      await waitUntilIdle();
    }
    expect(fake.callsOf(command)).toHaveLength(1);
    expect(fake.callsOf('diag_report')).toContainEqual({
      code: 'CASE_WRITE_FAILED', detail: `${command} | Could not save the case data: locked by ${command}`,
    });
    expect(listNotices().map((n) => n.text)).toContain(`A change could not be saved: Could not save the case data: locked by ${command}`);
    shown(container);
  });

  it('the copy setting: a refused save puts the box and the case record back', async () => {
    adoptOpenedCase(snapshot([project('p1')]), '/cases/A');
    fake.on('case_save_info', refused('read-only database'));
    await mount();
    const box = screen.getByRole('checkbox', { name: 'Copy videos into the case folder' }) as HTMLInputElement;
    fireEvent.click(box);
    await waitUntil(() => fake.callsOf('case_save_info').length > 0 && !box.checked, 'the refused save undone');
    expect(fake.callsOf('case_save_info')).toHaveLength(1);
    expect(box.checked).toBe(false);
    expect(caseInfoSnapshot()!.copyVideosToCase).toBe(false);
    expect(fake.callsOf('diag_report').map((a) => a.code)).toContain('CASE_WRITE_FAILED');
  });
});

describe('video rows', () => {
  it('are reached with Tab and open and close with Enter and Space, not with keys meant for their buttons', async () => {
    adoptOpenedCase(snapshot([project('p1', { videos: [video('v1', ['/in/a.mp4'])] })]), '/cases/A');
    const { container } = await mount();
    const r = row(container);
    expect(r.tabIndex).toBe(0);
    fireEvent.keyDown(within(r).getByRole('button', { name: 'Rename' }), { key: 'Enter' });
    expect(container.querySelector('.ev-files')).toBeNull();
    fireEvent.keyDown(r, { key: 'Enter' });
    expect(container.querySelector('.ev-files')).not.toBeNull();
    expect(r.getAttribute('aria-expanded')).toBe('true');
    fireEvent.keyDown(r, { key: ' ' });
    expect(container.querySelector('.ev-files')).toBeNull();
  });

  it('in a narrow box the least needed columns go, and an opened row shows what they held', async () => {
    adoptOpenedCase(snapshot([project('p1', { videos: [video('v1', ['/in/a.mp4'])] })]), '/cases/A');
    // A box 650 pixels wide for a table that needs 100 pixels per shown column.
    const box = (el: Element) => el.classList.contains('ev-table-scroll');
    const width = vi.spyOn(HTMLElement.prototype, 'clientWidth', 'get').mockImplementation(function (this: HTMLElement) {
      return box(this) ? 650 : 0;
    });
    const needed = vi.spyOn(HTMLElement.prototype, 'scrollWidth', 'get').mockImplementation(function (this: HTMLElement) {
      return box(this) ? this.querySelectorAll('[role="columnheader"]').length * 100 : 0;
    });
    try {
      const { container } = await mount();
      const heads = [...container.querySelectorAll('[role="columnheader"]')].map((h) => h.textContent);
      expect(heads).toEqual(['No.', 'Name', 'Categories', 'Trust credential', 'Duration', 'Actions']);
      expect(row(container).querySelectorAll('[role="cell"]')).toHaveLength(6);
      expect(container.querySelector('.ev-table')!.getAttribute('style')).toContain('minmax(120px, 1fr)');
      fireEvent.click(row(container));
      const away = [...container.querySelectorAll('.ev-away-item')].map((i) => [i.querySelector('dt')!.textContent, i.querySelector('dd')!.textContent]);
      expect(away).toEqual([['Clips', '1'], ['Screenshots', '0'], ['Black-screen transcode', '—']]);
    } finally {
      width.mockRestore();
      needed.mockRestore();
    }
  });

  it('name the missing files in the language of the interface', async () => {
    adoptOpenedCase(snapshot([project('p1', { videos: [video('v1', ['/in/a.mp4', '/in/b.mp4'])] })]), '/cases/A');
    fake.on('file_exists', false);
    const { container } = await mount();
    expect(container.querySelector('.ev-badge.missing')!.getAttribute('title')).toBe('Missing: /in/a.mp4, /in/b.mp4');
  });

  it('relocating to a file of another name says the new place is saved when the shots cannot follow', async () => {
    const file = videoFile({ id: 100, videoId: 'v1', originFilepath: '/in/a.mp4', fileName: 'a.mp4', hash: 'h1' });
    adoptOpenedCase(snapshot([project('p1', { videos: [{ ...video('v1', []), files: [file] }] })]), '/cases/A');
    fake
      .on('file_exists', false)
      .on('plugin:dialog|open', '/moved/a-renamed.mp4')
      .on('hash_video', { hash: 'h1', sizeBytes: 10, ms: 1 })
      .on('file_times', {})
      .on('video_file_relocate', (a) => ({ ...file, originFilepath: a.new_path }));
    const { container } = await mount();
    fireEvent.click(row(container));
    fireEvent.click(screen.getByRole('button', { name: 'Locate file…' }));
    await waitUntil(() => screen.queryByRole('alertdialog'), 'the notice of the relocation');
    expect(fake.callsOf('video_file_relocate')).toHaveLength(1);
    expect(fake.callsOf('video_rename_shots')).toHaveLength(1);
    expect(screen.getByRole('alertdialog').textContent).toContain(
      'Video relocated: the new file is saved. Its screenshots keep the old file\'s name “a.mp4”, as this version cannot rename them.',
    );
    expect(container.querySelector('.ev-name')!.getAttribute('title')).toBe('/moved/a-renamed.mp4');
  });
});
