import { describe, expect, it } from 'vitest';
import {
  defaultGridShape,
  defaultPageSettings,
  effectiveSectionPage,
  gridShapeFor,
  newDocumentModel,
  normalizeDocumentModel,
  paperSize,
  resortShotRefs,
  sortShotIds,
  type DocumentModel,
  type GridBlock,
  type PageSettings,
  type ShotSortInfo,
} from './model';

const v2 = (sections: unknown[], extra: Record<string, unknown> = {}) => ({ v: 2, sections, ...extra });
const block = (b: Record<string, unknown>) => normalizeDocumentModel(v2([{ id: 's', blocks: [b] }]))!.sections[0].blocks[0];

describe('normalizeDocumentModel', () => {
  it.each([
    ['a version 3 draft', { v: 3, sections: [{ blocks: [] }] }],
    ['a text', 'not a model'],
    ['a model whose sections are all malformed', v2([1, 'x', null, []])],
    ['a model without sections', v2([])],
  ])('gives nothing for %s', (_name, raw) => {
    expect(normalizeDocumentModel(raw)).toBeNull();
  });

  it('limits a stored page and fills what it lacks', () => {
    const m = normalizeDocumentModel(v2([{}], { page: { size: 'A2', margin: { top: 500 } } }))!;
    expect(m.page.size).toBe('A4');
    expect(m.page.margin).toEqual({ top: 200, right: 56, bottom: 56, left: 56 });
    expect(m.page.font).toEqual({ family: 'serif', size: 11, lineHeight: 1.6 });
    expect(m.page.header.text).toBe('');
  });

  it('takes the whole default page when the page is not an object', () => {
    expect(normalizeDocumentModel(v2([{}], { page: 7 }))!.page).toEqual(defaultPageSettings());
  });

  it('writes the keys in order and reads version 1 by the same rules', () => {
    const blocks = [
      { id: 'h', kind: 'heading', text: 'A' },
      { id: 't', kind: 'text', text: 'B' },
    ];
    const m = normalizeDocumentModel({ v: 1, sections: [{ id: 's1', blocks }] })!;
    expect(Object.keys(m)).toEqual(['v', 'page', 'options', 'sections']);
    expect(m.v).toBe(2);
    expect(m.options).toEqual({ showOriginal: true, showAnnotations: true, frontNumbering: 'continue', imageSort: 'pointAsc' });
    expect(m.sections[0].blocks.map((b) => b.kind)).toEqual(['heading', 'text']);
  });

  it.each([
    [{ kind: 'grid', cols: 2.5 }, { cols: 3 }],
    [{ kind: 'grid', cols: 0, rows: 11 }, { cols: 1, rows: 10 }],
    [{ kind: 'grid', gap: 30, fillPct: 20 }, { gap: 24, fillPct: 50 }],
    [{ kind: 'grid', manualLayout: 1, captionSource: 'name' }, { captionSource: 'name' }],
    [{ kind: 'toc', levels: [2] }, { levels: [1, 2], title: '目录' }],
    [{ kind: 'toc', levels: [3] }, { levels: [] }],
    [{ kind: 'toc', levels: 'x' }, { levels: [1, 2] }],
    [{ kind: 'blank', pages: 250.4 }, { pages: 100 }],
    [{ kind: 'blank', pages: 2.5 }, { pages: 3 }],
    [{ kind: 'heading', level: 3, inToc: 0 }, { level: 1, inToc: true }],
    [{ kind: 'text', size: '12', align: 'justify' }, { align: 'left' }],
    [{ kind: 'pageSetup', setup: { size: 'A9', landscape: true, margin: 4 } }, { setup: { landscape: true } }],
    [{ kind: 'source', summary: [1] }, { title: '材料来源', showVideos: true }],
  ])('normalises the block %j', (raw, want) => {
    const b = block({ id: 'b', ...raw }) as unknown as Record<string, unknown>;
    expect(b).toMatchObject(want);
    if (raw.kind === 'grid') expect(b.manualLayout).toBeUndefined();
    if (raw.kind === 'text') expect(b.size).toBeUndefined();
    if (raw.kind === 'source') expect(b.summary).toBeUndefined();
  });

  it('reads shot references from shotId or id, as numbers, and drops unusable ones', () => {
    const g = block({
      kind: 'grid',
      shotRefs: [{ id: '17' }, { shotId: -3 }, { shotId: 'x' }, { shotId: 4, fileId: 9, featured: 'yes', purpose: '  ', note: ' n ', showMeta: false }, 5],
    }) as GridBlock;
    expect(g.shotRefs).toEqual([
      { shotId: 17, fileId: 0 },
      { shotId: 4, fileId: 9, note: ' n ', showMeta: false },
    ]);
  });

  it('drops blocks of unknown kinds and keeps the rest of the section', () => {
    const m = normalizeDocumentModel(v2([{ blocks: [{ kind: 'video' }, { kind: 'divider', style: 'page' }, 'x'] }]))!;
    expect(m.sections[0].blocks).toEqual([expect.objectContaining({ kind: 'divider', style: 'page' })]);
    expect(m.sections[0].id).toMatch(/^s/);
    expect(m.sections[0].blocks[0].id).toMatch(/^b/);
  });

  it('normalises the options and their summary', () => {
    const m = normalizeDocumentModel(
      v2([{}], {
        options: {
          frontNumbering: 'roman',
          imageSort: 'zzz',
          gridFillPct: 10,
          summary: { showTrust: false, fontSize: Infinity, actualPages: 30, showSha: true },
          orientationLayout: { autoFollow: false, landscapeRows: 12, portraitCols: 'x' },
          structure: { toc: false },
        },
      }),
    )!;
    expect(m.options).toMatchObject({ frontNumbering: 'roman', imageSort: 'pointAsc', gridFillPct: 50, mixedLayout: false });
    expect(m.options.summary).toEqual({
      fill: 100,
      fontSize: 7,
      showVideoTrust: false,
      showVideoSha: true,
      showDuration: true,
      showImageTrust: false,
      showImageSha: true,
      showDimension: false,
      actualPages: 20,
    });
    expect(m.options.orientationLayout).toEqual({ autoFollow: false, landscapeRows: 10 });
    expect(m.options.structure).toEqual({ cover: true, toc: false, source: true, notesIndex: true });
  });

  it('keeps only object entries of sectionSettings and leaves the key out when none is left', () => {
    expect(normalizeDocumentModel(v2([{}], { sectionSettings: { a: 1, b: [] } }))!.sectionSettings).toBeUndefined();
    expect(normalizeDocumentModel(v2([{}], { sectionSettings: { a: { header: { text: 'x' } }, b: 2 } }))!.sectionSettings).toEqual({
      a: { header: { text: 'x' } },
    });
  });
});

