// The evidence document's model: page settings, options and sections of blocks, stored verbatim
// as the draft and read back through `normalizeDocumentModel`, which accepts versions 1 and 2
// and always yields version 2. Lengths are in points.

export const paperNames = ['A3', 'A4', 'A5', 'B5', 'Letter', 'Legal'] as const;
export type PaperName = (typeof paperNames)[number];

const paperSizes: Record<PaperName, readonly [number, number]> = {
  A3: [841.89, 1190.55],
  A4: [595.28, 841.89],
  A5: [419.53, 595.28],
  B5: [498.9, 708.66],
  Letter: [612, 792],
  Legal: [612, 1008],
};

export interface PageMargin {
  top: number;
  right: number;
  bottom: number;
  left: number;
}

export interface PageHeader {
  enabled: boolean;
  text: string;
  size: number;
  align: 'left' | 'center' | 'right';
}

export interface PageFooter {
  pageNo: boolean;
  total: boolean;
  start: number;
  size: number;
  style: 'page' | 'slash' | 'dash';
  text: string;
}

export interface PageFont {
  family: 'serif' | 'sans';
  size: number;
  lineHeight: number;
}

export interface PageSettings {
  size: PaperName;
  landscape: boolean;
  margin: PageMargin;
  header: PageHeader;
  footer: PageFooter;
  font: PageFont;
}

/** Page settings of a section or a pageSetup block: any key may be missing. */
export interface PartialPageSettings {
  size?: PaperName;
  landscape?: boolean;
  margin?: Partial<PageMargin>;
  header?: Partial<PageHeader>;
  footer?: Partial<PageFooter>;
  font?: Partial<PageFont>;
}

export interface SummaryOptions {
  fill?: number;
  fontSize?: number;
  showVideoTrust?: boolean;
  showVideoSha?: boolean;
  showDuration?: boolean;
  showImageTrust?: boolean;
  showImageSha?: boolean;
  showDimension?: boolean;
  actualPages?: number;
  /** Older switches a source block's own summary may still hold. */
  showTrust?: boolean;
  showSha?: boolean;
}

export interface OrientationLayout {
  autoFollow?: false;
  landscapeDefault?: false;
  portraitDefault?: false;
  landscapeRows?: number;
  landscapeCols?: number;
  portraitRows?: number;
  portraitCols?: number;
}

export type FrontNumbering = 'continue' | 'roman' | 'none';
export type ImageSort = 'pointAsc' | 'pointDesc' | 'nameAsc' | 'nameDesc';

export interface DocumentOptions {
  showOriginal: boolean;
  showAnnotations: boolean;
  frontNumbering: FrontNumbering;
  imageSort: ImageSort;
  gridFillPct?: number;
  mixedLayout?: boolean;
  structure?: { cover: boolean; toc: boolean; source: boolean; notesIndex: boolean };
  orientationLayout?: OrientationLayout;
  featureDefaults?: { showMeta: boolean; showPurpose: boolean };
  summary?: SummaryOptions;
}

export interface ShotRef {
  shotId: number;
  fileId: number;
  featured?: true;
  purpose?: string;
  note?: string;
  showMeta?: boolean;
}

interface BlockBase {
  id: string;
}

export interface HeadingBlock extends BlockBase {
  kind: 'heading';
  text: string;
  level: 1 | 2;
  inToc: boolean;
}

export interface TextBlock extends BlockBase {
  kind: 'text';
  text: string;
  size?: number;
  lineHeight?: number;
  align: 'left' | 'center' | 'right';
  indentFirst: boolean;
}

export interface GridBlock extends BlockBase {
  kind: 'grid';
  autoLayout?: true;
  manualLayout?: true;
  newPageBefore?: true;
  manualFill?: true;
  cols: number;
  rows: number;
  fillPct: number;
  gap: number;
  showCaption: boolean;
  captionSource: 'name' | 'caption-or-name';
  shotRefs: ShotRef[];
}

