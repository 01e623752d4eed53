import { unzipSync, strFromU8 } from 'fflate';
import { describe, expect, it } from 'vitest';
import { exportImageWidth } from '../../document/exportImage';
import { defaultPageSettings, newDocumentModel } from '../../document/model';
import { buildDocumentDocx } from '../../document/docx';
import { layoutDocument } from '../../document/layout';
import type { DocumentContext } from '../../document/layoutTypes';
import { normalizeDocumentModel } from '../../document/model';
import { profileTerms } from '../../document/profiles';
import { buildCrossDocx, crossGroups, crossPictureBox, docxContext, imageEncoding, storedDpi } from './docExport';

describe('export pictures', () => {
  it.each([
    // compress, annotated, dpi, width, type, quality
    [true, false, 200, 666, 'image/jpeg', 0.84],
    [true, false, 300, 999, 'image/jpeg', 0.9],
    [true, true, 200, 999, 'image/jpeg', 0.84],
    [true, true, 300, 1332, 'image/jpeg', 0.9],
    [false, false, 200, 999, 'image/jpeg', 0.95],
    [false, true, 200, 1332, 'image/png', 0.86],
  ] as const)('compress %s, annotated %s at %s dpi: %s px %s', (compress, annotated, dpi, width, type, quality) => {
    expect(imageEncoding(compress, annotated, dpi, 666)).toEqual({ width, type, quality });
  });

  it('a 2-column grid on A4 portrait with 56-point margins prints 666 pixels wide; the width is capped at 3000', () => {
    const m = newDocumentModel('A4');
    m.sections[0].blocks.push({ id: 'g', kind: 'grid', cols: 2, rows: 2, fillPct: 95, gap: 4, showCaption: true, captionSource: 'name', shotRefs: [{ shotId: 9, fileId: 1 }] });
    expect(exportImageWidth(m, 9)).toBe(666);
    expect(imageEncoding(false, true, 200, 2000).width).toBe(3000);
  });

  it.each([
    [null, 200], ['150', 150], ['99', 200], ['301', 200], ['abc', 200], ['', 200],
  ])('a stored print resolution of %j reads as %s', (raw, dpi) => {
    expect(storedDpi(raw)).toBe(dpi);
  });
});

describe('the cross-examination document', () => {
  const rows = [
    { shotId: 2, kind: 'note', purpose: 'cross', body: 'first\u0007 cross' },
    { shotId: 1, kind: 'note', purpose: 'evidence', body: 'evidence text' },
    { shotId: 2, kind: 'caption', purpose: 'cross', body: 'a caption' },
    { shotId: 1, kind: 'note', purpose: 'cross', body: 'other cross' },
    { shotId: 2, kind: 'note', purpose: 'cross', body: 'second cross' },
    { shotId: 3, kind: 'note', purpose: 'demo', body: 'demo text' },
  ];

  it('groups the cross notes by shot in arrival order', () => {
    expect(crossGroups(rows)).toEqual([
      { shotId: 2, bodies: ['first\u0007 cross', 'second cross'] },
      { shotId: 1, bodies: ['other cross'] },
    ]);
  });

  it('a landscape A4 page gives a picture box of the content width by 60 % of the content height', () => {
    const page = { ...defaultPageSettings(), landscape: true };
    const box = crossPictureBox(page);
    expect(box.w).toBeCloseTo(841.89 - 112);
    expect(box.h).toBeCloseTo((595.28 - 112) * 0.6);
  });

  it('holds a heading per shot and only the cross notes, cleaned of control characters', async () => {
    const bytes = await buildCrossDocx({
      page: null,
      groups: crossGroups(rows),
      names: (id) => `shot${id}`,
      pictures: new Map(),
      title: 'Cross-examination notes',
      emptyText: 'none',
    });
    const xml = strFromU8(unzipSync(bytes)['word/document.xml']);
    expect(xml.match(/Heading2/g)).toHaveLength(2);
    for (const text of ['shot2', 'shot1', 'first cross', 'second cross', 'other cross']) expect(xml).toContain(text);
    for (const text of ['evidence text', 'a caption', 'demo text', '\u0007']) expect(xml).not.toContain(text);
  });
});

describe('the DOCX of the generate screen', () => {
  it('takes the profile terms, size unit and number style of the layout context', async () => {
    const ctx: DocumentContext = {
      docLocale: 'en-US',
      terms: profileTerms('us', {}),
      sizeUnit: 'metric',
      numberStyle: 'western',
      videos: [{ name: 'incident.mp4', files: [{ name: 'incident.mp4', sizeBytes: 43_200_000, trust: [] }] }],
    };
    const m = normalizeDocumentModel({ v: 2, sections: [{ id: 's', blocks: [{ id: 'src', kind: 'source', showImages: false }] }] })!;
    const docx = await buildDocumentDocx(m, docxContext(ctx, new Map(), layoutDocument(m, ctx)));
    const xml = strFromU8(unzipSync(docx.bytes)['word/document.xml']);
    const texts = Array.from(xml.matchAll(/<w:t(?: [^>]*)?>([^<]*)<\/w:t>/g), (x) => x[1]);
    expect(texts).toEqual(expect.arrayContaining(['Trust credential', '43.2 MB']));
    expect(texts).not.toContain('Trust signature');
  });
});
