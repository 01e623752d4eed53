import { describe, expect, it } from 'vitest';
import { layoutDocument, settlePasses } from './layout';
import { annotationOverlay } from './layoutBlocks';
import type { DocumentContext, LaidOutPage, LayoutResult, PageItem } from './layoutTypes';
import { normalizeDocumentModel, type DocumentModel } from './model';

type Raw = Record<string, unknown>;
const model = (sections: Raw[], options: Raw = {}, page: Raw = {}): DocumentModel =>
  normalizeDocumentModel({ v: 2, page: { header: { text: 'Case 1 · 证据册' }, ...page }, options, sections })!;

const texts = (p: LaidOutPage, blockId?: string) =>
  p.items.filter((i): i is Extract<PageItem, { t: 'text' }> => i.t === 'text' && (blockId === undefined || i.blockId === blockId)).map((i) => i.text);
const footer = (p: LaidOutPage) => p.items.filter((i) => i.t === 'text' && i.blockId === '__footer' && i.align === 'center').map((i) => (i as { text: string }).text)[0];
const pageOfBlock = (r: LayoutResult, blockId: string) => r.pages.findIndex((p) => p.items.some((i) => i.blockId === blockId));

const heading = (id: string, text: string, level = 1) => ({ id, kind: 'heading', text, level });
const para = (id: string, lines: number) => ({ id, kind: 'text', text: Array.from({ length: lines }, (_, i) => `line ${i}`).join('\n') });

describe('passes and page breaks', () => {
  it('gives one empty page when every section is excluded', () => {
    const r = layoutDocument(model([{ id: 's1', exportEnabled: false, blocks: [heading('h', 'A')] }]));
    expect(r.pages).toHaveLength(1);
    expect(r.pages[0].items.filter((i) => i.blockId !== '__header' && i.blockId !== '__footer')).toEqual([]);
    expect(r.sections).toEqual([{ id: 's1', start: 1, count: 1 }]);
  });

  it('moves a heading that does not fit to the next page, with its toc entry', () => {
    // 10.5 pt text at line height 1.6 = 16.8 pt a line; 40 lines fill most of an A4 page.
    const r = layoutDocument(model([{ id: 's1', key: 'front', blocks: [para('t', 40), heading('h', 'Late')] }], {}, { font: { size: 10.5 } }), { docLocale: 'en-US' });
    const textPage = r.pages[0];
    const lastText = textPage.items.filter((i) => i.blockId === 't').at(-1)!;
    expect(lastText.t === 'text' && lastText.y + 16.8 + 18 + 28 + 14).toBeGreaterThan(841.89 - 56 - 17);
    expect(pageOfBlock(r, 'h')).toBe(1);
    expect(r.headings).toEqual([expect.objectContaining({ blockId: 'h', text: 'Late', page: 2, pageLabel: '2' })]);
  });

  it('passes an empty trailing page to the next section and counts it once', () => {
    const r = layoutDocument(
      model([
        { id: 'front', key: 'front', blocks: [{ id: 'toc', kind: 'toc' }] },
        { id: 'ch', key: 'cat:1', blocks: [heading('h', 'Chapter')] },
      ]),
      { docLocale: 'en-US' },
    );
    expect(r.pages).toHaveLength(2);
    expect(r.sections).toEqual([
      { id: 'front', start: 1, count: 1 },
      { id: 'ch', start: 2, count: 1 },
    ]);
    expect(r.pages[1].sectionId).toBe('ch');
  });

  it('makes blank pages, the first with the note, and starts the next block after them', () => {
    const r = layoutDocument(model([{ id: 's', key: 'front', blocks: [{ id: 'b', kind: 'blank', pages: 3, note: 'intentionally blank' }, heading('h', 'After')] }]));
    expect(r.pages).toHaveLength(4);
    expect(texts(r.pages[0], 'b')).toEqual(['intentionally blank']);
    expect(r.pages[1].items.filter((i) => i.blockId === 'b')).toEqual([]);
    expect(pageOfBlock(r, 'h')).toBe(3);
  });

  it('numbers level-1 headings in the second exported section by chapter and lists them by chapter only', () => {
    const r = layoutDocument(
      model([
        { id: 'f', key: 'front', blocks: [heading('x', 'Front')] },
        { id: 'off', exportEnabled: false, blocks: [heading('o', 'Off')] },
        { id: 'c', key: 'cat:1', blocks: [heading('a', 'First'), heading('b', 'Second'), heading('s', 'Sub', 2), heading('c', 'Third')] },
      ]),
    );
    expect(texts(r.pages[1], 'a').concat(texts(r.pages[1], 'b'), texts(r.pages[1], 'c'))).toEqual(['1. First', '1.1 Second', '1.2 Third']);
    expect(texts(r.pages[1], 's')).toEqual(['Sub']);
    expect(r.headings.map((h) => [h.text, h.chapter])).toEqual([
      ['Front', undefined],
      ['First', 1],
      ['Second', 1],
      ['Sub', undefined],
      ['Third', 1],
    ]);
  });

  it.each([
    [[1, 2], ['Front A', 'Sub B', '1. Body C']],
    [[1], ['Front A', 'Sub B', '1. Body C']],
    [[], ['Sub B']],
  ])('a toc with levels %j lists %j', (levels, want) => {
    const r = layoutDocument(
      model([
        { id: 'f', key: 'front', blocks: [{ id: 'toc', kind: 'toc', title: 'Contents', levels, leader: false, showPageNo: false }, heading('a', 'Front A'), heading('b', 'Sub B', 2)] },
        { id: 'c', blocks: [heading('c', 'Body C')] },
      ]),
      { docLocale: 'en-US' },
    );
    expect(texts(r.pages[0], 'toc')).toEqual(['Contents', ...want]);
  });

  it('prints the placeholder in a toc with no entries', () => {
    const r = layoutDocument(model([{ id: 'f', blocks: [{ id: 'toc', kind: 'toc' }] }]), { docLocale: 'zh-CN' });
    expect(texts(r.pages[0], 'toc')).toEqual(['目录', '（排版完成后自动生成）']);
  });
});