describe('page geometry', () => {
  it('makes a new model with the given paper and a front heading', () => {
    const m = newDocumentModel('Letter', { size: 11 });
    expect(m.page.size).toBe('Letter');
    expect(m.page.font).toEqual({ family: 'serif', size: 11, lineHeight: 1.6 });
    expect(m.sections[0]).toMatchObject({ key: 'front', blocks: [{ kind: 'heading', text: '证据材料', level: 1, inToc: true }] });
  });

  it.each([
    ['A4', false, 595.28, 841.89],
    ['A4', true, 841.89, 595.28],
    ['Legal', false, 612, 1008],
    ['A2', false, 595.28, 841.89],
  ])('paper %s landscape %s is %s x %s', (size, landscape, w, h) => {
    expect(paperSize({ size: size as PageSettings['size'], landscape })).toEqual({ w, h });
  });

  it('merges a section setting and the section page over the model page, key by key', () => {
    const m = normalizeDocumentModel(
      v2([{ id: 's1', key: 'cat:3', page: { header: { align: 'left' }, margin: { top: 10 } } }], {
        sectionSettings: { 'cat:3': { header: { text: 'Chapter' }, landscape: true } },
      }),
    )!;
    const p = effectiveSectionPage(m, m.sections[0]);
    expect(p.header).toEqual({ enabled: true, text: 'Chapter', size: 9, align: 'left' });
    expect(p.margin).toEqual({ top: 10, right: 56, bottom: 56, left: 56 });
    expect(p.landscape).toBe(true);
  });

  const page = (size: PageSettings['size'], landscape = false): PageSettings => ({ ...defaultPageSettings(), size, landscape });
  it.each([
    ['A4', false, [3, 2], [2, 3]],
    ['A4', true, [2, 3], [1, 5]],
    ['A5', false, [3, 1], [1, 2]],
    ['A5', true, [2, 2], [1, 3]],
    ['B5', false, [3, 2], [2, 2]],
    ['B5', true, [2, 3], [1, 4]],
    ['Letter', false, [3, 2], [2, 3]],
    ['Letter', true, [2, 3], [1, 4]],
    ['Legal', false, [4, 2], [2, 3]],
    ['Legal', true, [3, 4], [2, 6]],
    ['A3', false, [5, 3], [4, 5]],
    ['A3', true, [4, 5], [3, 6]],
  ] as const)('default grid on %s landscape %s: landscape images %j, portrait %j', (size, landscape, l, p) => {
    const pg = page(size, landscape);
    expect(defaultGridShape(pg, false)).toEqual({ rows: l[0], cols: l[1] });
    expect(defaultGridShape(pg, true)).toEqual({ rows: p[0], cols: p[1] });
  });

  it('lays the orientation overrides over the default, each missing one of a pair taking the default', () => {
    const pg = page('A4');
    expect(gridShapeFor(pg, { landscapeRows: 4 }, false)).toEqual({ rows: 4, cols: 2 });
    expect(gridShapeFor(pg, { landscapeRows: 4 }, true)).toEqual({ rows: 2, cols: 3 });
    expect(gridShapeFor(pg, undefined, true)).toEqual({ rows: 2, cols: 3 });
  });
});

