import { beforeEach, describe, expect, it } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../testing/fakeBridge';
import { setDemoMode } from './demoMode';
import {
  applyTags, createTag, currentTags, deleteTag, linksOf, loadLinks, loadTags, nextTagColor, resetTagStore,
  setCurrentEvidenceItem, stickyTags, tagColor, tagForKey, tagGlyphShape, tagPalette, toggleStickyTag, updateTag,
} from './tagStore';

describe('how a tag looks', () => {
  it.each([
    [{ id: 12, color: '#a1B2c3' }, '#a1B2c3', 'diamond'],
    [{ id: 12, color: 'red' }, '#D55E00', 'diamond'],
    [{ id: 12, color: '' }, '#D55E00', 'diamond'],
    [{ id: 1, color: '' }, '#0072B2', 'circle'],
    [{ id: 9, color: '' }, '#5D3A9B', 'circle'],
    [{ id: 0, color: '' }, '#0072B2', 'circle'],
    [{ id: -4, color: '' }, '#0072B2', 'circle'],
  ])('%j is drawn in %s as a %s', (tag, color, shape) => {
    expect(tagColor(tag)).toBe(color);
    expect(tagGlyphShape(tag.id)).toBe(shape);
  });
});

describe('the colour of a new tag', () => {
  const all = tagPalette.map((color, i) => ({ color: i === 3 ? color.toLowerCase() : color }));
  it.each([
    ['an empty dictionary', [], '#0072B2'],
    ['the first two taken, one in lower case', [{ color: '#0072B2' }, { color: '#d55e00' }], '#009E73'],
    ['tags without a colour ignored', [{ color: '' }, { color: null }, { color: '#0072B2' }], '#D55E00'],
    ['all ten used by eleven tags', [...all, { color: '#123456' }], '#D55E00'],
    ['all ten used by ten tags', all, '#0072B2'],
  ])('%s gives %s', (_what, tags, colour) => {
    expect(nextTagColor(tags)).toBe(colour);
  });
});

describe('cache', () => {
  let fake: FakeBridge;
  beforeEach(() => {
    resetTagStore();
    fake = installFakeBridge().on('tag_list', [{ id: 1, name: 'a' }]).on('shot_tags_map', { links: [{ shotId: 7, tagIds: [5], primaryTagId: 5 }] });
  });

  it('reads the dictionary once per case unless forced, and every time while it is empty', async () => {
    await loadTags('case-1');
    await loadTags('case-1');
    await loadTags('case-1', true);
    expect(fake.callsOf('tag_list')).toHaveLength(2);
    fake.on('tag_list', []);
    await loadTags('case-2');
    await loadTags('case-2');
    expect(fake.callsOf('tag_list')).toHaveLength(4);
  });

  it('reads the links once per set of evidence items, in any order', async () => {
    await loadLinks(['a', 'b']);
    await loadLinks(['b', 'a']);
    expect(fake.callsOf('shot_tags_map')).toEqual([{ project_ids: ['a', 'b'] }]);
    expect(linksOf(7)).toEqual({ shotId: 7, tagIds: [5], primaryTagId: 5 });
    expect(linksOf(8)).toEqual({ shotId: 8, tagIds: [], primaryTagId: null });
  });
});