describe('page numbering', () => {
  // Four front pages: a cover, a toc, and two blank pages holding a heading between them.
  const doc = (frontNumbering: string, total = true) =>
    model(
      [
        {
          id: 'f',
          key: 'front',
          blocks: [
            { id: 'cv', kind: 'cover', title: 'T' },
            { id: 'toc', kind: 'toc', leader: false },
            { id: 'bl', kind: 'blank', note: 'x' },
            heading('fh', 'Front heading'),
          ],
        },
        { id: 'b', key: 'cat:1', blocks: [heading('b1', 'Body'), { id: 'd', kind: 'divider', style: 'page' }, heading('b2', 'Body 2')] },
      ],
      { frontNumbering },
      { footer: { total } },
    );

  it('numbers front pages in roman and the body from 1 under "roman"', () => {
    const r = layoutDocument(doc('roman'), { docLocale: 'en-US' });
    expect(r.pages).toHaveLength(6);
    expect(r.pages.map(footer)).toEqual([undefined, 'ii', 'iii', 'iv', 'Page 1 of 2', 'Page 2 of 2']);
    expect(texts(r.pages[0])).not.toContain('Case 1 · Evidence book');
    expect(texts(r.pages[1], '__header')).toEqual(['Case 1 · Evidence book']);
    const fh = r.headings.find((h) => h.blockId === 'fh')!;
    expect([fh.pageLabel, fh.page]).toEqual(['iv', 0]);
    expect(r.headings.find((h) => h.blockId === 'b2')).toMatchObject({ page: 2, pageLabel: '2' });
    expect(texts(r.pages[1], 'toc')).toEqual(expect.arrayContaining(['iv', '1', '2']));
  });

  it('leaves front pages unnumbered under "none" and their toc labels empty', () => {
    const r = layoutDocument(doc('none', false), { docLocale: 'de-DE' });
    expect(r.pages.map(footer)).toEqual([undefined, undefined, undefined, undefined, 'Seite 1', 'Seite 2']);
    expect(r.headings.find((h) => h.blockId === 'fh')!.pageLabel).toBe('');
  });

  it('counts from the first page under "continue", starting at footer.start', () => {
    const m = doc('continue');
    m.page.footer.start = 5;
    m.page.footer.style = 'slash';
    const r = layoutDocument(m);
    expect(r.pages.map(footer)).toEqual([undefined, '6 / 6', '7 / 6', '8 / 6', '9 / 6', '10 / 6']);
    expect(r.headings.find((h) => h.blockId === 'b2')).toMatchObject({ page: 6, pageLabel: '6' });
  });

  it('writes the dash style', () => {
    const m = doc('continue');
    m.page.footer.style = 'dash';
    expect(footer(layoutDocument(m).pages[1])).toBe('— 2 —');
  });
});

