import { createHash } from 'node:crypto';
import { strFromU8, unzipSync } from 'fflate';
import { describe, expect, it } from 'vitest';
import { buildDocumentDocx, type DocxContext, type DocxPicture } from './docx';
import { layoutDocument } from './layout';
import type { LaidOutPage, PageItem } from './layoutTypes';
import { normalizeDocumentModel, type DocumentModel } from './model';
import { profileTerms, type NumberStyle, type SizeUnit } from './profiles';
import { stripXmlControlChars } from './xmlText';

type Raw = Record<string, unknown>;
const model = (sections: Raw[], options: Raw = {}, page: Raw = {}): DocumentModel => normalizeDocumentModel({ v: 2, page, options, sections })!;

/** Tiny distinct "pictures": the writer embeds the bytes as they are. */
const pic = (seed: number, w = 400, h = 300): DocxPicture => ({ bytes: new Uint8Array([0xff, 0xd8, seed, 0xff, 0xd9]), mime: 'image/jpeg', w, h });

async function build(m: DocumentModel, ctx: DocxContext = {}, withLayout = true) {
  const images = new Map([...((ctx.images as Map<number, DocxPicture>) ?? new Map()).entries()].map(([id, p]) => [id, { w: p.w, h: p.h, src: '' }]));
  const layout = withLayout ? layoutDocument(m, { docLocale: ctx.docLocale, notes: ctx.notes, names: ctx.names, images }) : undefined;
  const r = await buildDocumentDocx(m, { ...ctx, layout });
  const files = unzipSync(r.bytes);
  const part = (name: string) => strFromU8(files[name]);
  const xml = (name: string) => new DOMParser().parseFromString(part(name), 'application/xml');
  return { r, files, part, xml, doc: xml('word/document.xml') };
}

const all = (d: Document | Element, tag: string) => Array.from(d.getElementsByTagName(tag));
const attr = (e: Element | undefined, name: string) => e?.getAttribute(name) ?? null;
const paraTexts = (d: Document) => all(d, 'w:p').map((p) => all(p, 'w:t').map((t) => t.textContent).join(''));

describe('DOCX package', () => {
  it('is a DOCX whose settings update fields and whose fonts follow the document language', async () => {
    const { part, xml } = await build(model([{ blocks: [{ kind: 'heading', text: 'A' }] }], {}, { font: { family: 'sans', size: 12 } }), { docLocale: 'zh-CN' });
    expect(part('[Content_Types].xml')).toContain('application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml');
    expect(all(xml('word/settings.xml'), 'w:updateFields')).toHaveLength(1);
    const fonts = all(xml('word/styles.xml'), 'w:docDefaults')[0];
    const rFonts = all(fonts, 'w:rFonts')[0];
    expect(['w:ascii', 'w:hAnsi', 'w:eastAsia', 'w:cs'].map((a) => attr(rFonts, a))).toEqual(Array(4).fill('Microsoft YaHei'));
    expect(attr(all(fonts, 'w:sz')[0], 'w:val')).toBe('24');
  });

  it.each([
    [false, '11906', '16838', 'portrait'],
    [true, '16838', '11906', 'landscape'],
  ])('writes an A4 section landscape=%s as %s x %s twips, %s', async (landscape, w, h, orient) => {
    const { doc } = await build(model([{ blocks: [] }], {}, { landscape }));
    const pgSz = all(doc, 'w:pgSz')[0];
    expect([attr(pgSz, 'w:w'), attr(pgSz, 'w:h'), attr(pgSz, 'w:orient')]).toEqual([w, h, orient]);
  });

  it('leaves out a section whose export is off and numbers the rest as written', async () => {
    const { doc } = await build(
      model([
        { blocks: [{ kind: 'heading', text: 'Front' }] },
        { exportEnabled: false, blocks: [{ kind: 'heading', text: 'Hidden' }] },
        { blocks: [{ kind: 'heading', text: 'One' }] },
        { blocks: [{ kind: 'heading', text: 'Two' }] },
      ]),
    );
    expect(all(doc, 'w:sectPr')).toHaveLength(3);
    const headings = all(doc, 'w:p').filter((p) => all(p, 'w:pStyle').some((s) => attr(s, 'w:val') === 'Heading1'));
    expect(headings.map((p) => p.textContent)).toEqual(['Front', '1 One', '2 Two']);
  });
});

