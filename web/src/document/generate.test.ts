import { describe, expect, it } from 'vitest';
import {
  collectShotIds,
  countUngatheredFeatured,
  gatherFeaturedShots,
  generateDocumentModel,
  refreshCategoryGrids,
  syncModelWithShots,
  type GeneratorShot,
  type TagCategory,
} from './generate';
import { newDocumentModel, normalizeDocumentModel, type DocumentModel, type FeatureBlock, type GridBlock } from './model';

const shots: GeneratorShot[] = [
  { id: 1, fileId: 10, seq: 0, timeSecs: 30, name: 'a' },
  { id: 2, fileId: 10, seq: 0, timeSecs: 10, name: 'b', featured: true },
  { id: 3, fileId: 11, seq: 1, timeSecs: 5, name: 'c' },
  { id: 4, seq: 0, timeSecs: null, name: 'd' },
  { id: 5, seq: 0, timeSecs: 1, name: 'e' },
];
const cats: TagCategory[] = [
  { id: 7, name: 'Door', nameLong: 'Front door' },
  { id: 8, name: 'Car' },
  { id: 9, name: 'Empty' },
];
const tagMap: Record<number, number[]> = { 1: [7, 8], 2: [7], 3: [8], 4: [7] };
const tags = (id: number) => tagMap[id];

const gridIds = (m: DocumentModel, key: string) =>
  m.sections.find((s) => s.key === key)!.blocks.filter((b): b is GridBlock => b.kind === 'grid').map((g) => g.shotRefs.map((r) => r.shotId));
const featureIds = (m: DocumentModel) =>
  m.sections.map((s) => s.blocks.filter((b): b is FeatureBlock => b.kind === 'feature').map((f) => f.refs.map((r) => r.shotId)));

describe('generateDocumentModel', () => {
  const m = generateDocumentModel(newDocumentModel('A4'), shots, cats, tags, 'Item 3', ' Case 7 ', 'en-US');

  it('makes a front section and one chapter per category with shots, in the categories order', () => {
    expect(m.sections.map((s) => s.key)).toEqual(['front', 'cat:7', 'cat:8']);
    expect(m.sections[0].blocks.map((b) => b.kind)).toEqual(['cover', 'toc', 'source', 'notesIndex']);
    expect(m.sections[0].blocks[0]).toMatchObject({ title: 'Evidence Materials', subtitle: 'Case 7' });
    expect(m.page.header.text).toBe('Case 7 · Evidence book');
    expect(m.sections[1].page).toMatchObject({ header: { text: 'Door', enabled: true } });
    expect(m.sections[1].blocks[0]).toMatchObject({ kind: 'heading', text: 'Front door', level: 1, inToc: true });
  });

  it('puts a shot tagged twice in both chapters, sorted, with the featured shots in a feature block', () => {
    expect(gridIds(m, 'cat:7')).toEqual([[1, 4]]);
    expect(gridIds(m, 'cat:8')).toEqual([[1, 3]]);
    const feature = m.sections[1].blocks.find((b) => b.kind === 'feature') as FeatureBlock;
    expect(feature).toMatchObject({ title: '重点图', breakBefore: false, showMeta: true, showPurpose: true, refs: [{ shotId: 2, fileId: 10, featured: true }] });
    const grid = m.sections[1].blocks[1] as GridBlock;
    expect(grid).toMatchObject({ autoLayout: true, cols: 2, rows: 2, fillPct: 95, gap: 4, showCaption: true, captionSource: 'caption-or-name' });
    expect(grid.shotRefs[1]).toEqual({ shotId: 4, fileId: 0 });
  });

  it('gives a category whose shots are all featured a heading and a feature block but no grid', () => {
    const all = generateDocumentModel(newDocumentModel(), shots.map((s) => ({ ...s, featured: true })), cats, tags, 'x', '', 'en-US');
    expect(all.sections[1].blocks.map((b) => b.kind)).toEqual(['heading', 'feature']);
  });

  it('puts every shot in one fallback section when no shot has a tag', () => {
    const fb = generateDocumentModel(newDocumentModel(), shots, cats, () => [], 'Item', '', 'zh-CN');
    expect(fb.sections.map((s) => s.key)).toEqual(['front', 'cat:fallback']);
    expect(fb.sections[1].blocks[0]).toMatchObject({ kind: 'heading', text: '全部截图' });
    expect(gridIds(fb, 'cat:fallback')).toEqual([[5, 2, 1, 3, 4]]);
    expect((fb.sections[1].blocks[1] as GridBlock).autoLayout).toBeUndefined();
    expect(fb.page.header.text).toBe('Item · 证据册');
  });

  it('keeps a header that is not a default', () => {
    const base = newDocumentModel();
    base.page.header.text = 'My volume';
    expect(generateDocumentModel(base, shots, cats, tags, 'x', 'Case 7').page.header.text).toBe('My volume');
  });

  it('takes the default grid shape with fewer cells in mixed layout', () => {
    const base = newDocumentModel('A4');
    base.options.mixedLayout = true;
    base.page.landscape = true;
    const g = generateDocumentModel(base, shots, cats, tags, 'x', '').sections[1].blocks[1] as GridBlock;
    expect([g.rows, g.cols]).toEqual([1, 5]);
  });
});