describe('settling', () => {
  it('settles a document whose toc grows by one page when it fills in', () => {
    const headings = Array.from({ length: 40 }, (_, i) => heading(`h${i}`, `Heading ${i}`, 2));
    const r = layoutDocument(model([{ id: 'f', key: 'front', blocks: [{ id: 'toc', kind: 'toc' }] }, { id: 'c', blocks: headings }]), { docLocale: 'en-US' });
    const tocPages = r.pages.filter((p) => p.items.some((i) => i.blockId === 'toc')).length;
    expect(tocPages).toBe(2);
    expect(r.headings[0].page).toBe(3);
    expect(texts(r.pages[0], 'toc')).toContain('3');
  });

  it('stops at the first pass whose counts repeat, and returns the fifth pass when none does', () => {
    const counts = [2, 3, 3, 9];
    const settled: number[] = [];
    const r = settlePasses<{ pages: number[]; headings: number[]; n: number }>((prev) => {
      const n = prev ? prev.n + 1 : 0;
      settled.push(n);
      return { pages: Array(counts[n] ?? 0), headings: [], n };
    });
    expect([r.n, settled]).toEqual([2, [0, 1, 2]]);
    const never = settlePasses<{ pages: number[]; headings: number[]; n: number }>((prev) => {
      const n = prev ? prev.n + 1 : 0;
      return { pages: Array(n % 2 ? 3 : 2), headings: [], n };
    });
    expect(never.n).toBe(4);
  });
});

const landscape = { w: 1920, h: 1080, src: 'l.png' };
const portrait = { w: 1080, h: 1920, src: 'p.png' };
const images = (sizes: Record<number, { w: number; h: number; src: string }>) => new Map(Object.entries(sizes).map(([k, v]) => [Number(k), v]));
const grid = (ids: number[], extra: Raw = {}) => ({ id: 'g', kind: 'grid', cols: 2, rows: 2, shotRefs: ids.map((shotId) => ({ shotId })), ...extra });
const cellsOnPages = (r: LayoutResult) => r.pages.map((p) => p.items.filter((i) => i.t === 'image' || i.t === 'pending').length);