export interface DividerBlock extends BlockBase {
  kind: 'divider';
  style: 'page' | 'line';
}

export interface CoverBlock extends BlockBase {
  kind: 'cover';
  title: string;
  subtitle: string;
  org: string;
  author: string;
  date: string;
}

export interface TocBlock extends BlockBase {
  kind: 'toc';
  title: string;
  levels: number[];
  showPageNo: boolean;
  leader: boolean;
}

export interface SourceBlock extends BlockBase {
  kind: 'source';
  title: string;
  showVideos: boolean;
  showImages: boolean;
  summary?: SummaryOptions;
}

export interface BlankBlock extends BlockBase {
  kind: 'blank';
  pages: number;
  note: string;
}

export interface FeatureBlock extends BlockBase {
  kind: 'feature';
  title: string;
  refs: ShotRef[];
  breakBefore: boolean;
  showMeta: boolean;
  showPurpose: boolean;
}

export interface NotesIndexBlock extends BlockBase {
  kind: 'notesIndex';
  title: string;
  includeCaptions: boolean;
  includeNotes: boolean;
}

export interface PageSetupBlock extends BlockBase {
  kind: 'pageSetup';
  setup: { size?: PaperName; landscape?: boolean; margin?: Partial<PageMargin> };
}

export type DocumentBlock =
  | HeadingBlock
  | TextBlock
  | GridBlock
  | DividerBlock
  | CoverBlock
  | TocBlock
  | SourceBlock
  | BlankBlock
  | FeatureBlock
  | NotesIndexBlock
  | PageSetupBlock;

export type BlockKind = DocumentBlock['kind'];

export interface DocumentSection {
  id: string;
  key?: string;
  exportEnabled?: false;
  page?: PartialPageSettings;
  breakBefore: boolean;
  blocks: DocumentBlock[];
}

export interface DocumentModel {
  v: 2;
  page: PageSettings;
  options: DocumentOptions;
  sections: DocumentSection[];
  sectionSettings?: Record<string, PartialPageSettings>;
}

// ---------------------------------------------------------------------------------------------
// Defaults and ids

export function defaultPageSettings(): PageSettings {
  return {
    size: 'A4',
    landscape: false,
    margin: { top: 56, right: 56, bottom: 56, left: 56 },
    header: { enabled: true, text: '证据册', size: 9, align: 'center' },
    footer: { pageNo: true, total: true, start: 1, size: 9, style: 'page', text: '' },
    font: { family: 'serif', size: 10.5, lineHeight: 1.6 },
  };
}

export function defaultDocumentOptions(): DocumentOptions {
  return { showOriginal: true, showAnnotations: true, frontNumbering: 'continue', imageSort: 'pointAsc' };
}

let idCounter = 0;
function newId(prefix: string): string {
  idCounter += 1;
  return prefix + Date.now().toString(36) + idCounter.toString(36);
}

export const newBlockId = (): string => newId('b');
export const newSectionId = (): string => newId('s');

/** A new model: default page (with the given paper and font), default options and a front section with one heading. */
export function newDocumentModel(size?: string, font?: Partial<PageFont>): DocumentModel {
  const page = defaultPageSettings();
  if (size && (paperNames as readonly string[]).includes(size)) page.size = size as PaperName;
  if (font) page.font = { ...page.font, ...font };
  return {
    v: 2,
    page,
    options: defaultDocumentOptions(),
    sections: [
      {
        id: newSectionId(),
        key: 'front',
        breakBefore: true,
        blocks: [{ id: newBlockId(), kind: 'heading', text: '证据材料', level: 1, inToc: true }],
      },
    ],
    sectionSettings: {},
  };
}

// ---------------------------------------------------------------------------------------------
// Normalising

type Obj = Record<string, unknown>;

