import { beforeEach, describe, expect, it } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../testing/fakeBridge';
import { loadLinks, loadTags, linksOf, resetTagStore, tagColor, tagGlyphShape } from './tagStore';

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
