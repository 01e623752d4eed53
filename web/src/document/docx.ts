// The DOCX of a document: a flowing word-processing file with one section per model section,
// real paragraphs, tables and inline pictures, page numbers as fields the word processor fills
// in, and a table of contents both as a field and as a static list whose page numbers come from
// the layout engine run on the same model.
import {
  AlignmentType,
  Bookmark,
  BorderStyle,
  Document,
  Footer,
  Header,
  HeadingLevel,
  HeightRule,
  ImageRun,
  InternalHyperlink,
  LeaderType,
  NumberFormat,
  Packer,
  PageBreak,
  PageNumber,
  PageOrientation,
  Paragraph,
  ShadingType,
  Tab,
  TabStopType,
  Table,
  TableCell,
  TableLayoutType,
  TableOfContents,
  TableRow,
  TextRun,
  VerticalAlignTable,
  WidthType,
  encodeUtf8,
  type IBorderOptions,
  type ParagraphChild,
} from 'docx';
import { zipSync, type Zippable } from 'fflate';
import { idGet, type ContextNote, type IdMap, type LayoutResult, type ShotFocus, type SourceImage, type SourceVideo } from './layoutTypes';
import { noteGroups, shotCaption, sourceTables, summaryOf } from './layoutBlocks';
import {
  gridShapeOfBlock,
  overlayPage,
  paperSize,
  type DocumentBlock,
  type DocumentModel,
  type DocumentSection,
  type FeatureBlock,
  type GridBlock,
  type PageSettings,
  type SourceBlock,
  type SummaryOptions,
} from './model';
import { documentTermsWithProfile } from './documentState';
import type { NumberStyle, ProfileTerms, SizeUnit } from './profiles';
import { localizedAllShots, localizedBlockTitle, localizedBookSuffix, type DocumentTerms } from './terms';
import { docxFontName, setDocumentFontLanguage } from './text';
import { stripXmlControlChars } from './xmlText';

export interface DocxPicture {
  bytes: Uint8Array;
  mime: 'image/jpeg' | 'image/png' | string;
  /** Pixel size. */
  w: number;
  h: number;
}

export interface DocxContext {
  docLocale?: string;
  /** The profile's terms, its size unit and number style: as the layout takes them. */
  terms?: Partial<ProfileTerms>;
  sizeUnit?: SizeUnit;
  numberStyle?: NumberStyle;
  images?: IdMap<DocxPicture>;
  layout?: Pick<LayoutResult, 'headings' | 'shotPages'>;
  captions?: IdMap<string>;
  names?: IdMap<string>;
  notes?: readonly ContextNote[];
  focus?: IdMap<ShotFocus>;
  videos?: readonly SourceVideo[];
  images2?: readonly SourceImage[];
}

export interface DocumentDocx {
  bytes: Uint8Array;
  /** Shots referenced by grids and key-image blocks that have no picture in the context, in document order. */
  missingShots: number[];
}

export const DOCX_MIME = 'application/vnd.openxmlformats-officedocument.wordprocessingml.document';

const twips = (pt: number) => Math.round(pt * 20);
const half = (pt: number) => Math.round(pt * 2);
const clean = stripXmlControlChars;

interface RunOpts {
  size: number;
  color?: string;
  bold?: boolean;
}

const run = (text: string, o: RunOpts) => new TextRun({ text: clean(text), size: half(o.size), color: o.color, bold: o.bold });
const pageBreak = () => new Paragraph({ children: [new PageBreak()] });

const alignOf = (a: string | undefined) => (a === 'left' ? AlignmentType.LEFT : a === 'right' ? AlignmentType.RIGHT : AlignmentType.CENTER);

/** The settings of a written section: the model page overlaid by the section's own page; its font replaces the whole. */
function docxSectionPage(model: DocumentModel, section: DocumentSection): PageSettings {
  const own = section.page;
  if (!own) return model.page;
  const merged = overlayPage(model.page, { ...own, font: undefined });
  return own.font && typeof own.font === 'object' ? { ...merged, font: { ...model.page.font, ...own.font } } : merged;
}

