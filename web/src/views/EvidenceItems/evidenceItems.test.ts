import { beforeEach, describe, expect, it, vi } from 'vitest';
import { adoptOpenedCase, activeProjectView, resetCurrentCase } from '../../index/currentCase';
import type { VideoView } from '../../index/types';
import { caseInfo, project, snapshot, video } from '../../testing/caseFixtures';
import { installFakeBridge, type FakeBridge } from '../../testing/fakeBridge';
import { waitUntil } from '../../testing/waitUntil';
import { addImageSet, addVideosReporting, naturalSort, sortDropped } from './addMaterial';
import { groupCategories, nameCheck } from './Categories';
import { columnTemplate, COLUMNS_KEY, defaultColumnWidths, fitStep, GIVE_WAY, hiddenColumns, loadColumnWidths, resizedWidth } from './columns';
import { findFileId, groupTrust, withMark } from './Trust';
import { dropRow, moveSelected, sortVideos } from './videoOrder';

const v = (name: string, createdMs?: number): VideoView => ({
  id: name, kind: 'video', path: `/in/${name}`, files: [`/in/${name}`], name: '', filesMeta: {}, fileIds: {},
  position: 0, addedMs: 0, done: false, ...(createdMs === undefined ? {} : { createdMs }),
});
const names = (list: VideoView[] | null) => list?.map((x) => x.id) ?? null;
const five = ['1', '2', '3', '4', '5'].map((n) => v(n));

describe('order', () => {
  it.each([
    ['up: 3 and 5 of five', ['3', '5'], 'up', ['1', '3', '5', '2', '4']],
    ['down: 2', ['2'], 'down', ['1', '3', '2', '4', '5']],
    ['up: the first', ['1'], 'up', null],
    ['down: the two last', ['4', '5'], 'down', null],
    ['nothing selected', [], 'up', null],
  ] as const)('%s', (_label, selected, direction, order) => {
    const paths = new Set(selected.map((n) => `/in/${n}`));
    expect(names(moveSelected(five, paths, direction))).toEqual(order);
  });

  it('a dropped row goes where it is dropped; on itself nothing changes', () => {
    expect(names(dropRow(five, 4, 1))).toEqual(['1', '5', '2', '3', '4']);
    expect(dropRow(five, 2, 2)).toBeNull();
  });

  it('sorts by name or creation time in either direction, keeping equal ones in order', () => {
    const list = [v('b.mp4', 5), v('a.mp4', 9), { ...v('b.mp4', 1), id: 'b2' }];
    expect(names(sortVideos(list, 'name', -1))).toEqual(['b.mp4', 'b2', 'a.mp4']);
    expect(names(sortVideos(list, 'created', 1))).toEqual(['b2', 'b.mp4', 'a.mp4']);
    expect(names(sortVideos([v('x'), v('y', 3)], 'created', 1))).toEqual(['x', 'y']);
  });
});

