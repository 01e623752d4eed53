// The page layout engine: a model and a context become laid-out pages of positioned items. The
// preview and the PDF paint these pages; the DOCX takes the table-of-contents entries and the
// page of each shot. Because the contents and the notes index print page numbers that depend on
// the layout itself, the engine runs passes until the page count settles.
import { profileBlockTitle, setCurrentDocument, type DocumentState } from './documentState';
import { layoutFeature, layoutGrid, layoutNotesIndex, layoutSource } from './layoutBlocks';
import type { ContentBox, LayoutPass } from './layoutPass';
import type { DocumentContext, LaidOutPage, LayoutResult, PageItem, TocEntry } from './layoutTypes';
import {
  effectiveSectionPage,
  paperSize,
  type DocumentBlock,
  type DocumentModel,
  type DocumentSection,
  type PageSettings,
} from './model';
import { formatDatePattern } from './profiles';
import { localizedAllShots, localizedBookSuffix } from './terms';
import { breakLines, textWidth, type TextFont } from './text';

export const BLOCK_GAP = 8;
export const TITLE_COLOR = '#0b1220';
const MUTED = '#9aa7b4';
const DECORATION = '#8a97a6';

interface PassResult {
  pages: LaidOutPage[];
  pageKeys: (string | undefined)[];
  sections: { id: string; start: number; count: number }[];
  headings: TocEntry[];
  shotPages: Map<number, number>;
}

const roman = (n: number): string => {
  let v = Math.max(1, Math.floor(n));
  let out = '';
  for (const [value, sym] of [[10, 'x'], [9, 'ix'], [5, 'v'], [4, 'iv'], [1, 'i']] as const) {
    while (v >= value) {
      out += sym;
      v -= value;
    }
  }
  return out;
};

/** Where page numbers count from, for a pass's pages. */
function numbering(model: DocumentModel, pageKeys: readonly (string | undefined)[]) {
  const found = pageKeys.findIndex((k) => k !== 'front');
  const firstBody = found < 0 ? 0 : found;
  const mode = model.options.frontNumbering;
  const start = mode === 'continue' ? 0 : firstBody;
  return {
    firstBody,
    start,
    total: Math.max(1, pageKeys.length - start),
    /** The footer number of a page by index: a number, a roman numeral or nothing. */
    footer(index: number): number | string | null {
      if (index < firstBody && mode === 'none') return null;
      if (index < firstBody && mode === 'roman') return roman(index + 1);
      return model.page.footer.start + index - start;
    },
    /** The label of a toc entry on a 1-based page. */
    label(page: number): string {
      if (page - 1 < firstBody && mode === 'roman') return roman(page);
      if (page - 1 < firstBody && mode === 'none') return '';
      if (page - 1 < firstBody) return String(page);
      return String(page - start);
    },
  };
}

class Pass implements LayoutPass {
  readonly pages: LaidOutPage[] = [];
  readonly pageKeys: (string | undefined)[] = [];
  readonly coverPages = new Set<number>();
  readonly ranges: { id: string; start: number; count: number }[] = [];
  readonly headings: TocEntry[] = [];
  private current: LaidOutPage | null = null;
  private range: { id: string; start: number; count: number } | null = null;
  section!: DocumentSection;
  settings: PageSettings;
  y = 0;
  chapter = 0;
  headingOnes = 0;
  exportedIndex = -1;

  constructor(
    readonly model: DocumentModel,
    readonly doc: DocumentState,
    readonly prevHeadings: readonly TocEntry[] | null,
    readonly prevShotPages: ReadonlyMap<number, number> | null,
  ) {
    this.settings = model.page;
  }

  get page(): LaidOutPage {
    if (!this.current) throw new Error('layout: no current page');
    return this.current;
  }

  box(): ContentBox {
    const { margin, header, footer } = this.settings;
    const p = this.page;
    const left = margin.left;
    const right = p.w - margin.right;
    return { left, right, width: right - left, top: margin.top + header.size + 8, bottom: p.h - margin.bottom - (footer.size + 8) };
  }

  newPage(): void {
    const { w, h } = paperSize(this.settings);
    const page: LaidOutPage = { index: this.pages.length, w, h, sectionId: this.section.id, items: [] };
    this.pages.push(page);
    this.pageKeys.push(this.section.key);
    if (this.range) this.range.count += 1;
    this.current = page;
    this.y = this.box().top;
  }