const isObj = (v: unknown): v is Obj => typeof v === 'object' && v !== null && !Array.isArray(v);
const isNum = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));
/** Rounds halves upward, as the stored numbers were always rounded. */
const roundHalfUp = (v: number) => Math.floor(v + 0.5);
const num = (v: unknown, dflt: number, lo: number, hi: number) => clamp(isNum(v) ? v : dflt, lo, hi);
const int = (v: unknown, dflt: number, lo: number, hi: number) => clamp(isNum(v) ? roundHalfUp(v) : dflt, lo, hi);
const text = (v: unknown, dflt = '') => (typeof v === 'string' ? v : dflt);
const notFalse = (v: unknown) => v !== false;
const isPaper = (v: unknown): v is PaperName => typeof v === 'string' && (paperNames as readonly string[]).includes(v);

function normalizePage(raw: unknown): PageSettings {
  if (!isObj(raw)) return defaultPageSettings();
  const m = isObj(raw.margin) ? raw.margin : {};
  const h = isObj(raw.header) ? raw.header : {};
  const f = isObj(raw.footer) ? raw.footer : {};
  const fo = isObj(raw.font) ? raw.font : {};
  return {
    size: isPaper(raw.size) ? raw.size : 'A4',
    landscape: raw.landscape === true,
    margin: {
      top: num(m.top, 56, 0, 200),
      right: num(m.right, 56, 0, 200),
      bottom: num(m.bottom, 56, 0, 200),
      left: num(m.left, 56, 0, 200),
    },
    header: {
      enabled: notFalse(h.enabled),
      text: text(h.text),
      size: num(h.size, 9, 6, 24),
      align: h.align === 'left' || h.align === 'right' ? h.align : 'center',
    },
    footer: {
      pageNo: notFalse(f.pageNo),
      total: notFalse(f.total),
      start: int(f.start, 1, 1, 9999),
      size: num(f.size, 9, 6, 24),
      style: f.style === 'slash' || f.style === 'dash' ? f.style : 'page',
      text: text(f.text),
    },
    font: {
      family: fo.family === 'sans' ? 'sans' : 'serif',
      size: num(fo.size, 11, 6, 32),
      lineHeight: num(fo.lineHeight, 1.6, 1, 3),
    },
  };
}

function normalizeSummary(raw: unknown): SummaryOptions {
  const s = isObj(raw) ? raw : {};
  const out: SummaryOptions = { fill: num(s.fill, 100, 80, 100) };
  if (typeof s.fontSize === 'number') out.fontSize = clamp(Number.isFinite(s.fontSize) ? s.fontSize : 7, 5, 12);
  out.showVideoTrust = s.showVideoTrust !== false && s.showTrust !== false;
  out.showVideoSha = s.showVideoSha !== false && s.showSha !== false;
  out.showDuration = notFalse(s.showDuration);
  out.showImageTrust = s.showImageTrust !== false && s.showTrust !== false;
  out.showImageSha = s.showImageSha !== false && s.showSha !== false;
  out.showDimension = s.showDimension === true;
  if (typeof s.actualPages === 'number' && s.actualPages > 0) out.actualPages = clamp(s.actualPages, 1, 20);
  return out;
}

function normalizeOrientation(raw: unknown): OrientationLayout | undefined {
  if (!isObj(raw)) return undefined;
  const out: OrientationLayout = {};
  for (const k of ['autoFollow', 'landscapeDefault', 'portraitDefault'] as const) if (raw[k] === false) out[k] = false;
  for (const k of ['landscapeRows', 'landscapeCols', 'portraitRows', 'portraitCols'] as const) {
    if (isNum(raw[k])) out[k] = clamp(raw[k] as number, 1, 10);
  }
  return Object.keys(out).length > 0 ? out : undefined;
}

const frontNumberings: readonly FrontNumbering[] = ['continue', 'roman', 'none'];
const imageSorts: readonly ImageSort[] = ['pointAsc', 'pointDesc', 'nameAsc', 'nameDesc'];