describe('column widths', () => {
  beforeEach(() => localStorage.clear());

  it.each([
    ['eight entries', [1, 2, 3, 4, 5, 6, 7, 8], [...defaultColumnWidths]],
    ['not JSON', '[', [...defaultColumnWidths]],
    ['a narrow trust column', [60, 200, 150, 80, 50, 86, 52, 82, 64], [60, 200, 150, 132, 50, 86, 52, 82, 64]],
    ['a trust column that is no number', [60, 200, 150, 'x', 50, 86, 52, 82, 64], [60, 200, 150, 132, 50, 86, 52, 82, 64]],
  ])('%s', (_label, stored, widths) => {
    localStorage.setItem(COLUMNS_KEY, typeof stored === 'string' ? stored : JSON.stringify(stored));
    expect(loadColumnWidths()).toEqual(widths);
  });

  it('the table gives way one step per measure while it is too wide, and takes the step back only in a wider box', () => {
    // Too wide in a box of 700: step after step, each remembering the box it was taken in.
    let given = fitStep([], 700, true);
    expect(given).toEqual([700]);
    given = fitStep(given, 700, true);
    expect(given).toEqual([700, 700]);
    // Fits now: nothing changes, and the very same state comes back (no new drawing).
    expect(fitStep(given, 700, false)).toBe(given);
    // The box narrows and it still fits: nothing comes back.
    expect(fitStep(given, 650, false)).toBe(given);
    // A wider box gives back the last step only; a step that then overflows is taken again, now
    // remembered at the wider box, so the two never alternate in one box.
    const back = fitStep(given, 760, false);
    expect(back).toEqual([700]);
    expect(fitStep(back, 760, true)).toEqual([700, 760]);
    expect(fitStep([700, 760], 760, false)).toEqual([700, 760]);
    // Everything that can give way has: the table scrolls rather than lose more.
    const all = GIVE_WAY.map(() => 500);
    expect(fitStep(all, 400, true)).toBe(all);
  });

  it('gives way with the least needed columns first, the name keeping its width until two have gone; index, name and actions stay', () => {
    const steps = GIVE_WAY.map((_, i) => [...hiddenColumns(GIVE_WAY.slice(0, i + 1).map(() => 1))]);
    expect(steps).toEqual([[7], [7, 4], [7, 4], [7, 4, 6], [7, 4, 6, 5], [7, 4, 6, 5, 3], [7, 4, 6, 5, 3, 2]]);
    expect(GIVE_WAY.indexOf('name')).toBe(2);
    for (const kept of [0, 1, 8]) expect(GIVE_WAY).not.toContain(kept);
  });

  it.each([
    ['all columns, the name at least its own width', [], [
      'minmax(min-content, 52px)', 'minmax(240px, 1fr)', 'minmax(min-content, 170px)', 'minmax(min-content, 132px)',
      'minmax(min-content, 50px)', 'minmax(min-content, 86px)', 'minmax(min-content, 52px)', 'minmax(min-content, 82px)',
      'minmax(min-content, 64px)']],
    ['transcode and clips gone, the name still at its width', [900, 800], [
      'minmax(min-content, 52px)', 'minmax(240px, 1fr)', 'minmax(min-content, 170px)', 'minmax(min-content, 132px)',
      'minmax(min-content, 86px)', 'minmax(min-content, 52px)', 'minmax(min-content, 64px)']],
    ['then the name given way to 120 pixels', [900, 800, 700], [
      'minmax(min-content, 52px)', 'minmax(120px, 1fr)', 'minmax(min-content, 170px)', 'minmax(min-content, 132px)',
      'minmax(min-content, 86px)', 'minmax(min-content, 52px)', 'minmax(min-content, 64px)']],
  ])('column sizes: %s', (_label, given, tracks) => {
    expect(columnTemplate(defaultColumnWidths, given)).toBe(tracks.join(' '));
  });

  it('narrow stored widths: the name never below 120, the lists never below 96', () => {
    const narrow = [40, 60, 40, 40, 40, 40, 40, 40, 40];
    expect(columnTemplate(narrow, []).split(' minmax').slice(1, 4)).toEqual(['(120px, 1fr)', '(min-content, 96px)', '(min-content, 96px)']);
  });

  it('a grip moves a column between 40 and 600 pixels', () => {
    expect(resizedWidth(240, 1000)).toBe(600);
    expect(resizedWidth(240, -1000)).toBe(40);
    expect(resizedWidth(240, 10)).toBe(250);
  });
});

describe('dropped files and names', () => {
  it('sorts dropped paths by kind, letter case ignored', () => {
    expect(sortDropped(['/a/clip.MP4', '/a/p.JPG', '/a/notes.txt', '/a/noext', '/a/x.m2ts'])).toEqual({
      images: ['/a/p.JPG'],
      videos: ['/a/clip.MP4', '/a/x.m2ts'],
      others: ['/a/notes.txt', '/a/noext'],
    });
  });

  it('counts numbers as numbers', () => {
    expect(naturalSort(['/p/img10.png', '/p/IMG2.png', '/p/img1.png'])).toEqual(['/p/img1.png', '/p/IMG2.png', '/p/img10.png']);
  });

  it('groups categories by video and trust marks by file, a later mark replacing an earlier one', () => {
    expect(groupCategories([['v1', 3], ['v2', 5], ['v1', 4]])).toEqual({ v1: [3, 4], v2: [5] });
    expect(groupTrust([[7, 'a', '1'], [8, 'a', '2'], [7, 'b', '3'], [7, 'a', '4']])).toEqual({
      7: [['a', '4'], ['b', '3']],
      8: [['a', '2']],
    });
    expect(withMark([['a', '1'], ['b', '2']], 'a', '')).toEqual([['b', '2']]);
    expect(withMark([['a', '1']], 'a', '9')).toEqual([['a', '9']]);
  });

  it.each([
    ['', '', ''],
    ['一二三四五六七', '', 'At most 6 Chinese characters'],
    ['abcdefghijklmnopq', '', 'At most 16 characters'],
    ['Scene', 'x'.repeat(49), 'At most 48 characters'],
    ['Scene', 'x'.repeat(48), ''],
  ])('category names %j / %j check as %j', (short, long, message) => {
    expect(nameCheck(short, long, (k) => ({ 'tag.dlg.name.cjk': 'At most 6 Chinese characters', 'tag.dlg.name.len': 'At most 16 characters', 'tag.dlg.long.len': 'At most 48 characters' })[k] ?? k)).toBe(message);
  });
});