describe('DOCX footers and page numbers', () => {
  /** The footer as a list of texts and field instructions, in order; fails when a field holds a cached result. */
  async function footerSequence(page: Raw, docLocale = 'zh-CN') {
    const { xml, files } = await build(model([{ blocks: [] }], {}, page), { docLocale });
    const name = Object.keys(files).find((f) => /^word\/footer\d+\.xml$/.test(f));
    if (!name) return null;
    const seq: string[] = [];
    let inResult = false;
    for (const r of all(xml(name), 'w:r')) {
      for (const c of Array.from(r.children)) {
        if (c.tagName === 'w:fldChar') inResult = attr(c, 'w:fldCharType') === 'separate';
        if (c.tagName === 'w:instrText') seq.push(c.textContent!.trim());
        if (c.tagName === 'w:t') {
          expect(inResult).toBe(false);
          seq.push(c.textContent!);
        }
      }
    }
    return seq;
  }

  it.each([
    [{}, 'zh-CN', ['第 ', 'PAGE', ' 页 / 共 ', 'NUMPAGES', ' 页']],
    [{ footer: { total: false } }, 'zh-CN', ['第 ', 'PAGE', ' 页']],
    [{}, 'en-US', ['Page ', 'PAGE', ' of ', 'NUMPAGES', '']],
    [{ footer: { style: 'slash' } }, 'en-US', ['PAGE', ' / ', 'NUMPAGES']],
    [{ footer: { style: 'dash', text: 'Confidential' } }, 'en-US', ['Confidential', '— ', 'PAGE', ' —']],
  ])('writes the footer %j in %s', async (page, lang, want) => {
    expect(await footerSequence(page, lang)).toEqual(want);
  });

  it('writes no footer without page numbers and footer text', async () => {
    expect(await footerSequence({ footer: { pageNo: false } })).toBeNull();
  });

  it('numbers front pages in lower roman and the body from 1 under "roman"', async () => {
    const m = model(
      [
        { key: 'front', blocks: [{ kind: 'cover', title: 'T' }, { kind: 'toc' }, { id: 'fh', kind: 'heading', text: 'Late front' }] },
        { key: 'cat:1', blocks: [{ kind: 'heading', text: 'Body' }] },
        { key: 'cat:2', blocks: [{ kind: 'heading', text: 'More' }] },
      ],
      { frontNumbering: 'roman' },
    );
    const { doc } = await build(m, { docLocale: 'en-US' });
    const types = all(doc, 'w:pgNumType').map((e) => [attr(e, 'w:start'), attr(e, 'w:fmt')]);
    expect(types).toEqual([
      ['1', 'lowerRoman'],
      ['1', 'decimal'],
      [null, null],
    ]);
    const entry = all(doc, 'w:p').find((p) => p.textContent?.startsWith('Late front') && all(p, 'w:tab').length > 0)!;
    expect(all(entry, 'w:t').at(-1)!.textContent).toBe('iii');
  });
});