interface Writer {
  model: DocumentModel;
  ctx: DocxContext;
  terms: DocumentTerms;
  lang: string;
  bookmarks: Map<string, string>;
  missing: Set<number>;
}

function withBookmark(w: Writer, blockId: string, child: ParagraphChild): ParagraphChild {
  const name = w.bookmarks.get(blockId);
  return name ? new Bookmark({ id: name, children: [child] }) : child;
}

function titleParagraph(w: Writer, block: DocumentBlock & { title: string }, before: number, after: number): Paragraph {
  return new Paragraph({
    alignment: AlignmentType.CENTER,
    spacing: { before, after },
    children: [withBookmark(w, block.id, run(localizedBlockTitle(block.kind, block.title, w.lang), { size: 18, bold: true }))],
  });
}

/** A picture scaled to fit a box in points (keeping its aspect), in pixels of 4/3 a point, at least 8 each way. */
function picture(pic: DocxPicture, maxW: number, maxH: number): ImageRun {
  const scale = Math.min(maxW / pic.w, maxH / pic.h);
  const width = Math.max(8, ((pic.w * scale) * 4) / 3);
  const height = Math.max(8, ((pic.h * scale) * 4) / 3);
  return new ImageRun({ type: pic.mime === 'image/jpeg' ? 'jpg' : 'png', data: pic.bytes, transformation: { width, height } });
}

const isUsable = (pic: DocxPicture | undefined): pic is DocxPicture => !!pic && pic.w > 0 && pic.h > 0 && pic.bytes.length > 0;

function cover(w: Writer, b: Extract<DocumentBlock, { kind: 'cover' }>): Paragraph[] {
  const c = '111111';
  const p = (text: string, o: RunOpts, before = 0) => new Paragraph({ alignment: AlignmentType.CENTER, spacing: before ? { before } : undefined, children: [run(text, o)] });
  return [
    p('', { size: 12, color: c }),
    p(localizedBlockTitle('cover', b.title, w.lang), { size: 26, bold: true, color: c }, 2400),
    p(b.subtitle, { size: 14, color: '555555' }, 800),
    p('', { size: 12, color: c }),
    p(b.org, { size: 11, color: c }, 4000),
    p(b.author, { size: 11, color: c }),
    p(b.date, { size: 11, color: c }, 400),
    pageBreak(),
  ];
}

function toc(w: Writer, b: Extract<DocumentBlock, { kind: 'toc' }>, page: PageSettings): (Paragraph | TableOfContents)[] {
  const field = new TableOfContents('Contents', { hyperlink: true, headingStyleRange: '1-2', beginDirty: true });
  // The field stays empty until the word processor updates it; the static list below stands in.
  (field as unknown as { fromHeadings?: unknown }).fromHeadings = undefined;
  const fs = page.font.size;
  const entries = (w.ctx.layout?.headings ?? []).map((e) => {
    const text = e.chapter !== undefined ? `${e.chapter}. ${e.text}` : e.text;
    const anchor = w.bookmarks.get(e.blockId);
    const link = (child: TextRun) => (anchor ? new InternalHyperlink({ anchor, children: [child] }) : child);
    return new Paragraph({
      indent: e.level === 2 ? { left: 320 } : undefined,
      tabStops: [{ type: TabStopType.RIGHT, position: twips(page.margin.left + 400), leader: LeaderType.DOT }],
      children: [
        link(run(text, { size: fs })),
        link(new TextRun({ size: half(fs), children: [new Tab(), ...(b.showPageNo ? [clean(e.pageLabel)] : [])] })),
      ],
    });
  });
  return [titleParagraph(w, b, 200, 220), field, ...entries];
}