describe('grids', () => {
  it('puts five landscape shots after a heading in 3 x 2, row three on page two', () => {
    const ctx: DocumentContext = { images: images({ 1: landscape, 2: landscape, 3: landscape, 4: landscape, 5: landscape }) };
    const r = layoutDocument(model([{ id: 's', blocks: [heading('h', 'Chapter'), grid([1, 2, 3, 4, 5])] }]), ctx);
    expect(cellsOnPages(r)).toEqual([4, 1]);
    const imgs = r.pages[0].items.filter((i) => i.t === 'image');
    const xs = new Set(imgs.map((i) => (i as { x: number }).x));
    expect(xs.size).toBe(2);
    expect(r.shotPages.get(5)).toBe(2);
  });

  it.each([
    ['landscape and portrait (tie goes to landscape)', { 1: landscape, 2: portrait }, {}, 2, 3],
    ['only landscape', { 1: landscape, 2: landscape, 3: landscape, 4: landscape, 5: landscape, 6: landscape, 7: landscape }, {}, 2, 3],
    ['only portrait', { 1: portrait, 2: portrait }, {}, 3, 2],
    ['unknown sizes, counted as portrait', {}, {}, 3, 2],
    ['a manual layout, which keeps its own shape', { 1: landscape, 2: portrait }, { manualLayout: true, cols: 4, rows: 1 }, 4, 1],
  ])('shapes a grid of %s', (_n, sizes, extra, cols, rows) => {
    const names = new Map([1, 2, 3, 4, 5, 6, 7].map((id) => [id, `n${id}`]));
    const ctx: DocumentContext = { images: images(sizes as Record<number, typeof landscape>), names };
    const r = layoutDocument(model([{ id: 's', blocks: [grid([1, 2, 3, 4, 5, 6, 7], extra)] }]), ctx);
    const captions = r.pages[0].items.filter((i) => i.t === 'text' && i.blockId === 'g') as { x: number; y: number }[];
    expect(new Set(captions.map((i) => i.x)).size).toBe(cols);
    expect(new Set(captions.map((i) => i.y)).size).toBe(rows);
  });

  it('follows the orientation only when autoFollow is on', () => {
    const ctx: DocumentContext = { images: images({ 1: landscape, 2: landscape, 3: landscape }) };
    const off = layoutDocument(model([{ id: 's', blocks: [grid([1, 2, 3], { cols: 3, rows: 1 })] }], { orientationLayout: { autoFollow: false } }), ctx);
    expect(new Set(off.pages[0].items.filter((i) => i.t === 'image').map((i) => (i as { y: number }).y)).size).toBe(1);
  });

  it('draws placeholders 4:3 in the image box, with the same captions', () => {
    const ctx: DocumentContext = { names: new Map([[1, 'shot-1']]), captions: new Map([[1, 'door']]) };
    const r = layoutDocument(model([{ id: 's', blocks: [grid([1])] }]), ctx);
    const ph = r.pages[0].items.find((i) => i.t === 'pending') as { w: number; h: number };
    expect(ph.w / ph.h).toBeCloseTo(4 / 3, 6);
    expect(texts(r.pages[0], 'g')).toEqual(['shot-1\u3000door']);
  });

  it('lays the annotation overlay over the drawn image', () => {
    const ctx: DocumentContext = {
      images: images({ 1: landscape }),
      annotations: new Map([[1, [{ kind: 'rect', x: 0.5, y: 0.5, w: 0.25, h: 0.25 }, { kind: 'transform' }]]]),
    };
    const r = layoutDocument(model([{ id: 's', blocks: [grid([1], { manualLayout: true, cols: 1, rows: 1 })] }]), ctx);
    const img = r.pages[0].items.find((i) => i.t === 'image') as { x: number; y: number; w: number; h: number };
    const rect = r.pages[0].items.find((i) => i.t === 'rect') as { x: number; y: number; w: number; shotId: number };
    expect(rect.x).toBeCloseTo(img.x + img.w / 2, 6);
    expect(rect.y).toBeCloseTo(img.y + img.h / 2, 6);
    expect(rect.w).toBeCloseTo(img.w / 4, 6);
    expect(rect.shotId).toBe(1);
  });
});

describe('annotation overlay', () => {
  const at = (items: Raw[]) => annotationOverlay(items as never, 100, 200, 800, 400, 7, 'b');
  it.each([
    [{ kind: 'rect', x: 0, y: 0, w: 0.5, h: 0.5, size: 6 }, { t: 'rect', x: 100, y: 200, w: 400, h: 200, fill: 'none', lineWidth: 6, color: '#ff3b30' }],
    [{ kind: 'highlight', x: 0, y: 0, w: 1, h: 1 }, { t: 'rect', fill: 'solid', opacity: 0.35 }],
    [{ kind: 'mask', x: 0, y: 0, w: 1, h: 1 }, { t: 'rect', fill: 'solid', opacity: 1, color: '#000000' }],
    [{ kind: 'mosaic', x: 0, y: 0, w: 1, h: 1 }, { t: 'mosaic', block: 10 }],
    [{ kind: 'text', x: 0.5, y: 0.5, text: 'A', relSize: 0.02 }, { t: 'label', size: 16, x: 500, y: 400 - 0.82 * 16 }],
    [{ kind: 'text', x: 0.5, y: 0.5, text: 'A', size: 0.5 }, { t: 'label', size: 1 }],
    [{ kind: 'pen', points: [[0, 0], { x: 1, y: 1 }, { x: 'a' }] }, { t: 'path', points: [{ x: 100, y: 200 }, { x: 900, y: 600 }] }],
  ])('draws %j', (item, want) => {
    expect(at([item])).toEqual([expect.objectContaining({ ...want, shotId: 7 })]);
  });

  it('gives an arrow a line and a closed head, a wave a path ending at its end, and nothing for other kinds', () => {
    const [line, head] = at([{ kind: 'arrow', x1: 0, y1: 0, x2: 0.5, y2: 0 }]);
    expect(line).toMatchObject({ t: 'line', x1: 100, x2: 500 });
    expect(head.t === 'path' && head.points.length).toBe(4);
    const [wave] = at([{ kind: 'wave', x1: 0, y1: 0.5, x2: 1, y2: 0.5, amp: 2 }]);
    expect(wave.t === 'path' && wave.points.at(-1)).toEqual({ x: 900, y: 400 });
    expect(at([{ kind: 'transform' }, { kind: 'text', text: '' }, { kind: 'rect' }])).toEqual([]);
  });
});