  freshPage(): void {
    if (this.page.items.length > 0) this.newPage();
  }

  breakIfNeeded(height: number): void {
    if (this.y + height > this.box().bottom) this.newPage();
  }

  add(item: PageItem): void {
    this.page.items.push(item);
  }

  addText(
    blockId: string,
    text: string,
    size: number,
    font: TextFont,
    align: 'left' | 'center' | 'right',
    opts: { color?: string; x?: number; w?: number; y?: number } = {},
  ): void {
    const b = this.box();
    this.add({ t: 'text', blockId, x: opts.x ?? b.left, y: opts.y ?? this.y, w: opts.w ?? b.width, size, font, color: opts.color ?? '#111', text, align });
  }

  printBlockTitle(blockId: string, title: string): void {
    this.y += 14;
    this.addText(blockId, title, 18, 'bold', 'center', { color: TITLE_COLOR });
    this.y += 18 * 1.4 + 12;
  }

  addTocEntry(entry: Omit<TocEntry, 'page' | 'pageLabel'>): void {
    this.headings.push({ ...entry, page: this.pageNo(), pageLabel: '' });
  }

  pageNo(): number {
    return this.page.index + 1;
  }

  /** Begins a section: on the current page when it is still empty, else on a new one. */
  beginSection(section: DocumentSection): void {
    this.section = section;
    this.settings = effectiveSectionPage(this.model, section);
    const range = { id: section.id, start: 0, count: 0 };
    this.ranges.push(range);
    const cur = this.current;
    if (cur && cur.items.length === 0) {
      const prev = this.ranges.find((r) => r.id === cur.sectionId && r !== range);
      if (prev) prev.count -= 1;
      const { w, h } = paperSize(this.settings);
      Object.assign(cur, { sectionId: section.id, w, h });
      this.pageKeys[cur.index] = section.key;
      range.start = cur.index;
      range.count = 1;
      this.range = range;
      this.y = this.box().top;
    } else {
      this.range = range;
      range.start = this.pages.length;
      this.newPage();
    }
  }

  run(): PassResult {
    const { model } = this;
    for (const section of model.sections) {
      if (section.exportEnabled === false) continue;
      this.exportedIndex += 1;
      if (this.exportedIndex > 0) this.chapter += 1;
      this.headingOnes = 0;
      this.beginSection(section);
      for (const block of section.blocks) {
        const st = model.options.structure;
        if ((block.kind === 'cover' || block.kind === 'toc' || block.kind === 'source' || block.kind === 'notesIndex') && st?.[block.kind] === false) {
          continue;
        }
        this.layoutBlock(block);
      }
    }
    if (this.pages.length === 0) {
      this.section = model.sections[0] ?? { id: 's1', breakBefore: true, blocks: [] };
      this.settings = model.page;
      this.range = { id: this.section.id, start: 0, count: 0 };
      this.ranges.push(this.range);
      this.newPage();
    }
    this.decorate();
    const shotPages = new Map<number, number>();
    for (const p of this.pages) {
      for (const it of p.items) if (it.t === 'image' && !shotPages.has(it.shotId)) shotPages.set(it.shotId, p.index + 1);
    }
    return {
      pages: this.pages,
      pageKeys: this.pageKeys,
      sections: this.ranges.filter((r) => r.count > 0).map((r) => ({ id: r.id, start: r.start + 1, count: r.count })),
      headings: this.headings,
      shotPages,
    };
  }