function heading(w: Writer, b: Extract<DocumentBlock, { kind: 'heading' }>, sectionIndex: number): Paragraph[] {
  if (b.text.trim() === '') return [];
  const shown = localizedAllShots(b.text, w.lang);
  const one = b.level === 1;
  const text = one && sectionIndex > 0 ? `${sectionIndex} ${shown}` : shown;
  return [
    new Paragraph({
      heading: one ? HeadingLevel.HEADING_1 : HeadingLevel.HEADING_2,
      alignment: one ? AlignmentType.CENTER : AlignmentType.LEFT,
      spacing: one ? { before: 360, after: 280 } : { before: 240, after: 160 },
      children: [withBookmark(w, b.id, run(text, { size: one ? 20 : 14, bold: true }))],
    }),
  ];
}

function textBlock(w: Writer, b: Extract<DocumentBlock, { kind: 'text' }>, page: PageSettings): Paragraph[] {
  const size = b.size ?? page.font.size;
  const alignment = b.align === 'center' ? AlignmentType.CENTER : b.align === 'right' ? AlignmentType.RIGHT : AlignmentType.JUSTIFIED;
  return localizedAllShots(b.text, w.lang)
    .split('\n')
    .filter((line) => line.trim() !== '')
    .map((line) => new Paragraph({ alignment, indent: b.indentFirst ? { firstLine: 480 } : undefined, spacing: { after: 100 }, children: [run(line, { size })] }));
}

const RULE: IBorderOptions = { style: BorderStyle.SINGLE, size: 4, color: 'C9D3E0' };

function sourceTable(cols: { head: string; width: number }[], rows: string[][], page: PageSettings, summary: SummaryOptions, size: number): Table {
  const { w: pw } = paperSize(page);
  const U = pw - page.margin.left - page.margin.right + 24;
  const sum = cols.reduce((a, c) => a + c.width, 0);
  const widths = cols.map((c) => twips((U * c.width) / sum));
  const fillPct = typeof summary.fill === 'number' && Number.isFinite(summary.fill) ? summary.fill : 100;
  const k = Math.min(1.2, Math.max(0.8, fillPct / 100));
  const margins = { top: Math.round(40 + (100 - 100 * k) * 3), bottom: Math.round(40 + (100 - 100 * k) * 3), left: Math.round(60 * k), right: Math.round(60 * k) };
  const row = (cells: string[], head: boolean) =>
    new TableRow({
      tableHeader: head,
      children: cells.map(
        (text, i) =>
          new TableCell({
            width: { size: widths[i], type: WidthType.DXA },
            margins,
            shading: head ? { fill: 'DFE6EF', type: ShadingType.CLEAR, color: 'auto' } : undefined,
            children: [
              new Paragraph({
                spacing: { before: 0, after: 0 },
                children: (text === '' ? '—' : text)
                  .split('\n')
                  .map((line, j) => new TextRun({ text: clean(line), break: j > 0 ? 1 : undefined, bold: head, color: head ? '111827' : '334155', size: half(size) })),
              }),
            ],
          }),
      ),
    });
  return new Table({
    width: { size: twips(U), type: WidthType.DXA },
    indent: { size: -240, type: WidthType.DXA },
    layout: TableLayoutType.FIXED,
    columnWidths: widths,
    borders: { top: RULE, bottom: RULE, left: RULE, right: RULE, insideHorizontal: RULE, insideVertical: RULE },
    rows: [row(cols.map((c) => c.head), true), ...rows.map((r) => row(r, false))],
  });
}

function source(w: Writer, b: SourceBlock, page: PageSettings): (Paragraph | Table)[] {
  const fs = page.font.size;
  const summary = summaryOf(b, w.model);
  const tableSize =
    typeof summary.fontSize === 'number' && Number.isFinite(summary.fontSize) ? summary.fontSize : Math.max(5, Math.round((fs - 3.5) * 2) / 2);
  const sub = (text: string) => new Paragraph({ spacing: { after: 60 }, children: [run(text, { size: fs - 1, bold: true, color: '334155' })] });
  const out: (Paragraph | Table)[] = [titleParagraph(w, b, 200, 220)];
  for (const table of sourceTables(b, summary, w.terms, w.ctx, w.ctx.sizeUnit ?? 'metric', w.ctx.numberStyle ?? 'western')) {
    out.push(sub(table.heading), sourceTable(table.cols, table.rows, page, summary, tableSize));
  }
  return out;
}