describe('key images, sources and the notes index', () => {
  it('gives each key image a page, the first with the title and the chapter name', () => {
    const ctx: DocumentContext = { docLocale: 'en-US', images: images({ 1: landscape, 2: landscape, 3: portrait }), names: new Map([[1, 'one']]), focus: new Map([[1, { purpose: 'proves X', note: 'n' }]]) };
    const r = layoutDocument(
      model([{ id: 's', blocks: [heading('h', ' Door '), { id: 'f', kind: 'feature', title: '重点图', refs: [{ shotId: 1 }, { shotId: 2 }, { shotId: 3 }] }] }]),
      ctx,
    );
    expect(r.pages).toHaveLength(4);
    expect(texts(r.pages[1], 'f')).toEqual(['Featured evidence · Door', 'one', 'Purpose: proves X', 'Note: n']);
    expect(texts(r.pages[2], 'f')).toEqual([]);
    expect(r.headings.find((h) => h.blockId === 'f')).toMatchObject({ level: 2, text: 'Featured evidence', page: 2 });
  });

  it.each([
    ['after a grid, not marked to break', [heading('h', 'Door'), grid([1, 2, 3]), { id: 'f', kind: 'feature', title: '重点图', breakBefore: false, refs: [{ shotId: 4 }, { shotId: 5 }] }]],
    ['after a heading alone, marked to break', [heading('h', 'Door'), { id: 'f', kind: 'feature', title: '重点图', refs: [{ shotId: 4 }] }]],
    ['after a text that ends low on its page', [para('p', 38), { id: 'f', kind: 'feature', title: 'Key', breakBefore: false, refs: [{ shotId: 4 }] }, heading('h2', 'After')]],
  ])('lists every block at the page it is drawn on: a key-image block %s', (_name, blocks) => {
    const r = layoutDocument(
      model([{ id: 'front', key: 'front', blocks: [{ id: 'toc', kind: 'toc' }, { id: 'src', kind: 'source' }] }, { id: 's', blocks: blocks as Raw[] }]),
      { docLocale: 'en-US', images: images({ 1: landscape, 2: landscape, 3: landscape, 4: landscape, 5: portrait }) },
    );
    expect(r.headings.map((e) => e.blockId)).toContain('f');
    for (const e of r.headings) {
      const drawn = r.pages.findIndex((p) => p.items.some((i) => i.blockId === e.blockId && i.t !== 'line')) + 1;
      expect([e.blockId, e.page, e.pageLabel]).toEqual([e.blockId, drawn, String(drawn)]);
      // The contents print the same label.
      expect(texts(r.pages[0], 'toc')).toContain(e.pageLabel);
    }
  });

  const videos = Array.from({ length: 60 }, (_, i) => ({ name: `v${i}.mp4`, durationSec: 3661, files: [{ name: `v${i}.mp4`, sizeBytes: 1536000, hash: 'ab'.repeat(32), trust: [{ name: 't', value: 'ok' }] }] }));

  it('goes on with a long source table on the next page without its heading row', () => {
    const r = layoutDocument(model([{ id: 's', blocks: [{ id: 'src', kind: 'source', showImages: false }] }]), { docLocale: 'en-US', videos });
    const pages = r.pages.filter((p) => p.items.some((i) => i.blockId === 'src'));
    expect(pages.length).toBeGreaterThan(1);
    expect(texts(pages[0], 'src').slice(0, 3)).toEqual(['Exhibit sources', 'Video files', '#']);
    expect(pages[0].items.filter((i) => i.t === 'rect')).toHaveLength(1);
    expect(pages[1].items.filter((i) => i.t === 'rect')).toHaveLength(0);
    expect(texts(pages[1], 'src')[0]).toMatch(/^\d+$/);
    expect(texts(pages[0], 'src')).toEqual(expect.arrayContaining(['1.5 MB', '01:01:01', 'ok']));
  });

  it.each([
    [3, [], 3],
    [1, videos.slice(0, 20), 2],
  ])('fills a source block with actualPages %s to at least that many pages', (actualPages, vids, want) => {
    const r = layoutDocument(
      model([{ id: 's', blocks: [{ id: 'src', kind: 'source', summary: { actualPages } }, heading('h', 'Next')] }]),
      { videos: vids },
    );
    expect(pageOfBlock(r, 'h')).toBe(want);
  });

  it('uses the profile labels in the table headings and the profile title', () => {
    const r = layoutDocument(model([{ id: 's', blocks: [{ id: 'src', kind: 'source', showImages: false }] }]), {
      docLocale: 'en-US',
      terms: { trustLabel: 'Credential', exhibitListTitle: 'Annexures' },
    });
    expect(texts(r.pages[0], 'src')).toEqual(expect.arrayContaining(['Annexures', 'Credential', 'SHA-256']));
  });

  const note = (shotId: number, body: string, purpose = 'evidence', kind = 'note') => ({ shotId, shotName: `shot ${shotId}`, kind, purpose, body });
  it.each([
    ['en-US', 'a; b'],
    ['zh-CN', 'a；b'],
  ])('groups consecutive evidence notes of one shot (%s)', (docLocale, joined) => {
    const r = layoutDocument(model([{ id: 's', blocks: [{ id: 'n', kind: 'notesIndex' }] }]), {
      docLocale,
      notes: [note(1, 'a'), note(1, 'b'), note(2, 'c'), note(2, 'x', 'cross'), note(2, 'cap', 'evidence', 'caption'), note(1, 'd')],
    });
    expect(texts(r.pages[0], 'n').slice(1)).toEqual(['shot 1', joined, 'shot 2', 'c', 'shot 1', 'd']);
  });

  it('refers a note to the page of its shot once a pass has placed it', () => {
    const r = layoutDocument(
      model([{ id: 's', blocks: [{ id: 'n', kind: 'notesIndex' }] }, { id: 't', blocks: [grid([1])] }]),
      { docLocale: 'en-US', notes: [note(1, 'seen')], images: images({ 1: landscape }) },
    );
    expect(texts(r.pages[0], 'n')).toContain('seen　—　p. 2');
  });

  it('lays out nothing for a notes index without evidence notes', () => {
    const r = layoutDocument(model([{ id: 's', blocks: [{ id: 'n', kind: 'notesIndex' }] }]), { notes: [note(1, 'x', 'internal')] });
    expect(pageOfBlock(r, 'n')).toBe(-1);
    expect(r.headings).toEqual([]);
  });
});

describe('blocks switched off and page setup', () => {
  it('skips cover, toc, source and notes index when their switch is off', () => {
    const r = layoutDocument(
      model([{ id: 's', blocks: [{ id: 'cv', kind: 'cover' }, { id: 'toc', kind: 'toc' }, heading('h', 'Only')] }], { structure: { cover: false, toc: false } }),
    );
    expect(r.pages).toHaveLength(1);
    expect(pageOfBlock(r, 'cv')).toBe(-1);
  });

  it('starts a landscape page at a pageSetup block', () => {
    const r = layoutDocument(model([{ id: 's', blocks: [heading('h', 'A'), { id: 'ps', kind: 'pageSetup', setup: { landscape: true, margin: { left: 20, top: 'x' } } }, heading('h2', 'B')] }]));
    expect(r.pages.map((p) => [p.w, p.h])).toEqual([
      [595.28, 841.89],
      [841.89, 595.28],
    ]);
    expect(r.pages[1].items.find((i) => i.blockId === 'h2')).toMatchObject({ x: 20 });
  });
});