function normalizeOptions(raw: unknown): DocumentOptions {
  if (!isObj(raw)) return defaultDocumentOptions();
  const st = isObj(raw.structure) ? raw.structure : {};
  const fd = isObj(raw.featureDefaults) ? raw.featureDefaults : {};
  const out: DocumentOptions = {
    showOriginal: notFalse(raw.showOriginal),
    showAnnotations: notFalse(raw.showAnnotations),
    frontNumbering: frontNumberings.includes(raw.frontNumbering as FrontNumbering) ? (raw.frontNumbering as FrontNumbering) : 'continue',
    imageSort: imageSorts.includes(raw.imageSort as ImageSort) ? (raw.imageSort as ImageSort) : 'pointAsc',
    gridFillPct: num(raw.gridFillPct, 95, 50, 100),
    mixedLayout: raw.mixedLayout === true,
    structure: { cover: notFalse(st.cover), toc: notFalse(st.toc), source: notFalse(st.source), notesIndex: notFalse(st.notesIndex) },
  };
  const ol = normalizeOrientation(raw.orientationLayout);
  if (ol) out.orientationLayout = ol;
  out.featureDefaults = { showMeta: notFalse(fd.showMeta), showPurpose: notFalse(fd.showPurpose) };
  out.summary = normalizeSummary(raw.summary);
  return out;
}

function normalizeShotRef(raw: unknown): ShotRef | null {
  if (!isObj(raw)) return null;
  const src = raw.shotId !== undefined && raw.shotId !== null ? raw.shotId : raw.id;
  const shotId = typeof src === 'string' ? (src.trim() === '' ? NaN : Number(src)) : src;
  if (!isNum(shotId) || shotId <= 0) return null;
  const fileNum = typeof raw.fileId === 'string' ? Number(raw.fileId) : raw.fileId;
  const ref: ShotRef = { shotId, fileId: isNum(fileNum) ? fileNum : 0 };
  if (raw.featured === true) ref.featured = true;
  if (typeof raw.purpose === 'string' && raw.purpose.trim() !== '') ref.purpose = raw.purpose;
  if (typeof raw.note === 'string' && raw.note.trim() !== '') ref.note = raw.note;
  if (typeof raw.showMeta === 'boolean') ref.showMeta = raw.showMeta;
  return ref;
}

const shotRefsOf = (v: unknown): ShotRef[] =>
  Array.isArray(v) ? v.map(normalizeShotRef).filter((r): r is ShotRef => r !== null) : [];