describe('DOCX contents and bookmarks', () => {
  const notes = [{ shotId: 1, shotName: 'shot 1', kind: 'note', purpose: 'evidence', body: 'seen' }];
  const m = () =>
    model([
      { key: 'front', blocks: [{ id: 'toc', kind: 'toc' }, { id: 'src', kind: 'source', showImages: false }, { id: 'ni', kind: 'notesIndex' }] },
      {
        key: 'cat:1',
        blocks: [
          { id: 'h1', kind: 'heading', text: 'Chapter' },
          { id: 'blankh', kind: 'heading', text: ' ' },
          { id: 'h2', kind: 'heading', text: 'Part', level: 2 },
          { id: 'g', kind: 'grid', shotRefs: [{ shotId: 1 }] },
          { id: 'f', kind: 'feature', title: '重点图', refs: [{ shotId: 1 }] },
        ],
      },
    ]);

  it('links the static entries to toc_1, toc_2 ... in document order, but not a key-image entry', async () => {
    const { doc } = await build(m(), { docLocale: 'en-US', notes, images: new Map([[1, pic(1)]]) });
    const marks = all(doc, 'w:bookmarkStart').map((b) => attr(b, 'w:name'));
    expect(marks).toEqual(['toc_1', 'toc_2', 'toc_3', 'toc_4']);
    const ids = all(doc, 'w:bookmarkStart').map((b) => attr(b, 'w:id'));
    expect(new Set(ids).size).toBe(4);
    expect(all(doc, 'w:bookmarkEnd').map((b) => attr(b, 'w:id'))).toEqual(ids);
    const entries = all(doc, 'w:p').filter((p) => all(p, 'w:tabs').length > 0);
    expect(entries.map((p) => all(p, 'w:hyperlink').map((h) => attr(h, 'w:anchor')))).toEqual([
      ['toc_1', 'toc_1'],
      ['toc_2', 'toc_2'],
      ['toc_3', 'toc_3'],
      ['toc_4', 'toc_4'],
      [],
    ]);
    expect(entries.map((p) => all(p, 'w:t').map((t) => t.textContent))).toEqual([
      ['Exhibit sources', '2'],
      ['Notes index', '3'],
      ['1. Chapter', '4'],
      ['Part', '4'],
      ['Featured evidence', '5'],
    ]);
    const hyperlinks = all(doc, 'w:hyperlink');
    expect(hyperlinks.every((h) => attr(h, 'w:history') === '1')).toBe(true);
    const niTitle = all(doc, 'w:bookmarkStart').find((b) => attr(b, 'w:name') === 'toc_2')!.parentElement!;
    expect(niTitle.textContent).toBe('Notes index');
  });

  it('writes the contents field in a content control, dirty and without a result', async () => {
    const { doc } = await build(m(), { docLocale: 'en-US', notes });
    const sdt = all(doc, 'w:sdt')[0];
    expect(attr(all(sdt, 'w:alias')[0], 'w:val')).toBe('Contents');
    const chars = all(sdt, 'w:fldChar').map((c) => [attr(c, 'w:fldCharType'), attr(c, 'w:dirty')]);
    expect(chars).toEqual([
      ['begin', 'true'],
      ['separate', null],
      ['end', null],
    ]);
    expect(all(sdt, 'w:instrText')[0].textContent).toBe('TOC \\h \\o "1-2"');
    expect(all(sdt, 'w:p')).toHaveLength(2);
  });
});