const modelOf = (sections: unknown[]) => normalizeDocumentModel({ v: 2, sections })!;
const g = (...ids: number[]) => ({ kind: 'grid', shotRefs: ids.map((shotId) => ({ shotId, fileId: 1 })) });
const f = (...ids: number[]) => ({ kind: 'feature', title: '重点图', breakBefore: false, refs: ids.map((shotId) => ({ shotId, fileId: 1, featured: true })) });

describe('gatherFeaturedShots', () => {
  it('removes every feature block and "重点图" heading for an empty set, and leaves a clean model as it is', () => {
    const m = modelOf([{ blocks: [g(1), { kind: 'heading', text: '重点图' }, f(2)] }]);
    const r = gatherFeaturedShots(m, new Set());
    expect(r.sections[0].blocks.map((b) => b.kind)).toEqual(['grid']);
    expect(gatherFeaturedShots(r, new Set())).toBe(r);
  });

  it('moves a shot featured in two chapters into both chapters feature blocks', () => {
    const m = modelOf([{ blocks: [g(1, 2)] }, { blocks: [g(2, 3), f(4)] }]);
    const r = gatherFeaturedShots(m, new Set([2, 4]));
    expect(featureIds(r)).toEqual([[[2]], [[4, 2]]]);
    expect(r.sections[1].blocks.at(-1)!.id).toBe(m.sections[1].blocks[1].id);
  });

  it('returns the same model when the featured shots are already gathered', () => {
    const m = gatherFeaturedShots(modelOf([{ blocks: [g(1, 2)] }]), new Set([2]));
    expect(gatherFeaturedShots(m, new Set([2]))).toBe(m);
  });

  it('gathers a featured shot that no grid holds into a section at the end, only with a reference maker', () => {
    const m = modelOf([{ blocks: [g(1)] }]);
    expect(gatherFeaturedShots(m, new Set([9]))).toBe(m);
    const r = gatherFeaturedShots(m, new Set([9]), (id) => ({ shotId: id, fileId: 3 }));
    expect(r.sections).toHaveLength(2);
    expect(r.sections[1]).toMatchObject({ breakBefore: true, blocks: [{ kind: 'feature', refs: [{ shotId: 9, fileId: 3, featured: true }] }] });
    expect(r.sections[1].key).toBeUndefined();
  });
});

describe('keeping a model in step with the shots', () => {
  const m = modelOf([
    { key: 'front', blocks: [g(1)] },
    { key: 'cat:7', blocks: [{ kind: 'heading', text: 'Door' }, g(1, 2, 4)] },
    { key: 'cat:8', blocks: [g(1, 3)] },
    { key: 'cat:9', blocks: [g(5)] },
  ]);

  it('refreshes only the chapter grids that differ, leaving others the same objects', () => {
    const r = refreshCategoryGrids(m, shots, tags);
    expect(r.sections[0]).toBe(m.sections[0]);
    expect(r.sections[1]).toBe(m.sections[1]);
    expect(r.sections[2]).toBe(m.sections[2]);
    expect(gridIds(r, 'cat:9')).toEqual([[]]);
    expect(refreshCategoryGrids(r, shots, tags)).toBe(r);
  });

  it('syncs: refreshed grids, then featured shots gathered', () => {
    const r = syncModelWithShots(m, shots, tags);
    expect(gridIds(r, 'cat:7')).toEqual([[1, 4]]);
    expect(featureIds(r)[1]).toEqual([[2]]);
  });

  it('counts featured shots outside feature blocks and collects each referenced shot once', () => {
    const withFeature = modelOf([{ blocks: [g(5, 1), f(5, 2)] }, { blocks: [g(3, 1)] }]);
    expect(countUngatheredFeatured(withFeature, [2, 3, 5, 8])).toBe(2);
    expect(collectShotIds(withFeature)).toEqual([5, 1, 2, 3]);
  });
});