function normalizeBlock(raw: unknown): DocumentBlock | null {
  if (!isObj(raw)) return null;
  const id = typeof raw.id === 'string' && raw.id !== '' ? raw.id : newBlockId();
  switch (raw.kind) {
    case 'heading':
      return { id, kind: 'heading', text: text(raw.text), level: raw.level === 2 ? 2 : 1, inToc: notFalse(raw.inToc) };
    case 'text': {
      const b: TextBlock = { id, kind: 'text', text: text(raw.text), align: 'left', indentFirst: raw.indentFirst === true };
      if (isNum(raw.size)) b.size = raw.size;
      if (isNum(raw.lineHeight)) b.lineHeight = raw.lineHeight;
      b.align = raw.align === 'center' || raw.align === 'right' ? raw.align : 'left';
      return b;
    }
    case 'grid': {
      const b: GridBlock = { id, kind: 'grid' } as GridBlock;
      for (const k of ['autoLayout', 'manualLayout', 'newPageBefore', 'manualFill'] as const) if (raw[k] === true) b[k] = true;
      b.cols = int(raw.cols, 2, 1, 10);
      b.rows = int(raw.rows, 2, 1, 10);
      b.fillPct = num(raw.fillPct, 95, 50, 100);
      b.gap = num(raw.gap, 4, 0, 24);
      b.showCaption = notFalse(raw.showCaption);
      b.captionSource = raw.captionSource === 'name' ? 'name' : 'caption-or-name';
      b.shotRefs = shotRefsOf(raw.shotRefs);
      return b;
    }
    case 'divider':
      return { id, kind: 'divider', style: raw.style === 'page' ? 'page' : 'line' };
    case 'cover':
      return {
        id,
        kind: 'cover',
        title: text(raw.title),
        subtitle: text(raw.subtitle),
        org: text(raw.org),
        author: text(raw.author),
        date: text(raw.date),
      };
    case 'toc': {
      let levels: number[] = [1, 2];
      if (Array.isArray(raw.levels)) levels = raw.levels.includes(2) ? [1, 2] : raw.levels.filter((l) => l === 1);
      return { id, kind: 'toc', title: text(raw.title, '目录'), levels, showPageNo: notFalse(raw.showPageNo), leader: notFalse(raw.leader) };
    }
    case 'source': {
      const b: SourceBlock = { id, kind: 'source', title: text(raw.title, '材料来源'), showVideos: notFalse(raw.showVideos), showImages: notFalse(raw.showImages) };
      if (isObj(raw.summary)) b.summary = raw.summary as SummaryOptions;
      return b;
    }
    case 'blank':
      return { id, kind: 'blank', pages: int(raw.pages, 1, 1, 100), note: text(raw.note) };
    case 'feature':
      return {
        id,
        kind: 'feature',
        title: text(raw.title),
        refs: shotRefsOf(raw.refs),
        breakBefore: notFalse(raw.breakBefore),
        showMeta: notFalse(raw.showMeta),
        showPurpose: notFalse(raw.showPurpose),
      };
    case 'notesIndex':
      return {
        id,
        kind: 'notesIndex',
        title: text(raw.title, '备注索引'),
        includeCaptions: notFalse(raw.includeCaptions),
        includeNotes: notFalse(raw.includeNotes),
      };
    case 'pageSetup': {
      const s = isObj(raw.setup) ? raw.setup : {};
      const setup: PageSetupBlock['setup'] = {};
      if (isPaper(s.size)) setup.size = s.size;
      if (typeof s.landscape === 'boolean') setup.landscape = s.landscape;
      if (isObj(s.margin)) setup.margin = s.margin as Partial<PageMargin>;
      return { id, kind: 'pageSetup', setup };
    }
    default:
      return null;
  }
}

function normalizeSection(raw: Obj): DocumentSection {
  const s: DocumentSection = {
    id: typeof raw.id === 'string' && raw.id !== '' ? raw.id : newSectionId(),
  } as DocumentSection;
  if (typeof raw.key === 'string' && raw.key !== '') s.key = raw.key;
  if (raw.exportEnabled === false) s.exportEnabled = false;
  if (isObj(raw.page)) s.page = raw.page as PartialPageSettings;
  s.breakBefore = notFalse(raw.breakBefore);
  s.blocks = Array.isArray(raw.blocks) ? raw.blocks.map(normalizeBlock).filter((b): b is DocumentBlock => b !== null) : [];
  return s;
}

/** The stored draft (already parsed) as a version-2 model, or null when it is not a usable model. */
export function normalizeDocumentModel(raw: unknown): DocumentModel | null {
  if (!isObj(raw) || (raw.v !== 1 && raw.v !== 2)) return null;
  const page = normalizePage(raw.page);
  const options = normalizeOptions(raw.options);
  const sections = Array.isArray(raw.sections) ? raw.sections.filter(isObj).map(normalizeSection) : [];
  if (sections.length === 0) return null;
  const model: DocumentModel = { v: 2, page, options, sections };
  if (isObj(raw.sectionSettings)) {
    const entries = Object.entries(raw.sectionSettings).filter(([, v]) => isObj(v));
    if (entries.length > 0) model.sectionSettings = Object.fromEntries(entries) as Record<string, PartialPageSettings>;
  }
  return model;
}

// ---------------------------------------------------------------------------------------------
// Page geometry