  private layoutBlock(block: DocumentBlock): void {
    switch (block.kind) {
      case 'pageSetup': {
        const { size, landscape, margin } = block.setup;
        const m = { ...this.settings.margin };
        if (margin && typeof margin === 'object') {
          for (const side of ['top', 'right', 'bottom', 'left'] as const) {
            const v = margin[side];
            if (typeof v === 'number' && Number.isFinite(v)) m[side] = v;
          }
        }
        this.settings = { ...this.settings, size: size ?? this.settings.size, landscape: landscape ?? this.settings.landscape, margin: m };
        this.newPage();
        return;
      }
      case 'cover':
        return this.layoutCover(block);
      case 'blank': {
        this.freshPage();
        if (block.note.trim() !== '') {
          for (const line of breakLines(block.note, this.box().width, 9, 'serif')) {
            this.addText(block.id, line, 9, 'serif', 'center', { color: MUTED });
            this.y += 9 * 1.4;
          }
        }
        const pages = Math.min(100, Math.max(1, Math.round(block.pages)));
        for (let i = 0; i < pages; i++) this.newPage();
        return;
      }
      case 'toc':
        return this.layoutToc(block);
      case 'heading':
        return this.layoutHeading(block);
      case 'text': {
        if (block.text.trim() === '') return;
        const font = this.settings.font;
        const size = block.size ?? font.size;
        const lh = size * (block.lineHeight ?? font.lineHeight);
        for (const line of breakLines(block.text, this.box().width, size, font.family)) {
          this.breakIfNeeded(lh);
          this.addText(block.id, line, size, font.family, block.align);
          this.y += lh;
        }
        this.y += BLOCK_GAP;
        return;
      }
      case 'divider': {
        if (block.style === 'page') {
          this.newPage();
          return;
        }
        this.breakIfNeeded(12);
        const b = this.box();
        this.add({ t: 'line', blockId: block.id, x1: b.left, y1: this.y + 6, x2: b.right, y2: this.y + 6, color: MUTED, lineWidth: 0.6 });
        this.y += 12 + BLOCK_GAP;
        return;
      }
      case 'grid':
        return layoutGrid(this, block);
      case 'feature':
        return layoutFeature(this, block);
      case 'source':
        return layoutSource(this, block);
      case 'notesIndex':
        return layoutNotesIndex(this, block);
    }
  }

  private layoutCover(block: Extract<DocumentBlock, { kind: 'cover' }>): void {
    this.freshPage();
    this.coverPages.add(this.page.index);
    const b = this.box();
    this.y = b.top + 0.24 * (b.bottom - b.top);
    const date = block.date.trim() !== '' ? block.date : formatDatePattern(this.doc.dateFormat);
    const parts: [string, number, TextFont, number][] = [
      [profileBlockTitle('cover', block.title, this.doc.lang), 26, 'bold', 12],
      [block.subtitle, 14, 'serif', 28],
      [block.org, 11, 'serif', 4],
      [block.author, 11, 'serif', 4],
      [date, 11, 'serif', 0],
    ];
    for (const [text, size, font, after] of parts) {
      if (text.trim() === '') continue;
      for (const line of breakLines(text, b.width, size, font)) {
        this.addText(block.id, line, size, font, 'center', { color: TITLE_COLOR });
        this.y += size * 1.4;
      }
      this.y += after;
    }
    this.newPage();
  }

  private layoutToc(block: Extract<DocumentBlock, { kind: 'toc' }>): void {
    this.freshPage();
    const fs = this.settings.font.size;
    const row = 1.9 * fs;
    this.breakIfNeeded(3 * row);
    this.printBlockTitle(block.id, profileBlockTitle('toc', block.title, this.doc.lang));
    const entries = (this.prevHeadings ?? []).filter((e) => e.level === 2 || block.levels.includes(1));
    if (entries.length === 0) {
      this.addText(block.id, this.doc.terms.autoGenerated, fs, 'serif', 'center', { color: MUTED });
      this.y += row;
    }
    for (const e of entries) {
      const b = this.box();
      const indent = e.level === 2 ? 16 : 0;
      const text = e.chapter !== undefined ? `${e.chapter}. ${e.text}` : e.text;
      this.addText(block.id, text, fs, 'serif', 'left', { x: b.left + indent, w: b.width - indent - 28 });
      if (block.showPageNo) this.addText(block.id, e.pageLabel, fs, 'serif', 'right');
      if (block.leader) {
        const y = this.y + 0.9 * fs;
        this.add({ t: 'line', blockId: block.id, x1: b.left + indent + textWidth(text, fs) + 4, y1: y, x2: b.right - 30, y2: y, color: '#cbd5e1', lineWidth: 0.4 });
      }
      this.y += row;
      if (this.y > b.bottom) this.newPage();
    }
    this.y += BLOCK_GAP;
    this.freshPage();
  }

