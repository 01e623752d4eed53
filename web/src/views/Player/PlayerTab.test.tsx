import { fireEvent, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { setDemoMode } from '../../index/demoMode';
import { stickyTags } from '../../index/tagStore';
import { project, video } from '../../testing/caseFixtures';
import { installFakeBridge, type FakeBridge } from '../../testing/fakeBridge';
import { waitUntil, waitUntilIdle } from '../../testing/waitUntil';
import { closeTab, mountTab, openTabCase, shotRow, tagRow as tag } from '../../testing/tabFixtures';
import PlayerTab from './PlayerTab';

const shot = (id: number, name: string, timeSecs: number, over: Record<string, unknown> = {}) =>
  shotRow(id, name, timeSecs, { thumbRelPath: `p1/shots/.thumbs/${name}`, ...over });

let fake: FakeBridge;

beforeEach(() => {
  openTabCase([project('p1', { videos: [video('v1', ['/in/clip.mp4'])], currentVideoId: 'v1' })]);
  fake = installFakeBridge()
    .on('media_server_base', 'http://127.0.0.1:9/k')
    .on('transcode_default_preset', 'medium')
    .on('probe_ffmpeg', null)
    .on('file_exists', true)
    .on('shots_list_video', [shot(5, 'clip@2.00.png', 2), shot(6, 'clip@<i>4</i>.png', 4, { featured: 1 })])
    .on('shots_backfill_thumbs', 0)
    .on('video_categories', [['v1', 2]])
    .on('shot_annotations_all', [])
    .on('tag_list', [tag(1, 'One'), tag(2, 'Locked'), tag(3, 'Three')])
    .on('shot_tags_map', { links: [] })
    .on('shot_tags_apply', { added: 1, removed: 0, skipped: 0, repinned: 0 })
    .on('video_meta', () => Promise.reject({ code: 'VIDEO.PROBE_FAILED', detail: 'x' }))
    .on('project_patch', null)
    .on('video_set_position', null)
    .on('shot_caption_get', null)
    .on('shot_notes_list', []);
});
afterEach(closeTab);

const mount = () => mountTab(<PlayerTab />);

const cell = (name: string) =>
  [...document.querySelectorAll('.shot-strip .cell img')].find((i) => i.getAttribute('alt') === name)!.closest('li') as HTMLElement;

describe('player tab', () => {
  it('plays the current video from the media server and lists its shots by time, names as text', async () => {
    await mount();
    const el = screen.getByLabelText('Video') as HTMLVideoElement;
    expect(el.getAttribute('src')).toBe('http://127.0.0.1:9/k/stream?path=%2Fin%2Fclip.mp4');
    expect(el.crossOrigin).toBe('anonymous');
    const names = [...document.querySelectorAll('.shot-strip .cell img')].map((i) => i.getAttribute('alt'));
    expect(names).toEqual(['clip@2.00.png', 'clip@<i>4</i>.png']);
    expect(document.querySelector('.shot-strip i')).toBeNull();
    const thumb = cell('clip@2.00.png').querySelector('img')!.getAttribute('src');
    expect(thumb).toBe('http://127.0.0.1:9/k/stream?path=%2Fcases%2FA%2Fp1%2Fshots%2F.thumbs%2Fclip%402.00.png&v=5');
  });

  it('restores the star and shows the error when the mark cannot be stored', async () => {
    fake.on('shot_set_featured', () => Promise.reject({ code: 'DB.WRITE_FAILED', detail: 'read-only' }));
    await mount();
    fireEvent.click(cell('clip@2.00.png'));
    await waitUntil(() => document.querySelector('.player-detail .detail-image .te-star'), 'the detail of the shot');
    const star = document.querySelector('.player-detail .detail-image .te-star') as HTMLElement;
    fireEvent.click(star);
    expect(star.className).toContain('on');
    await waitUntil(() => screen.queryByRole('alert') && !star.className.includes('on'), 'the error and the star put back');
    expect(star.className).not.toContain('on');
    expect(fake.callsOf('shot_set_featured')).toEqual([{ shot_id: 5, featured: true }]);
    expect(screen.getByRole('alert').textContent).toContain('read-only');
  });

  it('restores the focus texts when they cannot be stored', async () => {
    fake.on('shot_set_focus', () => Promise.reject({ code: 'DB.WRITE_FAILED', detail: 'busy' }));
    await mount();
    fireEvent.click(cell('clip@<i>4</i>.png'));
    await waitUntil(() => screen.queryByText(/Add key-image notes/), 'the detail of the shot');
    fireEvent.click(screen.getByText(/Add key-image notes/));
    fireEvent.change(screen.getByPlaceholderText('One sentence, e.g. proves the loan agreement'), { target: { value: 'P' } });
    fireEvent.click(screen.getByText('Save'));
    await waitUntil(() => fake.callsOf('shot_set_focus').length > 0 && screen.queryByText(/Add key-image notes/), 'the refused texts put back');
    expect(fake.callsOf('shot_set_focus')).toEqual([{ shot_id: 6, purpose: 'P', note: '' }]);
    expect(screen.getByText(/Add key-image notes/)).toBeTruthy();
  });

  it('keeps a shot in the strip and shows the error when its record cannot be deleted', async () => {
    fake.on('shot_remove_image_set', false).on('shot_remove', () => Promise.reject({ code: 'DB.WRITE_FAILED', detail: 'locked' })).on('remove_file', null);
    await mount();
    fireEvent.click(cell('clip@2.00.png').querySelector('.del')!);
    await waitUntil(() => screen.queryByRole('alert'), 'the error');
    expect(screen.getByRole('alert').textContent).toContain('locked');
    expect(cell('clip@2.00.png')).toBeTruthy();
    expect(fake.callsOf('remove_file')).toEqual([]);
  });

  it('deletes a shot: record, then image, then the notice', async () => {
    fake.on('shot_remove_image_set', false).on('shot_remove', null).on('remove_file', null);
    await mount();
    fake.on('shots_list_video', [shot(6, 'clip@<i>4</i>.png', 4)]);
    fireEvent.click(cell('clip@2.00.png').querySelector('.del')!);
    await waitUntil(() => screen.queryByRole('alert') && screen.queryByAltText('clip@2.00.png') === null, 'the notice and the shot gone');
    expect(fake.callsOf('shot_remove')).toEqual([{ rel_path: 'p1/shots/raw/clip@2.00.png' }]);
    expect(fake.callsOf('remove_file')).toEqual([{ path: '/cases/A/p1/shots/raw/clip@2.00.png' }]);
    expect(screen.getByRole('alert').textContent).toBe('Deleted: clip@2.00.png');
    expect(screen.queryByAltText('clip@2.00.png')).toBeNull();
  });

  it.each([
    ['no selection: the digit toggles the preset', false, '3', [], [3]],
    ['a locked tag only tells it is locked', false, '2', [], []],
  ])('%s', async (_name, _sel, key, applied, sticky) => {
    await mount();
    fireEvent.keyDown(window, { key });
    await waitUntilIdle();
    expect(fake.callsOf('shot_tags_apply')).toEqual(applied);
    expect(stickyTags('p1')).toEqual(sticky);
    if (key === '2') expect(screen.getByRole('alert').textContent).toContain('Preset on this video');
  });

  it('with a shot selected, a digit toggles the tag on that shot', async () => {
    await mount();
    fireEvent.click(cell('clip@2.00.png'));
    await waitUntil(() => document.querySelector('.player-detail .detail-image'), 'the detail of the shot');
    fireEvent.keyDown(window, { key: '1' });
    await waitUntil(() => fake.callsOf('shot_tags_apply').length > 0, 'shot_tags_apply');
    expect(fake.callsOf('shot_tags_apply')).toEqual([{ shot_ids: [5], add_tag_ids: [1], remove_tag_ids: [] }]);
  });

  it('in presentation mode digits, Enter and deletion change nothing', async () => {
    fake.on('shot_remove', null).on('shot_remove_image_set', false).on('remove_file', null);
    await mount();
    setDemoMode(true);
    fireEvent.click(cell('clip@2.00.png'));
    for (const key of ['1', 'Enter', 'Delete']) fireEvent.keyDown(window, { key });
    fireEvent.click(cell('clip@2.00.png').querySelector('.del')!);
    await waitUntilIdle();
    expect(fake.callsOf('shot_tags_apply')).toEqual([]);
    expect(fake.callsOf('shot_remove')).toEqual([]);
    expect(fake.callsOf('shot_write_target')).toEqual([]);
    expect(stickyTags('p1')).toEqual([]);
  });

  it('keys typed into the step field neither step nor capture', async () => {
    await mount();
    const field = screen.getByLabelText(/Step/, { selector: 'input' });
    fireEvent.keyDown(field, { key: 'Enter' });
    fireEvent.keyDown(field, { key: '1' });
    await waitUntilIdle();
    expect(stickyTags('p1')).toEqual([]);
  });

  it('keeps Play, Capture and the steps disabled until the current file has loaded; Enter then writes nothing', async () => {
    await mount();
    for (const name of ['Play', 'Capture']) expect((screen.getByText(name) as HTMLButtonElement).disabled).toBe(true);
    for (const title of ['Step back', 'Step forward', 'To the start', 'To the end']) expect((screen.getByTitle(title) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.keyDown(window, { key: 'Enter' });
    await waitUntil(() => screen.queryByRole('alert'), 'the notice');
    expect(screen.getByRole('alert').textContent).toBe('Open a video before taking a screenshot');
    expect(fake.callsOf('shot_write_target')).toEqual([]);
  });

  it.each([
    ['the file\'s own rate', { duration: 20, fps: 25 }, '25.0 fps · frame 300', 'frame 301', 12.04],
    ['the estimate for a file that gives none', { duration: 20, fps: null }, '30.0 fps · frame 360', 'frame 361', 361 / 30],
  ])('the frame line reads %s and a one-frame step shows the next frame', async (_name, meta, line, next, landing) => {
    fake.on('video_meta', meta).on('video_file_set', null);
    await mount();
    const el = screen.getByLabelText('Video') as HTMLVideoElement;
    Object.defineProperty(el, 'duration', { value: 20, configurable: true });
    fireEvent.loadedMetadata(el);
    el.currentTime = 12.016;
    fireEvent.timeUpdate(el);
    const info = () => document.querySelector('.player-frame-info')!.textContent;
    await waitUntil(() => info()!.includes(line), 'the frame line of the file');
    expect(info()).toContain(line);
    fireEvent.keyDown(window, { key: 'ArrowRight', shiftKey: true });
    await waitUntil(() => info()!.includes(next), 'the frame line after one step');
    expect(info()).toContain(next);
    expect(el.currentTime).toBeCloseTo(landing, 4);
    // The playlist's durations and the frame line share one probe of the file.
    expect(fake.callsOf('video_meta')).toEqual([{ path: '/in/clip.mp4', ffmpeg_path: null }]);
  });

  it('stores the capture mode and reads any other stored text as single', async () => {
    localStorage.setItem('nubix.player.capturemode', 'burst');
    await mount();
    expect(screen.getByText('Single').getAttribute('aria-pressed')).toBe('true');
    const area = document.querySelector('.player-area') as HTMLElement;
    area.focus();
    fireEvent.keyDown(area, { key: 'Tab' });
    expect(localStorage.getItem('nubix.player.capturemode')).toBe('continuous');
    expect(screen.getByRole('button', { name: 'Continuous' }).getAttribute('aria-pressed')).toBe('true');
    expect(document.querySelector('.player-mode-flash')?.textContent).toBe('Continuous');
  });

  it.each([
    ['a toolbar button', () => screen.getByText('Single')],
    ['the close button of the keyboard hint over the picture', () => document.querySelector('.player-hint button') as HTMLElement],
    ['nothing (the page)', () => document.body],
  ])('Tab with the focus on %s moves the focus and keeps the capture mode', async (_where, target) => {
    await mount();
    const el = target();
    el.focus();
    const event = new KeyboardEvent('keydown', { key: 'Tab', bubbles: true, cancelable: true });
    el.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(false);
    expect(localStorage.getItem('nubix.player.capturemode')).toBeNull();
  });

  it('f toggles the full-screen layout, Escape leaves it, and immersive mode hides playlist and strip', async () => {
    localStorage.setItem('nubix.player.detailw', '100');
    await mount();
    expect((document.querySelector('.player-detail') as HTMLElement).style.width).toBe('220px');
    fireEvent.keyDown(window, { key: 'f' });
    expect(document.querySelector('nav.playlist')).toBeNull();
    expect(screen.getByText('Exit full screen')).toBeTruthy();
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(document.querySelector('nav.playlist')).toBeTruthy();
    fireEvent.click(screen.getByText('Immersive'));
    expect(document.querySelector('nav.playlist')).toBeNull();
    expect(document.querySelector('.shot-strip')).toBeNull();
    fireEvent.click(screen.getByText('Leave immersive'));
    expect(document.querySelector('.shot-strip')).toBeTruthy();
  });
});