describe('shot order', () => {
  const infos: Record<number, ShotSortInfo> = {
    1: { seq: 0, timeSecs: 30, name: 'b' },
    2: { seq: 0, timeSecs: null, name: 'A' },
    3: { seq: 1, timeSecs: 5, name: 'a' },
    4: { seq: 0, timeSecs: 10, name: 'c' },
    5: { seq: 0, timeSecs: 10, name: 'd' },
  };
  const info = (id: number) => infos[id];
  it.each([
    ['pointAsc', [2, 1, 3, 4, 5], [4, 5, 1, 3, 2]],
    ['unknown', [2, 1, 3, 4, 5], [4, 5, 1, 3, 2]],
    ['pointDesc', [2, 1, 3, 4, 5], [3, 1, 4, 5, 2]],
    ['nameAsc', [4, 3, 2, 1], [3, 2, 1, 4]],
    ['nameDesc', [1, 4], [4, 1]],
    ['pointAsc', [99, 1, 4], [99, 4, 1]],
  ])('%s orders %j as %j', (mode, ids, want) => {
    expect(sortShotIds(ids, mode, info)).toEqual(want);
  });

  const model = (refs: number[][]): DocumentModel =>
    normalizeDocumentModel(
      v2([
        { id: 's1', blocks: refs.map((r, i) => ({ id: `g${i}`, kind: i % 2 ? 'feature' : 'grid', [i % 2 ? 'refs' : 'shotRefs']: r.map((shotId) => ({ shotId })) })) },
        { id: 's2', blocks: [{ kind: 'grid', shotRefs: [{ shotId: 4 }] }] },
      ]),
    )!;

  it('returns the very same model when nothing moves', () => {
    const m = model([[4, 1], [4, 3]]);
    expect(resortShotRefs(m, 'pointAsc', info)).toBe(m);
  });

  it('re-sorts grids and feature blocks and keeps untouched blocks and sections', () => {
    const m = model([[1, 4], [4, 3], [4]]);
    const r = resortShotRefs(m, 'pointAsc', info);
    expect(r).not.toBe(m);
    const grid = r.sections[0].blocks[0] as GridBlock;
    expect(grid.shotRefs.map((x) => x.shotId)).toEqual([4, 1]);
    expect(r.sections[0].blocks[1]).toBe(m.sections[0].blocks[1]);
    expect(r.sections[1]).toBe(m.sections[1]);
  });
});