function notesIndex(w: Writer, b: Extract<DocumentBlock, { kind: 'notesIndex' }>, page: PageSettings): Paragraph[] {
  const groups = noteGroups(w.ctx.notes ?? []);
  if (groups.length === 0) return [];
  const size = page.font.size - 0.5;
  const out = [titleParagraph(w, b, 200, 200)];
  for (const g of groups) {
    const ref = w.ctx.layout?.shotPages.get(g.shotId);
    out.push(
      new Paragraph({ spacing: { before: 120 }, children: [run(g.name, { size, bold: true })] }),
      new Paragraph({
        indent: { left: 240 },
        children: [run(g.bodies.join(w.terms.listSep) + (ref !== undefined ? w.terms.refPage(ref) : ''), { size, color: '4B5563' })],
      }),
    );
  }
  return out;
}

function feature(w: Writer, b: FeatureBlock, page: PageSettings): Paragraph[] {
  const { w: pw, h: ph } = paperSize(page);
  const cw = pw - page.margin.left - page.margin.right;
  const ch = ph - page.margin.top - page.margin.bottom;
  const out: Paragraph[] = [];
  b.refs.forEach((ref, i) => {
    // Every key image has a page of its own; the caller starts the first one.
    if (i > 0) out.push(pageBreak());
    const pic = idGet(w.ctx.images, ref.shotId);
    if (isUsable(pic)) {
      const tall = (pic.h * cw) / pic.w > 0.72 * ch;
      out.push(new Paragraph({ alignment: AlignmentType.CENTER, children: [picture(pic, tall ? Infinity : cw, tall ? 0.72 * ch : Infinity)] }));
    } else {
      w.missing.add(ref.shotId);
    }
    const name = idGet(w.ctx.names, ref.shotId) ?? '';
    if (name !== '') out.push(new Paragraph({ alignment: AlignmentType.CENTER, children: [run(name, { size: 9, color: '4B5563' })] }));
    const focus = idGet(w.ctx.focus, ref.shotId);
    const purpose = ref.purpose?.trim() || focus?.purpose?.trim() || '';
    const note = ref.note?.trim() || focus?.note?.trim() || '';
    if (b.showPurpose && purpose !== '') {
      out.push(
        new Paragraph({
          spacing: { before: 120, after: 80 },
          indent: { left: 240, right: 240 },
          border: { left: { style: BorderStyle.SINGLE, size: 12, color: 'CBD5E1', space: 8 } },
          children: [run(w.terms.purpose(purpose), { size: 10, color: '1F2937' })],
        }),
      );
    }
    if (note !== '') {
      out.push(new Paragraph({ spacing: { before: 40, after: 80 }, indent: { left: 240, right: 240 }, children: [run(w.terms.note(note), { size: 9, color: '4B5563' })] }));
    }
  });
  return out;
}

const isLandscape = (pic: DocxPicture | undefined) => !!pic && pic.w > pic.h;

const FRESH_PAGE_KINDS = new Set<string>(['cover', 'blank', 'toc', 'source', 'notesIndex', 'feature']);
const BREAK_AFTER_KINDS = new Set<string>(['toc', 'source', 'notesIndex', 'feature']);