/** Width and height in points, swapped for landscape; an unknown paper counts as A4. */
export function paperSize(page: Pick<PageSettings, 'size' | 'landscape'>): { w: number; h: number } {
  const [w, h] = paperSizes[isPaper(page.size) ? page.size : 'A4'];
  return page.landscape ? { w: h, h: w } : { w, h };
}

/** Merges partial settings over full ones, key by key one level deep. */
export function overlayPage(base: PageSettings, over: PartialPageSettings | undefined): PageSettings {
  if (!over) return base;
  const part = <T extends object>(b: T, o: unknown): T => (isObj(o) ? { ...b, ...(o as Partial<T>) } : b);
  return {
    ...base,
    ...(over.size !== undefined ? { size: over.size } : {}),
    ...(over.landscape !== undefined ? { landscape: over.landscape } : {}),
    margin: part(base.margin, over.margin),
    header: part(base.header, over.header),
    footer: part(base.footer, over.footer),
    font: part(base.font, over.font),
  };
}

/** The section's own settings: its `sectionSettings` entry overlaid by its own `page`. */
export function ownSectionPage(model: DocumentModel, section: DocumentSection): PartialPageSettings {
  const stored = model.sectionSettings?.[section.key ?? section.id];
  const own = section.page;
  if (!stored) return own ?? {};
  if (!own) return stored;
  const part = (a: unknown, b: unknown) => (isObj(a) || isObj(b) ? { ...(isObj(a) ? a : {}), ...(isObj(b) ? b : {}) } : undefined);
  const out: PartialPageSettings = { ...stored, ...own };
  for (const k of ['margin', 'header', 'footer', 'font'] as const) {
    const merged = part(stored[k], own[k]);
    if (merged) (out as Obj)[k] = merged;
  }
  return out;
}

/** The page settings that apply to a section. */
export function effectiveSectionPage(model: DocumentModel, section: DocumentSection): PageSettings {
  return overlayPage(model.page, ownSectionPage(model, section));
}

export interface GridShape {
  rows: number;
  cols: number;
}

/** Rows and columns of one grid page for portrait or landscape images. */
export function defaultGridShape(page: PageSettings, portrait: boolean): GridShape {
  if (page.size === 'Legal' && page.landscape) return portrait ? { rows: 2, cols: 6 } : { rows: 3, cols: 4 };
  if (page.size === 'Legal' && !portrait) return { rows: 4, cols: 2 };
  if (page.size === 'A3' && page.landscape) return portrait ? { rows: 3, cols: 6 } : { rows: 4, cols: 5 };
  if (page.size === 'A3') return portrait ? { rows: 4, cols: 5 } : { rows: 5, cols: 3 };
  const { w, h } = paperSize(page);
  const mm = (pt: number) => (pt / 72) * 25.4;
  const printW = mm(w - page.margin.left - page.margin.right);
  const printH = mm(h - page.margin.top - page.margin.bottom);
  const cellW = portrait ? 53 : 79;
  const imgH = portrait ? (cellW * 16) / 9 : (cellW * 9) / 16;
  const cols = clamp(Math.round(printW / (cellW + 4)), 1, 6);
  const rows = Math.max(1, Math.min(3, Math.max(1, Math.floor(printH / (imgH + 7))), Math.max(1, Math.ceil(6 / cols))));
  return { rows, cols };
}

/** The default shape with the orientation overrides of the options laid over it. */
export function gridShapeFor(page: PageSettings, layout: OrientationLayout | undefined, portrait: boolean): GridShape {
  const d = defaultGridShape(page, portrait);
  const rows = portrait ? layout?.portraitRows : layout?.landscapeRows;
  const cols = portrait ? layout?.portraitCols : layout?.landscapeCols;
  if (rows === undefined && cols === undefined) return d;
  return { rows: rows ?? d.rows, cols: cols ?? d.cols };
}