describe('DOCX blocks', () => {
  it('writes a grid of 3 shots in 2 columns as two exact-height rows that do not split, one picture part per distinct picture', async () => {
    const shared = pic(7);
    const m = model([{ blocks: [{ kind: 'grid', cols: 2, rows: 2, manualLayout: true, shotRefs: [{ shotId: 1 }, { shotId: 2 }, { shotId: 3 }] }] }]);
    const { doc, files, r } = await build(m, { images: new Map([[1, shared], [2, shared], [3, pic(8)]]), names: new Map([[1, 'one']]), captions: new Map([[2, 'door']]) });
    const rows = all(doc, 'w:tr');
    expect(rows).toHaveLength(2);
    // (841.89 - 112 - 4) / 2 x 0.95 = 344.8 pt
    for (const row of rows) {
      expect(all(row, 'w:cantSplit')).toHaveLength(1);
      const h = all(row, 'w:trHeight')[0];
      expect([attr(h, 'w:val'), attr(h, 'w:hRule')]).toEqual(['6896', 'exact']);
    }
    const second = all(rows[1], 'w:tc');
    expect(second).toHaveLength(2);
    expect(all(second[0], 'w:drawing')).toHaveLength(1);
    expect([all(second[1], 'w:drawing').length, all(second[1], 'w:tcW').length]).toEqual([0, 1]);
    expect(all(rows[0], 'w:t').map((t) => t.textContent)).toEqual(['one', 'door']);
    const media = Object.keys(files).filter((f) => f.startsWith('word/media/'));
    const sha = (b: Uint8Array) => createHash('sha1').update(b).digest('hex');
    expect(media.sort()).toEqual([`word/media/${sha(shared.bytes)}.jpg`, `word/media/${sha(pic(8).bytes)}.jpg`].sort());
    expect(r.missingShots).toEqual([]);
  });

  it('stores its pictures as they are and deflates every other part', async () => {
    const m = model([{ blocks: [{ kind: 'grid', cols: 2, shotRefs: [{ shotId: 1 }, { shotId: 2 }] }] }]);
    const { r } = await build(m, { images: new Map([[1, pic(1)], [2, { ...pic(2), mime: 'image/png' }]]) });
    const methods = new Map<string, number>();
    unzipSync(r.bytes, { filter: (f) => (methods.set(f.name, f.compression), true) });
    const media = [...methods].filter(([name]) => name.startsWith('word/media/'));
    expect(media.map(([name, how]) => [name.slice(-4), how]).sort()).toEqual([['.jpg', 0], ['.png', 0]]);
    expect([...methods].filter(([name, how]) => !name.startsWith('word/media/') && how !== 8)).toEqual([]);
  });

  it('leaves cells and key-image pages of shots without a picture empty and reports those shots', async () => {
    const m = model([
      { blocks: [{ kind: 'grid', shotRefs: [{ shotId: 4 }, { shotId: 1 }] }, { kind: 'feature', refs: [{ shotId: 5 }, { shotId: 4 }] }] },
      { exportEnabled: false, blocks: [{ kind: 'grid', shotRefs: [{ shotId: 9 }] }] },
    ]);
    const { r, doc } = await build(m, { images: new Map([[1, pic(1)]]) });
    expect(r.missingShots).toEqual([4, 5]);
    expect(all(doc, 'w:drawing')).toHaveLength(1);
  });

  it('writes text lines as paragraphs, blank lines left out, and blank pages as page breaks', async () => {
    const m = model([{ blocks: [{ kind: 'blank', pages: 2, note: 'n' }, { kind: 'text', text: 'first\n\nsecond', indentFirst: true }] }]);
    const { doc } = await build(m);
    const body = all(doc, 'w:p').filter((p) => p.textContent === 'first' || p.textContent === 'second');
    expect(body).toHaveLength(2);
    expect(attr(all(body[0], 'w:ind')[0], 'w:firstLine')).toBe('480');
    expect(attr(all(body[0], 'w:jc')[0], 'w:val')).toBe('both');
    expect(all(doc, 'w:br').filter((b) => attr(b, 'w:type') === 'page')).toHaveLength(2);
  });

  const feature = { kind: 'feature', refs: [{ shotId: 1 }, { shotId: 2 }] };
  it.each([
    ['a toc first in the document', [{ kind: 'toc' }], 0],
    ['a toc after a heading', [{ kind: 'heading', text: 'A' }, { kind: 'toc' }], 1],
    ['a toc after a cover, which ends its own page', [{ kind: 'cover' }, { kind: 'toc' }], 1],
    ['a page divider and a toc', [{ kind: 'heading', text: 'A' }, { kind: 'divider', style: 'page' }, { kind: 'toc' }], 1],
    ['a heading after a toc', [{ kind: 'toc' }, { kind: 'heading', text: 'A' }], 1],
    ['two key images after a grid, and nothing after them', [{ kind: 'grid', shotRefs: [{ shotId: 1 }] }, feature], 2],
    ['a heading after key images', [feature, { kind: 'heading', text: 'A' }], 2],
    ['a grid marked to start a page', [{ kind: 'heading', text: 'A' }, { kind: 'grid', newPageBefore: true, shotRefs: [{ shotId: 1 }] }], 1],
  ])('breaks pages where the layout does: %s', async (_n, blocks, want) => {
    const images = new Map([[1, pic(1)], [2, pic(2)]]);
    expect(all((await build(model([{ blocks: blocks as Raw[] }]), { images })).doc, 'w:br')).toHaveLength(want);
  });

  it('writes the source tables with a repeating heading row and the DOCX size units', async () => {
    const videos = [{ name: 'v.mp4', files: [{ name: 'v.mp4', sizeBytes: 1536000, durationSec: 61, hash: 'abc', trust: [] }] }];
    const { doc } = await build(model([{ blocks: [{ kind: 'source' }] }], { summary: { fill: 90 } }), { docLocale: 'en-US', videos, images2: [] });
    const tables = all(doc, 'w:tbl');
    expect(tables).toHaveLength(2);
    expect(all(all(tables[0], 'w:tr')[0], 'w:tblHeader')).toHaveLength(1);
    expect(all(tables[0], 'w:t').map((t) => t.textContent)).toEqual([
      '#', 'File', 'Size', 'Duration', 'Trust signature', 'SHA-256', '1', 'v.mp4', '1.5 MB', '00:01:01', '—', 'abc',
    ]);
    expect(attr(all(tables[0], 'w:tblInd')[0], 'w:w')).toBe('-240');
    const mar = all(tables[0], 'w:tcMar')[0];
    expect(['w:top', 'w:left'].map((s) => attr(all(mar, s)[0], 'w:w'))).toEqual(['70', '54']);
  });

  // The exhibit list of one document as the DOCX writes it and as the layout lays it out for the
  // preview and the PDF (which paints the laid-out pages): the same column headings and sizes.
  it.each([
    ['us', 'en-US', undefined, undefined, ['43.2 MB', '524 KB'], 'Trust credential'],
    ['cn-mainland', 'zh-CN', undefined, undefined, ['43.2 MB', '524 KB'], '可信标识'],
    ['de-DE', 'de-DE', 'binary', 'european', ['41,2 MiB', '512 KiB'], 'Vertrauensnachweis'],
    [null, 'en-US', undefined, undefined, ['43.2 MB', '524 KB'], 'Trust signature'],
  ] as const)('writes the exhibit list of profile %s (%s) with the layout sizes and column headings', async (profile, docLocale, sizeUnit, numberStyle, sizes, trust) => {
    const videos = [{ name: 'incident.mp4', files: [{ name: 'incident.mp4', sizeBytes: 43_200_000, durationSec: 61, hash: 'abc', trust: [{ name: 't', value: 'ok' }] }] }];
    const images2 = [{ name: 'photo.jpg', width: 1920, height: 1080, sizeBytes: 524_288, sha256: 'def', trust: [] }];
    const ctx = {
      docLocale,
      videos,
      images2,
      ...(profile ? { terms: profileTerms(profile, {}) } : {}),
      ...(sizeUnit ? { sizeUnit: sizeUnit as SizeUnit } : {}),
      ...(numberStyle ? { numberStyle: numberStyle as NumberStyle } : {}),
    };
    const m = model([{ blocks: [{ id: 'src', kind: 'source' }] }]);
    const laid = layoutDocument(m, ctx);
    const { doc } = await build(m, ctx);
    const docxTables = all(doc, 'w:tbl').map((t) => all(t, 'w:tr').map((r) => all(r, 'w:t').map((x) => x.textContent)));
    const laidTexts = (p: LaidOutPage) => p.items.filter((i): i is Extract<PageItem, { t: 'text' }> => i.t === 'text' && i.blockId === 'src');
    const heads = laidTexts(laid.pages[0]).filter((i) => i.font === 'bold' && i.color === '#111827').map((i) => i.text);
    expect(heads).toEqual(docxTables.flatMap((rows) => rows[0]));
    expect(heads).toContain(trust);
    const cells = laidTexts(laid.pages[0]).filter((i) => i.font === 'serif').map((i) => i.text);
    expect([docxTables[0][1][2], docxTables[1][1][2]]).toEqual(sizes);
    expect(cells).toEqual(expect.arrayContaining([...sizes]));
  });
});