function grid(w: Writer, b: GridBlock, page: PageSettings): (Paragraph | Table)[] {
  const { model, ctx } = w;
  const { rows, cols } = gridShapeOfBlock(b, page, model.options, (id) => isLandscape(idGet(ctx.images, id)));
  const { w: pw, h: ph } = paperSize(page);
  const cw = pw - page.margin.left - page.margin.right;
  const cellW = (cw - b.gap * (cols - 1)) / cols;
  const fill = b.manualFill ? b.fillPct : (model.options.gridFillPct ?? b.fillPct);
  const rowH = ((ph - page.margin.top - page.margin.bottom - b.gap * (rows - 1)) / rows) * (fill / 100);
  const cellMargins = { top: 40, bottom: 40, left: 40, right: 40 };
  const tableRows: TableRow[] = [];
  for (let start = 0; start < b.shotRefs.length; start += cols) {
    const refs = b.shotRefs.slice(start, start + cols);
    const cells = refs.map((ref) => {
      const pic = idGet(ctx.images, ref.shotId);
      const children: Paragraph[] = [];
      if (isUsable(pic)) {
        children.push(new Paragraph({ alignment: AlignmentType.CENTER, children: [picture(pic, cellW * 0.96, rowH - 26)] }));
        const caption = b.showCaption ? shotCaption(idGet(ctx.names, ref.shotId) ?? '', idGet(ctx.captions, ref.shotId)).replace(/^\u3000/, '') : '';
        if (caption !== '') children.push(new Paragraph({ alignment: AlignmentType.CENTER, children: [run(caption, { size: 8.5, color: '4B5563' })] }));
      } else {
        w.missing.add(ref.shotId);
        children.push(new Paragraph({}));
      }
      return new TableCell({ width: { size: twips(cellW), type: WidthType.DXA }, margins: cellMargins, verticalAlign: VerticalAlignTable.CENTER, children });
    });
    for (let i = refs.length; i < cols; i++) cells.push(new TableCell({ children: [new Paragraph({})] }));
    tableRows.push(new TableRow({ cantSplit: true, height: { value: twips(rowH), rule: HeightRule.EXACT }, children: cells }));
  }
  if (tableRows.length === 0) return [];
  const border: IBorderOptions = { style: BorderStyle.SINGLE, size: 4, color: 'auto' };
  return [
    new Table({
      width: { size: twips(cw), type: WidthType.DXA },
      layout: TableLayoutType.FIXED,
      columnWidths: Array.from({ length: cols }, () => twips(cellW)),
      borders: { top: border, bottom: border, left: border, right: border, insideHorizontal: border, insideVertical: border },
      rows: tableRows,
    }),
    new Paragraph({}),
  ];
}

function footerOf(w: Writer, page: PageSettings, showNumbers: boolean): Footer | undefined {
  const f = page.footer;
  const numbers = f.pageNo && showNumbers;
  if (!numbers && f.text.trim() === '') return undefined;
  const o = { size: half(f.size), color: '8A97A6' };
  const children: Paragraph[] = [];
  if (f.text.trim() !== '') children.push(new Paragraph({ alignment: AlignmentType.LEFT, children: [new TextRun({ ...o, text: clean(f.text) })] }));
  if (numbers) {
    const PAGE = new TextRun({ ...o, children: [PageNumber.CURRENT] });
    const TOTAL = new TextRun({ ...o, children: [PageNumber.TOTAL_PAGES] });
    const txt = (text: string) => new TextRun({ ...o, text });
    const t = w.terms;
    if (f.style === 'slash') children.push(new Paragraph({ alignment: AlignmentType.RIGHT, children: f.total ? [PAGE, txt(' / '), TOTAL] : [PAGE] }));
    else if (f.style === 'dash') children.push(new Paragraph({ alignment: AlignmentType.CENTER, children: [txt('— '), PAGE, txt(' —')] }));
    else {
      const runs = f.total ? [txt(t.pageFieldPre), PAGE, txt(t.pageFieldMid), TOTAL, txt(t.pageFieldPost)] : [txt(t.pageFieldPre), PAGE, txt(t.pageFieldPost)];
      children.push(new Paragraph({ alignment: AlignmentType.CENTER, children: runs }));
    }
  }
  return new Footer({ children });
}

/** Bookmark names "toc_1", "toc_2", ... for the blocks the contents link to, in document order. */
function assignBookmarks(model: DocumentModel, ctx: DocxContext): Map<string, string> {
  const out = new Map<string, string>();
  const st = model.options.structure;
  const hasNotes = noteGroups(ctx.notes ?? []).length > 0;
  for (const s of model.sections) {
    if (s.exportEnabled === false) continue;
    for (const b of s.blocks) {
      const marked =
        (b.kind === 'heading' && b.inToc && b.text.trim() !== '') ||
        (b.kind === 'source' && st?.source !== false && b.title.trim() !== '') ||
        (b.kind === 'notesIndex' && st?.notesIndex !== false && hasNotes && b.title.trim() !== '');
      if (marked) out.set(b.id, `toc_${out.size + 1}`);
    }
  }
  return out;
}