/**
 * The rows and columns a grid is laid out with: its own, or, unless it is laid out by hand or
 * the options turn following off, the shape for its images' orientation. With both orientations
 * present the shape with fewer cells wins, landscape on a tie; an image of unknown size counts
 * as portrait.
 */
export function gridShapeOfBlock(block: GridBlock, page: PageSettings, options: DocumentOptions, isLandscape: (shotId: number) => boolean): GridShape {
  const own = { rows: Math.max(1, block.rows), cols: Math.max(1, block.cols) };
  if (block.manualLayout || options.orientationLayout?.autoFollow === false) return own;
  const landscape = block.shotRefs.some((r) => isLandscape(r.shotId));
  const portrait = block.shotRefs.some((r) => !isLandscape(r.shotId));
  const l = gridShapeFor(page, options.orientationLayout, false);
  const p = gridShapeFor(page, options.orientationLayout, true);
  if (landscape && portrait) return l.rows * l.cols <= p.rows * p.cols ? l : p;
  return landscape ? l : p;
}

// ---------------------------------------------------------------------------------------------
// Shot order

export interface ShotSortInfo {
  seq: number;
  timeSecs: number | null;
  name: string;
}

export type ShotInfoLookup = (shotId: number) => ShotSortInfo | undefined;

const collator = new Intl.Collator('zh', { sensitivity: 'base' });

const pointOf = (s: ShotSortInfo) =>
  typeof s.timeSecs === 'number' && Number.isFinite(s.timeSecs) ? s.seq * 1e12 + s.timeSecs : Infinity;

/** Compares two shots for a sort mode; any unknown mode sorts as "pointAsc". */
export function compareShots(a: ShotSortInfo, b: ShotSortInfo, mode: string): number {
  switch (mode) {
    case 'nameAsc':
      return collator.compare(a.name, b.name);
    case 'nameDesc':
      return collator.compare(b.name, a.name);
    case 'pointDesc': {
      const pa = pointOf(a);
      const pb = pointOf(b);
      if (pa === pb) return 0;
      if (pa === Infinity) return 1;
      if (pb === Infinity) return -1;
      return pb - pa;
    }
    default: {
      const pa = pointOf(a);
      const pb = pointOf(b);
      if (pa === pb) return 0;
      return pa < pb ? -1 : 1;
    }
  }
}

function compareIds(mode: string, info: ShotInfoLookup) {
  return (x: number, y: number) => {
    const a = info(x);
    const b = info(y);
    return a && b ? compareShots(a, b, mode) : 0;
  };
}

/** The ids in the order of the mode; ties, and pairs where a shot is unknown, keep their order. */
export function sortShotIds(ids: readonly number[], mode: string, info: ShotInfoLookup): number[] {
  return [...ids].sort(compareIds(mode, info));
}

/** Re-sorts the references of every grid and feature block; unchanged parts stay the same objects. */
export function resortShotRefs(model: DocumentModel, mode: string, info: ShotInfoLookup): DocumentModel {
  const cmp = compareIds(mode, info);
  const sortRefs = (refs: ShotRef[]) => {
    const sorted = [...refs].sort((a, b) => cmp(a.shotId, b.shotId));
    return sorted.every((r, i) => r === refs[i]) ? refs : sorted;
  };
  let modelChanged = false;
  const sections = model.sections.map((section) => {
    let changed = false;
    const blocks = section.blocks.map((block) => {
      if (block.kind === 'grid') {
        const shotRefs = sortRefs(block.shotRefs);
        if (shotRefs === block.shotRefs) return block;
        changed = true;
        return { ...block, shotRefs };
      }
      if (block.kind === 'feature') {
        const refs = sortRefs(block.refs);
        if (refs === block.refs) return block;
        changed = true;
        return { ...block, refs };
      }
      return block;
    });
    if (!changed) return section;
    modelChanged = true;
    return { ...section, blocks };
  });
  return modelChanged ? { ...model, sections } : model;
}