  private layoutHeading(block: Extract<DocumentBlock, { kind: 'heading' }>): void {
    const [size, before, after] = block.level === 1 ? [20, 18, 14] : [14, 12, 8];
    if (block.level === 1) this.headingOnes += 1;
    const numbered = block.level === 1 && this.exportedIndex > 0;
    const number = numbered ? (this.headingOnes === 1 ? `${this.chapter}.` : `${this.chapter}.${this.headingOnes - 1}`) : '';
    if (block.text.trim() === '') return;
    const shown = localizedAllShots(block.text, this.doc.lang);
    const lines = breakLines(number ? `${number} ${shown}` : shown, this.box().width, size, 'bold');
    this.breakIfNeeded(before + lines.length * size * 1.4 + after);
    if (block.inToc) {
      this.addTocEntry({ text: shown, level: block.level, ...(numbered ? { chapter: this.chapter } : {}), blockId: block.id });
    }
    this.y += before;
    for (const line of lines) {
      this.addText(block.id, line, size, 'bold', block.level === 1 ? 'center' : 'left', { color: TITLE_COLOR });
      this.y += size * 1.4;
    }
    this.y += after;
  }

  /** Headers, free footer lines and page numbers on every page but the covers. */
  private decorate(): void {
    const num = numbering(this.model, this.pageKeys);
    const sectionSettings = new Map<string, PageSettings>();
    const settingsOf = (id: string) => {
      let s = sectionSettings.get(id);
      if (!s) {
        const section = this.model.sections.find((x) => x.id === id);
        s = section ? effectiveSectionPage(this.model, section) : this.model.page;
        sectionSettings.set(id, s);
      }
      return s;
    };
    for (const p of this.pages) {
      if (this.coverPages.has(p.index)) continue;
      const s = settingsOf(p.sectionId);
      const x = s.margin.left;
      const w = p.w - s.margin.left - s.margin.right;
      const footY = p.h - s.margin.bottom + 6;
      const base = { x, w, font: 'serif' as const, color: DECORATION };
      if (s.header.enabled && s.header.text !== '') {
        p.items.push({ t: 'text', blockId: '__header', ...base, y: s.margin.top, size: s.header.size, text: localizedBookSuffix(s.header.text, this.doc.lang), align: s.header.align });
      }
      if (s.footer.text.trim() !== '') {
        p.items.push({ t: 'text', blockId: '__footer', ...base, y: footY, size: s.footer.size, text: s.footer.text, align: 'left' });
      }
      const n = num.footer(p.index);
      if (s.footer.pageNo && n !== null) {
        let text: string;
        if (typeof n === 'string') text = n;
        else if (s.footer.style === 'slash') text = s.footer.total ? `${n} / ${num.total}` : String(n);
        else if (s.footer.style === 'dash') text = `— ${n} —`;
        else text = s.footer.total ? this.doc.terms.pageOf(n, num.total) : this.doc.terms.pageOnly(n);
        p.items.push({ t: 'text', blockId: '__footer', ...base, y: footY, size: s.footer.size, text, align: 'center' });
      }
    }
  }
}

/** The toc entries of a pass with their printed labels (pages still counted from the first page). */
function labelled(model: DocumentModel, r: PassResult): TocEntry[] {
  const num = numbering(model, r.pageKeys);
  return r.headings.map((e) => ({ ...e, pageLabel: num.label(e.page) }));
}

/**
 * Runs the first pass, then up to four more, each given the entries and shot pages of the one
 * before, and returns the first whose page and entry counts equal its predecessor's (else the last).
 */
export function settlePasses<R extends { pages: unknown[]; headings: unknown[] }>(run: (prev: R | null) => R): R {
  let prev = run(null);
  for (let i = 0; i < 4; i++) {
    const next = run(prev);
    const settled = next.pages.length === prev.pages.length && next.headings.length === prev.headings.length;
    prev = next;
    if (settled) break;
  }
  return prev;
}

/** Lays a model out into pages; also makes the context the current document. */
export function layoutDocument(model: DocumentModel, ctx: DocumentContext = {}): LayoutResult {
  const doc = setCurrentDocument(ctx);
  const result = settlePasses<PassResult>((prev) =>
    new Pass(model, doc, prev ? labelled(model, prev) : null, prev ? prev.shotPages : null).run(),
  );
  const num = numbering(model, result.pageKeys);
  const headings = result.headings.map((e) => ({ ...e, pageLabel: num.label(e.page), page: e.page - num.start }));
  return { pages: result.pages, sections: result.sections, headings, shotPages: result.shotPages };
}