/**
 * Stores each picture under the SHA-1 of its bytes with its extension ("<sha1>.jpg"), the key the
 * package already files it by, rather than under a running number.
 */
function nameMediaByContent(doc: Document): void {
  const media = doc.Media as unknown as { map?: Map<string, { fileName: string }>; addImage: (key: string, data: { fileName: string }) => void };
  const map = media.map;
  if (!(map instanceof Map)) throw new Error('docx: the media store has changed shape');
  media.addImage = (key, data) => {
    if (!map.has(key)) map.set(key, { ...data, fileName: key });
  };
}

/** Where the package's pictures are filed; JPEG and PNG data gains nothing from DEFLATE. */
const STORED_ENTRY = /^word\/media\/.*\.(jpe?g|png)$/i;

/**
 * The package of a document: the parts the writer compiles, zipped in its order, each deflated
 * but the pictures, which are stored as they are.
 */
function packDocx(doc: Document): Uint8Array {
  const compiler = (Packer as unknown as { compiler?: { compile?: (file: Document) => Map<string, string | ArrayBufferView | ArrayBuffer> } }).compiler;
  if (typeof compiler?.compile !== 'function') throw new Error('docx: the package compiler has changed shape');
  const files: Zippable = {};
  for (const [path, data] of compiler.compile(doc)) {
    const bytes =
      typeof data === 'string' ? encodeUtf8(data) : ArrayBuffer.isView(data) ? new Uint8Array(data.buffer, data.byteOffset, data.byteLength) : new Uint8Array(data);
    files[path] = STORED_ENTRY.test(path) ? [bytes, { level: 0 }] : bytes;
  }
  return zipSync(files);
}

