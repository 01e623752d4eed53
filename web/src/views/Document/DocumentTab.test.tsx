import { act, fireEvent, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setDemoMode } from '../../index/demoMode';
import { project, video } from '../../testing/caseFixtures';
import { installFakeBridge, type FakeBridge } from '../../testing/fakeBridge';
import { waitUntilIdle } from '../../testing/waitUntil';
import { closeTab, mountTab, openTabCase, shotRow as shot, tagRow } from '../../testing/tabFixtures';
import DocumentTab from './DocumentTab';
import { SAVE_DELAY_MS } from './draftSaver';

const tag = (id: number, name: string) => tagRow(id, name, 1);

let fake: FakeBridge;

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
  openTabCase([project('p1', { name: 'Item', videos: [video('v1', ['/in/clip.mp4'])], currentVideoId: 'v1' })]);
  fake = installFakeBridge()
    .on('media_server_base', 'http://127.0.0.1:9/k')
    .on('case_meta_get', null)
    .on('shots_list', [shot(1, 'a.png', 1), shot(2, 'b.png', 2)])
    .on('tag_list', [tag(1, 'Door'), tag(2, 'Window')])
    .on('shot_tags_map', { links: [{ shotId: 1, tagIds: [1], primaryTagId: 1 }, { shotId: 2, tagIds: [2], primaryTagId: 2 }] })
    .on('doc_draft_get', null)
    .on('doc_draft_save', 1)
    .on('doc_draft_snapshot', null)
    .on('shot_notes_all', [])
    .on('shot_annotations_all', [])
    .on('video_trust_list', [])
    .on('shots_preview_dims', [])
    .on('shots_meta', [])
    .on('diag_report', null);
});
afterEach(() => {
  closeTab();
  vi.useRealTimers();
});

const mount = () => mountTab(<DocumentTab />, 20_000);

async function addHeading() {
  fireEvent.click(screen.getByText(/Add block/));
  fireEvent.click(screen.getByRole('menuitem', { name: 'Heading' }));
  await waitUntilIdle();
}

async function passSaveDelay() {
  act(() => {
    vi.advanceTimersByTime(SAVE_DELAY_MS + 10);
  });
  await waitUntilIdle();
}

describe('document tab', { timeout: 60_000 }, () => {
  it("names a stepper's field and buttons after its caption; a click on the caption changes nothing", async () => {
    await mount();
    const grid = [...screen.getByTestId('doc-outline').querySelectorAll('.dt-row')].find((r) => r.querySelector('.dt-kind')?.textContent === 'Grid')!;
    fireEvent.click(grid);
    await waitUntilIdle();
    const inspector = screen.getByTestId('doc-inspector');
    const cols = within(inspector).getByRole('textbox', { name: 'Columns' }) as HTMLInputElement;
    const before = cols.value;
    fireEvent.click(within(inspector).getByText('Columns', { selector: 'span' }));
    await waitUntilIdle();
    expect(cols.value).toBe(before);
    fireEvent.click(within(inspector).getByRole('button', { name: 'Increase Columns' }));
    await waitUntilIdle();
    expect(cols.value).toBe(String(Number(before) + 1));
    expect(within(inspector).getByRole('button', { name: 'Decrease Columns' })).toBeTruthy();
  });

  it('builds a chapter per tag and saves two quick edits once', async () => {
    await mount();
    const outline = screen.getByTestId('doc-outline');
    expect(outline.textContent).toContain('Chapter 1');
    expect(outline.textContent).toContain('Chapter 2');
    expect(fake.callsOf('doc_draft_save')).toHaveLength(0);
    await addHeading();
    await addHeading();
    await passSaveDelay();
    const saves = fake.callsOf('doc_draft_save');
    expect(saves).toHaveLength(1);
    expect(saves[0].expected_revision).toBeNull();
    expect(JSON.parse(saves[0].model as string).v).toBe(2);
    expect(fake.callsOf('doc_draft_snapshot')).toHaveLength(0);
  });

  it('shows a failed draft read, builds nothing in its place and saves nothing', async () => {
    fake.on('doc_draft_get', () => Promise.reject({ code: 'DB.SAVE_FAILED', detail: 'disk gone' }));
    await mount();
    expect(screen.getByRole('alert').textContent).toContain('disk gone');
    expect(screen.queryByTestId('doc-outline')).toBeNull();
    await passSaveDelay();
    expect(fake.callsOf('doc_draft_save')).toHaveLength(0);
  });

  it('keeps a replaced stored draft in the history before the first save over it', async () => {
    fake.on('doc_draft_get', ['{"broken', 3]);
    await mount();
    expect(fake.callsOf('doc_draft_snapshot')).toHaveLength(0);
    await addHeading();
    await passSaveDelay();
    expect(fake.callsOf('doc_draft_snapshot')).toEqual([{ project_id: 'p1', model: '{"broken' }]);
    expect(fake.callsOf('doc_draft_save')).toHaveLength(1);
  });

  it('does not save over the replaced draft when keeping it fails', async () => {
    fake.on('doc_draft_get', ['{"broken', 3]).on('doc_draft_snapshot', () => Promise.reject({ code: 'DB.SAVE_FAILED', detail: 'full' }));
    await mount();
    await addHeading();
    await passSaveDelay();
    expect(fake.callsOf('doc_draft_save')).toHaveLength(0);
    expect(screen.getByRole('alert').textContent).toContain('full');
  });

  it('refuses edits in presentation mode and disables generation', async () => {
    await mount();
    setDemoMode(true);
    await waitUntilIdle();
    expect(screen.getByText(/Add block/).closest('button')!.disabled).toBe(true);
    expect((screen.getByText('Generate document') as HTMLButtonElement).disabled).toBe(true);
    await passSaveDelay();
    expect(fake.callsOf('doc_draft_save')).toHaveLength(0);
  });
});