describe('operations of the player and the editor', () => {
  let fake: FakeBridge;
  const tags = [
    { id: 1, name: 'a', shortcut: null },
    { id: 2, name: 'b', shortcut: 3 },
    { id: 3, name: 'c', shortcut: null },
  ];
  beforeEach(() => {
    resetTagStore();
    localStorage.clear();
    setDemoMode(false);
    fake = installFakeBridge()
      .on('tag_list', tags)
      .on('shot_tags_map', { links: [{ shotId: 7, tagIds: [5], primaryTagId: 5 }] })
      .on('shot_tags_apply', { added: 1, removed: 0, skipped: 0, repinned: 0 })
      .on('tag_create', { id: 4, name: 'd' });
  });

  it.each([
    [3, 'b'],
    [1, 'a'],
    [2, 'b'],
    [4, undefined],
  ])('the key %i picks %s', async (n, name) => {
    await loadTags('case-1');
    expect(tagForKey(n)?.name).toBe(name);
  });

  it('follows a tag application locally: added at the end, removed ones gone, primary moved on', async () => {
    await loadLinks(['p1']);
    await applyTags([7], [3], []);
    expect(linksOf(7)).toEqual({ shotId: 7, tagIds: [5, 3], primaryTagId: 5 });
    await applyTags([7], [], [5]);
    expect(linksOf(7)).toEqual({ shotId: 7, tagIds: [3], primaryTagId: 3 });
    expect(fake.calls.filter((c) => c.cmd === 'shot_tags_map')).toHaveLength(1);
  });

  it('reads the links again after an application when none were loaded', async () => {
    setCurrentEvidenceItem('p1');
    await applyTags([7], [3], []);
    expect(fake.calls.find((c) => c.cmd === 'shot_tags_map')?.args).toEqual({ project_ids: ['p1'] });
  });

  it('refuses to apply tags in presentation mode without sending anything', async () => {
    setDemoMode(true);
    await expect(applyTags([7], [3], [])).rejects.toThrow('DEMO_BLOCKED');
    expect(fake.calls.some((c) => c.cmd === 'shot_tags_apply')).toBe(false);
  });

  it('leaves the links as they were when the application fails', async () => {
    await loadLinks(['p1']);
    fake.on('shot_tags_apply', () => Promise.reject({ code: 'SHOT.NOT_FOUND', detail: 'x' }));
    await expect(applyTags([7], [3], [])).rejects.toMatchObject({ code: 'SHOT.NOT_FOUND' });
    expect(linksOf(7).tagIds).toEqual([5]);
  });

  it('creates a tag and reloads the dictionary of the cached case', async () => {
    await loadTags('case-1');
    const tag = await createTag('d', 'Dee');
    expect(tag.id).toBe(4);
    expect(fake.calls.find((c) => c.cmd === 'tag_create')?.args).toEqual({ name: 'd', name_long: 'Dee' });
    expect(fake.calls.filter((c) => c.cmd === 'tag_list')).toHaveLength(2);
  });

  it('toggles sticky tags per item and reads damaged storage leniently', () => {
    expect(toggleStickyTag('p1', 2)).toEqual([2]);
    expect(toggleStickyTag('p1', 5)).toEqual([2, 5]);
    expect(toggleStickyTag('p1', 2)).toEqual([5]);
    expect(stickyTags('p2')).toEqual([]);
    localStorage.setItem('nubix.tags.sticky.p3', '[1,"x",2]');
    expect(stickyTags('p3')).toEqual([1, 2]);
    localStorage.setItem('nubix.tags.sticky.p3', '{bad');
    expect(stickyTags('p3')).toEqual([]);
    expect(stickyTags('')).toEqual([]);
  });

  it('renames a tag under the formal-name key the backend reads, then reloads the dictionary', async () => {
    await loadTags('case-1');
    fake.on('tag_update', { id: 2, name: 'bb', nameLong: 'Bee' });
    expect((await updateTag(2, { name: 'bb', nameLong: 'Bee' })).name).toBe('bb');
    await updateTag(2, { nameLong: 'B' });
    expect(fake.callsOf('tag_update')).toEqual([{ id: 2, name: 'bb', name_long: 'Bee' }, { id: 2, name_long: 'B' }]);
    expect(fake.callsOf('tag_list')).toHaveLength(3);
  });

  it('deletes a tag, then reloads the dictionary and the links of the current item (or of none)', async () => {
    await loadTags('case-1');
    fake.on('tag_delete', { unlinked: 3, repinned: 1 });
    expect(await deleteTag(2)).toEqual({ unlinked: 3, repinned: 1 });
    expect(fake.callsOf('shot_tags_map')).toEqual([{ project_ids: [] }]);
    setCurrentEvidenceItem('p1');
    await deleteTag(2);
    expect(fake.callsOf('shot_tags_map').at(-1)).toEqual({ project_ids: ['p1'] });
    expect(fake.callsOf('tag_list')).toHaveLength(3);
  });

  it('keeps the cached dictionary when a deletion fails', async () => {
    await loadTags('case-1');
    fake.on('tag_delete', () => Promise.reject({ code: 'TAG.NOT_FOUND', detail: 'x' }));
    await expect(deleteTag(9)).rejects.toMatchObject({ code: 'TAG.NOT_FOUND' });
    expect(currentTags()).toHaveLength(3);
    expect(fake.callsOf('tag_list')).toHaveLength(1);
  });
});