/** Builds the DOCX of a model; also reports the shots whose picture was not given. */
export async function buildDocumentDocx(model: DocumentModel, ctx: DocxContext = {}): Promise<DocumentDocx> {
  const lang = ctx.docLocale ?? 'en-US';
  setDocumentFontLanguage(lang);
  const w: Writer = { model, ctx, terms: documentTermsWithProfile(lang, ctx.terms), lang, bookmarks: assignBookmarks(model, ctx), missing: new Set() };
  const mode = model.options.frontNumbering;
  const st = model.options.structure;
  const written = model.sections.filter((s) => s.exportEnabled !== false);
  const firstBody = written.findIndex((s) => s.key !== 'front');
  const sections = written.map((section, index) => {
    const page = docxSectionPage(model, section);
    const isFront = firstBody < 0 || index < firstBody;
    let pageNumbers: { start?: number; formatType?: (typeof NumberFormat)[keyof typeof NumberFormat] } | undefined;
    if (index === 0) pageNumbers = { start: 1, formatType: mode === 'roman' && isFront ? NumberFormat.LOWER_ROMAN : NumberFormat.DECIMAL };
    if (index > 0 && index === firstBody && mode !== 'continue') pageNumbers = { start: 1, formatType: NumberFormat.DECIMAL };
    const { w: pw, h: ph } = paperSize({ size: page.size, landscape: false });
    const children: (Paragraph | Table | TableOfContents)[] = [];
    // Pages start where the layout engine starts them, so that the DOCX pages as the preview
    // does: every section, the first included, begins on a page of its own; covers, blank pages,
    // contents, source lists, notes indexes, key images and grids marked so start on a fresh
    // page; and the block after contents, source lists, notes indexes and key images does too.
    let justBegun = true;
    let mustBreak = false;
    for (const b of section.blocks) {
      if ((b.kind === 'cover' || b.kind === 'toc' || b.kind === 'source' || b.kind === 'notesIndex') && st?.[b.kind] === false) continue;
      if (b.kind === 'divider' && b.style === 'page') {
        if (!justBegun) {
          children.push(pageBreak());
          justBegun = true;
        }
        mustBreak = false;
        continue;
      }
      let out: (Paragraph | Table | TableOfContents)[];
      switch (b.kind) {
        case 'cover':
          out = cover(w, b);
          break;
        case 'toc':
          out = toc(w, b, page);
          break;
        case 'heading':
          out = heading(w, b, index);
          break;
        case 'text':
          out = textBlock(w, b, page);
          break;
        case 'divider':
          out = [new Paragraph({ border: { bottom: { style: BorderStyle.SINGLE, size: 4, color: '9AA7B4', space: 1 } }, children: [] })];
          break;
        case 'blank':
          out = [
            ...(b.note.trim() !== '' ? [new Paragraph({ alignment: AlignmentType.CENTER, children: [run(b.note, { size: 9, color: '9AA7B4' })] })] : []),
            ...Array.from({ length: Math.min(100, Math.max(1, b.pages)) }, pageBreak),
          ];
          break;
        case 'source':
          out = source(w, b, page);
          break;
        case 'notesIndex':
          out = notesIndex(w, b, page);
          break;
        case 'feature':
          out = feature(w, b, page);
          break;
        case 'grid':
          out = grid(w, b, page);
          break;
        case 'pageSetup':
          out = [];
          break;
      }
      if (out.length === 0) continue;
      const fresh = mustBreak || FRESH_PAGE_KINDS.has(b.kind) || (b.kind === 'grid' && b.newPageBefore === true);
      if (fresh && !justBegun) children.push(pageBreak());
      children.push(...out);
      // A cover and blank pages end on a page break of their own.
      justBegun = b.kind === 'cover' || b.kind === 'blank';
      mustBreak = BREAK_AFTER_KINDS.has(b.kind);
    }
    const showNumbers = !(mode === 'none' && isFront);
    const header =
      page.header.enabled && page.header.text.trim() !== ''
        ? new Header({
            children: [
              new Paragraph({
                alignment: alignOf(page.header.align),
                children: [run(localizedBookSuffix(page.header.text, lang), { size: page.header.size, color: '8A97A6' })],
              }),
            ],
          })
        : undefined;
    const footer = footerOf(w, page, showNumbers);
    return {
      properties: {
        page: {
          size: { width: twips(pw), height: twips(ph), orientation: page.landscape ? PageOrientation.LANDSCAPE : PageOrientation.PORTRAIT },
          margin: {
            top: twips(page.margin.top),
            right: twips(page.margin.right),
            bottom: twips(page.margin.bottom),
            left: twips(page.margin.left),
            header: page.header.enabled ? twips(page.header.size + 8) : 0,
            footer: page.footer.pageNo ? twips(page.footer.size + 8) : 0,
          },
          ...(pageNumbers ? { pageNumbers } : {}),
        },
      },
      ...(header ? { headers: { default: header } } : {}),
      ...(footer ? { footers: { default: footer } } : {}),
      children: children.length > 0 ? children : [new Paragraph({})],
    };
  });
  const font = docxFontName(model.page.font.family, lang);
  const doc = new Document({
    features: { updateFields: true },
    styles: {
      default: {
        document: { run: { font: { ascii: font, hAnsi: font, eastAsia: font, cs: font }, size: half(model.page.font.size) } },
      },
    },
    sections: sections.length > 0 ? sections : [{ children: [new Paragraph({})] }],
  });
  nameMediaByContent(doc);
  const bytes = packDocx(doc);
  const missingShots: number[] = [];
  for (const s of written) {
    for (const b of s.blocks) {
      const refs = b.kind === 'grid' ? b.shotRefs : b.kind === 'feature' ? b.refs : [];
      for (const r of refs) if (w.missing.has(r.shotId) && !missingShots.includes(r.shotId)) missingShots.push(r.shotId);
    }
  }
  return { bytes, missingShots };
}