describe('text from the case in XML', () => {
  it.each([
    ['a\u0000b\u0007c\u000bd\u001fe', 'abcde'],
    ['tab\tline\nreturn\r', 'tab\tline\nreturn\r'],
    ['证据\u0008一', '证据一'],
  ])('strips the control characters of %j', (text, want) => {
    expect(stripXmlControlChars(text)).toBe(want);
  });

  it('writes a document whose captions, names and headers hold control characters as well-formed XML', async () => {
    const m = model([{ page: { header: { text: 'Case\u0001 7' } }, blocks: [{ kind: 'heading', text: 'H\u0002' }, { kind: 'grid', shotRefs: [{ shotId: 1 }] }] }], {}, { footer: { text: 'f\u0003oot' } });
    const { doc, xml, files } = await build(m, { images: new Map([[1, pic(1)]]), names: new Map([[1, 'na\u0004me']]), captions: new Map([[1, 'cap\u0005tion']]) });
    expect(all(doc, 'parsererror')).toHaveLength(0);
    expect(paraTexts(doc)).toContain('name\u3000caption');
    for (const name of Object.keys(files).filter((f) => /^word\/(header|footer)\d+\.xml$/.test(f))) {
      expect(all(xml(name), 'parsererror')).toHaveLength(0);
    }
  });
});
