import { act, fireEvent, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { project, video } from '../../testing/caseFixtures';
import { FakeIntersectionObserver } from '../../testing/fakeIntersectionObserver';
import { installFakeBridge, type FakeBridge } from '../../testing/fakeBridge';
import { waitUntil, waitUntilIdle } from '../../testing/waitUntil';
import { closeTab, mountTab, openTabCase, shotRow, tagRow as tag } from '../../testing/tabFixtures';
import ClassifyTab from './ClassifyTab';

const shot = (id: number, name: string, timeSecs: number, over: Record<string, unknown> = {}) =>
  shotRow(id, name, timeSecs, { videoName: 'clip', ...over });

let fake: FakeBridge;

beforeEach(() => {
  openTabCase([project('p1', { videos: [video('v1', ['/in/clip.mp4'])] })]);
  fake = installFakeBridge()
    .on('media_server_base', 'http://127.0.0.1:9/k')
    .on('tag_list', [tag(1, 'Door'), tag(2, 'Car')])
    .on('shot_tags_map', { links: [{ shotId: 5, tagIds: [1], primaryTagId: 1 }] })
    .on('shots_list', [shot(5, 'clip@2.00.png', 2), shot(6, 'clip@4.00.png', 4), shot(7, 'clip@6.00.png', 6)])
    .on('shot_annotated_ids', [])
    .on('shot_annotations_all', [])
    .on('video_categories', [])
    .on('shot_notes_all', [])
    .on('shot_caption_get', null)
    .on('shot_notes_list', []);
});
afterEach(() => {
  closeTab();
  vi.unstubAllGlobals();
});

const mount = () => mountTab(<ClassifyTab />);

const card = (name: string) => [...document.querySelectorAll('.cls-card')].find((c) => c.querySelector('.cls-name')?.textContent === name) as HTMLElement;
const treeRow = (name: string) => [...document.querySelectorAll('.cls-tree-row')].find((r) => r.querySelector('.name')?.textContent === name) as HTMLElement;

describe('classify tab', () => {
  it('loads the dictionary, the links and the shots in order, and counts the tree', async () => {
    await mount();
    const order = ['tag_list', 'shot_tags_map', 'shots_list'];
    expect(fake.calls.map((c) => c.cmd).filter((c) => order.includes(c))).toEqual(order);
    expect(treeRow('All').querySelector('.count')!.textContent).toBe('3');
    expect(treeRow('Untagged').querySelector('.count')!.textContent).toBe('2');
    expect(treeRow('Door').querySelector('.count')!.textContent).toBe('1');
    expect(screen.getByText('3 shots · 0 selected')).toBeTruthy();
  });

  it('deletes a tag only after the confirmation was answered yes; cancel keeps it', async () => {
    fake.on('tag_delete', { unlinked: 1, repinned: 0 });
    await mount();
    fireEvent.contextMenu(treeRow('Door'));
    expect(screen.getByRole('alertdialog').textContent).toContain('Delete category “Door”? It is applied to 1 screenshot —');
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    await waitUntilIdle();
    expect(fake.callsOf('tag_delete')).toEqual([]);
    fireEvent.contextMenu(treeRow('Door'));
    fireEvent.click(screen.getByRole('button', { name: 'Delete' }));
    await waitUntil(() => fake.callsOf('tag_delete').length > 0, 'tag_delete');
    expect(fake.callsOf('tag_delete')).toEqual([{ id: 1 }]);
  });

  it('keeps a shot whose deletion failed, and shows why', async () => {
    fake.on('shot_remove_image_set', false).on('shot_remove', () => Promise.reject({ code: 'DB.SAVE_FAILED', detail: 'disk is read-only' }));
    await mount();
    fireEvent.click(card('clip@4.00.png').querySelector('.cls-del')!);
    fireEvent.click(screen.getByRole('button', { name: 'Delete' }));
    await waitUntil(() => document.querySelector('.cls-notice.err'), 'the error notice');
    expect(card('clip@4.00.png')).toBeTruthy();
    expect(document.querySelector('.cls-notice.err')!.textContent).toContain('disk is read-only');
    expect(fake.callsOf('remove_file')).toEqual([]);
  });

  it('drops a deleted shot from the list and the selection', async () => {
    fake.on('shot_remove_image_set', false).on('remove_file', null).on('shot_remove', () => {
      fake.on('shots_list', [shot(5, 'clip@2.00.png', 2), shot(7, 'clip@6.00.png', 6)]);
      return null;
    });
    await mount();
    fireEvent.click(card('clip@4.00.png'));
    fireEvent.click(card('clip@4.00.png').querySelector('.cls-del')!);
    fireEvent.click(screen.getByRole('button', { name: 'Delete' }));
    await waitUntil(() => screen.queryByText('2 shots · 0 selected'), 'the list without the deleted shot');
    expect(card('clip@4.00.png')).toBeUndefined();
    expect(fake.callsOf('remove_file')).toEqual([{ path: '/cases/A/p1/shots/raw/clip@4.00.png' }]);
    expect(screen.getByText('2 shots · 0 selected')).toBeTruthy();
  });

  it('selects with Ctrl and Shift, tags the selection in bulk and clears tags reporting every selected shot', async () => {
    fake.on('shot_tags_apply', { added: 2, removed: 0, skipped: 0, repinned: 0 }).on('shot_tags_clear', { cleared: 1, repinned: 0 });
    await mount();
    fireEvent.click(card('clip@2.00.png'));
    fireEvent.click(card('clip@6.00.png'), { shiftKey: true });
    expect(screen.getByText('3 shots · 3 selected')).toBeTruthy();
    fireEvent.click(card('clip@4.00.png'), { ctrlKey: true });
    expect(screen.getByText('3 shots · 2 selected')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Add tags' }));
    fireEvent.click(screen.getByRole('menuitem', { name: 'Car' }));
    await waitUntil(() => screen.queryByText('Added 2 tag links'), 'the notice of the added tags');
    expect(fake.callsOf('shot_tags_apply')).toEqual([{ shot_ids: [5, 7], add_tag_ids: [2], remove_tag_ids: [] }]);
    expect(screen.getByText('Added 2 tag links')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Clear tags' }));
    await waitUntil(() => screen.queryByText('Cleared tags on 2 screenshots'), 'the notice of the cleared tags');
    expect(fake.callsOf('shot_tags_clear')).toEqual([{ shot_ids: [5, 7] }]);
    expect(screen.getByText('Cleared tags on 2 screenshots')).toBeTruthy();
  });

  it('draws a card\'s thumbnail once the card comes near the visible part of the grid, fetched lazily', async () => {
    vi.stubGlobal('IntersectionObserver', FakeIntersectionObserver);
    await mount();
    const img = (name: string) => card(name).querySelector('img');
    expect([img('clip@2.00.png'), img('clip@4.00.png')]).toEqual([null, null]);
    const io = FakeIntersectionObserver.last!;
    expect(io.options.root).toBe(document.querySelector('.cls-grid'));
    act(() => io.fire([card('clip@4.00.png').querySelector('.cls-thumb')!, true]));
    expect(img('clip@2.00.png')).toBeNull();
    expect(img('clip@4.00.png')!.getAttribute('loading')).toBe('lazy');
    expect(img('clip@4.00.png')!.getAttribute('alt')).toBe('clip@4.00.png');
  });

  it.each([
    ['the tab closes', (view: { unmount: () => void }) => view.unmount()],
    ['another shot is selected', () => fireEvent.click(card('clip@4.00.png'))],
  ])('sends a pending focus-text save at once when %s', async (_what, leave) => {
    fake.on('shots_list', [shot(5, 'clip@2.00.png', 2, { featured: 1 }), shot(6, 'clip@4.00.png', 4)]).on('shot_set_focus', null);
    const view = await mount();
    fireEvent.click(card('clip@2.00.png'));
    await waitUntil(() => screen.queryByRole('button', { name: /Add key-image notes/ }), 'the notes of the selected shot');
    fireEvent.click(screen.getByRole('button', { name: /Add key-image notes/ }));
    fireEvent.change(screen.getByLabelText('Purpose'), { target: { value: 'proves the loan' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    expect(fake.callsOf('shot_set_focus')).toEqual([]);
    leave(view);
    await waitUntil(() => fake.callsOf('shot_set_focus').length > 0, 'shot_set_focus');
    expect(fake.callsOf('shot_set_focus')).toEqual([{ shot_id: 5, purpose: 'proves the loan', note: '' }]);
  });

  describe('with more shots than the grid box shows', () => {
    // The grid box 616 x 330 px (three cards of 190 px a row) and cards 100 px high, as a
    // browser would lay them out; jsdom lays out nothing.
    const sized = (el: Element) => el.classList.contains('cls-grid');
    beforeEach(() => {
      vi.spyOn(HTMLElement.prototype, 'clientWidth', 'get').mockImplementation(function (this: HTMLElement) {
        return sized(this) ? 616 : 0;
      });
      vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockImplementation(function (this: HTMLElement) {
        return sized(this) ? 330 : 0;
      });
      vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function (this: HTMLElement) {
        return { height: this.classList.contains('cls-card') ? 100 : 0 } as DOMRect;
      });
      const style = window.getComputedStyle.bind(window);
      vi.spyOn(window, 'getComputedStyle').mockImplementation((el: Element) =>
        sized(el) ? ({ rowGap: '10px', paddingTop: '8px' } as CSSStyleDeclaration) : style(el),
      );
      localStorage.setItem('nubix.classify.col', '190');
      fake.on('shots_list', Array.from({ length: 3000 }, (_, i) => shot(100 + i, `clip@${i}.00.png`, i)));
    });
    afterEach(() => {
      vi.restoreAllMocks();
      localStorage.clear();
    });

    const drawnNames = () => [...document.querySelectorAll('.cls-grid .cls-card .cls-name')].map((n) => n.textContent);
    /** Scrolls the grid box; the cards follow on the next frame, the first drawn one is `first`. */
    const scrollTo = async (top: number, first: string) => {
      const grid = document.querySelector('.cls-grid') as HTMLElement;
      grid.scrollTop = top;
      fireEvent.scroll(grid);
      await waitFor(() => expect(drawnNames()[0]).toBe(first));
    };

    it('draws only the cards near the view, with the rows left out kept as space, and follows the scrolling', async () => {
      await mount();
      expect(screen.getByText('3,000 shots · 0 selected')).toBeTruthy();
      expect(drawnNames()).toEqual(Array.from({ length: 18 }, (_, i) => `clip@${i}.00.png`));
      const spaces = () => [...document.querySelectorAll('.cls-grid-space')].map((el) => (el as HTMLElement).style.height);
      expect(spaces()).toEqual([`${994 * 110 - 10}px`]);
      await scrollTo(8 + 500 * 110, 'clip@1491.00.png');
      expect(drawnNames()).toContain('clip@1500.00.png');
      expect(drawnNames().length).toBeLessThan(40);
      expect(spaces()).toEqual([`${497 * 110 - 10}px`, `${(1000 - 507) * 110 - 10}px`]);
    });

    it('selects a Shift range across cards that are no longer drawn, and keeps it while they come and go', async () => {
      await mount();
      fireEvent.click(card('clip@1.00.png'));
      await scrollTo(8 + 500 * 110, 'clip@1491.00.png');
      expect(card('clip@1.00.png')).toBeUndefined();
      fireEvent.click(card('clip@1500.00.png'), { shiftKey: true });
      expect(screen.getByText('3,000 shots · 1,500 selected')).toBeTruthy();
      fireEvent.click(card('clip@1502.00.png'), { ctrlKey: true });
      expect(screen.getByText('3,000 shots · 1,501 selected')).toBeTruthy();
      await scrollTo(0, 'clip@0.00.png');
      expect(card('clip@1.00.png').className).toBe('cls-card sel');
      expect(card('clip@0.00.png').className).toBe('cls-card');
    });
  });
});