describe('adding material', () => {
  let fake: FakeBridge;
  const notices: string[] = [];
  const ctx = { inProgress: new Set<string>(), notice: (t: string) => void notices.push(t), alive: () => true };

  beforeEach(() => {
    resetCurrentCase();
    notices.length = 0;
    fake = installFakeBridge()
      .on('is_file', (a) => !(a.path as string).endsWith('/folder'))
      .on('video_add', (a) => a.video)
      .on('file_times', {})
      .on('file_exists', true)
      .on('video_meta', () => Promise.reject({ code: 'VIDEO.PROBE_FAILED', detail: 'x' }))
      .on('hash_video', { hash: 'ab', sizeBytes: 1, ms: 1 })
      .on('video_file_set', null)
      .on('project_patch', null)
      .on('create_dir', null)
      .on('image_set_create_shots', 3);
  });

  it('a failed copy into the case says so with its text and adds nothing', async () => {
    adoptOpenedCase(snapshot([project('p1')], { case: caseInfo({ copyVideosToCase: true }) }), '/cases/A');
    fake.on('copy_video_into_case', () =>
      Promise.reject({ code: 'DIR.CREATE_FAILED', params: { path: '/cases/A/videos' }, detail: 'Not a directory (os error 20)' }));
    await addVideosReporting(['/in/a.mp4', '/in/b.mp4'], ctx);
    expect(notices).toHaveLength(1);
    expect(notices[0]).toMatch(/^Failed to add video: a\.mp4, b\.mp4 \(.+\)$/);
    expect(fake.callsOf('video_add')).toEqual([]);
    expect(ctx.inProgress.size).toBe(0);
  });

  it('with the copy on, the copy is the file and remembers where it came from', async () => {
    adoptOpenedCase(snapshot([project('p1')], { case: caseInfo({ copyVideosToCase: true }) }), '/cases/A');
    fake.on('copy_video_into_case', '/cases/A/videos/a(1).mp4');
    await addVideosReporting(['/in/a.mp4'], ctx);
    const file = (fake.callsOf('video_add')[0]!.video as { files: { originFilepath: string; inCaseFileName: string }[] }).files[0]!;
    expect(file).toMatchObject({ originFilepath: '/in/a.mp4', inCaseFileName: 'a(1).mp4' });
  });

  it('skips what the item already holds and names what is no file', async () => {
    adoptOpenedCase(snapshot([project('p1', { videos: [video('v1', ['/in/a.mp4'])] })]), '/cases/A');
    await addVideosReporting(['/in/a.mp4', '/in/folder'], ctx);
    expect(fake.callsOf('video_add')).toEqual([]);
    expect(notices).toEqual(['Ignored 1 non-video item (folder or no permission): folder']);
  });

  it('an image set is copied into the shots folder in counting order and named after its first picture', async () => {
    adoptOpenedCase(snapshot([project('p1')]), '/cases/A');
    fake.on('copy_file_to_dir', (a) => `${a.dir}/${(a.src as string).split('/').pop()}`);
    await addImageSet('', ['/p/img10.png', '/p/img2.png', '/p/img1.png'], ctx);
    expect(fake.callsOf('copy_file_to_dir').map((c) => c.src)).toEqual(['/p/img1.png', '/p/img2.png', '/p/img10.png']);
    const added = fake.callsOf('video_add')[0]!.video as { name: string; kind: string };
    expect(added).toMatchObject({ name: 'img1', kind: 'images' });
    expect(activeProjectView().videos[0]!.files[0]).toBe('/cases/A/p1/shots/raw/img1.png');
    await waitUntil(() => fake.callsOf('image_set_create_shots').length > 0, 'image_set_create_shots');
    expect(fake.callsOf('image_set_create_shots')).toHaveLength(1);
  });

  it.each([
    ['shots that cannot be made are said', () => Promise.reject({ code: 'DB.SAVE_FAILED', detail: 'disk full' }),
      ['The images were added, but their screenshots could not be made: Could not save the case data: disk full']],
    ['a backend without shots has none to make', undefined, []],
  ])('an image set is stored whatever becomes of its shots: %s', async (_label, handler, said) => {
    adoptOpenedCase(snapshot([project('p1')]), '/cases/A');
    fake.on('copy_file_to_dir', (a) => `${a.dir}/${(a.src as string).split('/').pop()}`);
    fake.handlers.delete('image_set_create_shots');
    if (handler) fake.on('image_set_create_shots', handler);
    expect(await addImageSet('Scene', ['/p/img1.png'], ctx)).toBe(true);
    expect(fake.callsOf('image_set_create_shots')).toHaveLength(1);
    expect(notices).toEqual(said);
  });

  it('a file id is found in the video, then by path, then as its one id; else a notice', async () => {
    adoptOpenedCase(snapshot([project('p1')]), '/cases/A');
    const t = (k: string) => k;
    const notice = vi.fn();
    fake.on('video_file_id_by_path', 42);
    expect(await findFileId({ ...v('a'), fileIds: { '/in/a': 7 } }, '/in/a', notice, t)).toBe(7);
    expect(await findFileId(v('a'), '/in/a', notice, t)).toBe(42);
    fake.on('video_file_id_by_path', null);
    expect(await findFileId({ ...v('a'), fileIds: { '/other': 9 } }, '/in/a', notice, t)).toBe(9);
    expect(await findFileId(v('a'), '/in/a', notice, t)).toBeNull();
    expect(notice).toHaveBeenCalledWith('project_settings.trust.file.missing', 5000);
  });
});
