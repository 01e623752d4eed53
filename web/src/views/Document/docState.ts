// The document tab's rules that hold no screen: which model a load shows and whether it may be
// saved over the stored draft, the adjustments a loaded model gets, the language adjustment,
// the undo history of the update step, section settings and the export file names.
import {
  normalizeDocumentModel,
  type DocumentBlock,
  type DocumentModel,
  type DocumentSection,
  type PartialPageSettings,
} from '../../document/model';
import { collectShotIds } from '../../document/generate';
import { localizedAllShots, localizedBlockTitle, localizedBookSuffix } from '../../document/terms';

// ---------------------------------------------------------------------------------------------
// Loading

/** What `doc_draft_get` gave: a stored draft, none, or a failure (which is not "none"). */
export type DraftRead =
  | { kind: 'draft'; text: string; revision: number }
  | { kind: 'none' }
  | { kind: 'failed'; error: unknown };

export interface LoadInput {
  read: DraftRead;
  /** The `doc` member of the evidence item's setting, read when there is no usable draft. */
  legacy: unknown;
  shotCount: number;
  /** How many tags of the case have shots of this evidence item. */
  tagsWithShots: number;
}

export interface LoadDecision {
  /** The model to adjust and show; null means a fresh model is generated, unless `failed`. */
  model: DocumentModel | null;
  /** The read failed: nothing is shown or generated, and nothing may be saved. */
  failed: boolean;
  /** The stored draft's text when the tab replaces it; it is kept in the history before the first save over it. */
  keepStored: string | null;
  revision: number | null;
  /** Detail of "DOC_PREVIEW_NOIMG" when a model referencing no shot was dropped. */
  noImage: { shots: number; sections: number; kinds: string[] } | null;
  /** The model was the two-section "All screenshots" model and chapters by tag are built instead. */
  rebuilt: boolean;
}

/** Parses a draft's payload: `doc_draft_get` answers [model text, revision] or null. */
export function readDraftAnswer(answer: unknown): DraftRead {
  if (answer === null || answer === undefined) return { kind: 'none' };
  if (Array.isArray(answer) && typeof answer[0] === 'string') {
    return { kind: 'draft', text: answer[0], revision: typeof answer[1] === 'number' ? answer[1] : 0 };
  }
  return { kind: 'none' };
}

function parseModel(text: string): DocumentModel | null {
  try {
    return normalizeDocumentModel(JSON.parse(text));
  } catch {
    // Text that does not parse gives no model; the caller builds one and keeps the text.
    return null;
  }
}

const ALL_SHOTS = new Set(['全部截图', 'All screenshots']);

/** Whether the model is the old two-section form whose one chapter holds every screenshot. */
export function isAllShotsModel(model: DocumentModel): boolean {
  if (model.sections.length !== 2) return false;
  return model.sections[1].blocks.some((b) => b.kind === 'heading' && ALL_SHOTS.has(b.text.trim()));
}

export function decideLoad(input: LoadInput): LoadDecision {
  const { read } = input;
  const base = { failed: false, keepStored: null, revision: null, noImage: null, rebuilt: false } as const;
  if (read.kind === 'failed') return { ...base, model: null, failed: true };
  const stored = read.kind === 'draft' ? read.text : null;
  const revision = read.kind === 'draft' ? read.revision : null;
  let model = stored !== null ? parseModel(stored) : null;
  let replaced = stored !== null && model === null;
  if (!model && input.legacy !== undefined && input.legacy !== null) model = normalizeDocumentModel(input.legacy);
  let noImage: LoadDecision['noImage'] = null;
  if (model && input.shotCount > 0 && collectShotIds(model).length === 0) {
    noImage = {
      shots: input.shotCount,
      sections: model.sections.length,
      kinds: model.sections.flatMap((s) => s.blocks.map((b) => b.kind)).slice(0, 20),
    };
    model = null;
    replaced = stored !== null;
  }
  let rebuilt = false;
  if (model && isAllShotsModel(model) && input.tagsWithShots > 1) {
    model = null;
    rebuilt = true;
    replaced = stored !== null;
  }
  return { ...base, model, revision, noImage, rebuilt, keepStored: replaced ? stored : null };
}

export interface LoadContext {
  itemName: string;
  caseName: string;
  bookTitle: string;
}

/** The page header, cover subtitle and section headers a loaded model is given before use. */
export function adjustLoadedModel(model: DocumentModel, ctx: LoadContext): DocumentModel {
  const P = ctx.itemName;
  const C = ctx.caseName;
  let page = model.page;
  const headerText = page.header.text;
  if ((headerText.trim() === '' || (C !== '' && headerText === `${P} · ${ctx.bookTitle}`)) && (C !== '' || P !== '')) {
    page = { ...page, header: { ...page.header, enabled: true, text: `${C || P} · ${ctx.bookTitle}` } };
  }
  const sections = model.sections.map((section, i) => {
    let blocks = section.blocks;
    if (C !== '' && P !== '') {
      blocks = blocks.map((b) => (b.kind === 'cover' && b.subtitle === P ? { ...b, subtitle: C } : b));
    }
    let own = section.page;
    if (i > 0 && (own?.header?.text ?? '').trim() === '') {
      const h = section.blocks.find((b) => b.kind === 'heading' && b.level === 1 && b.text.trim() !== '');
      if (h && h.kind === 'heading') own = { ...own, header: { ...own?.header, enabled: true, text: h.text.trim() } };
    }
    return blocks === section.blocks && own === section.page ? section : { ...section, blocks, ...(own ? { page: own } : {}) };
  });
  return { ...model, page, sections };
}

// ---------------------------------------------------------------------------------------------
// Language adjustment

function localizedBlock(block: DocumentBlock, lang: string): DocumentBlock {
  switch (block.kind) {
    case 'heading':
    case 'text': {
      const text = localizedAllShots(block.text, lang);
      return text === block.text ? block : { ...block, text };
    }
    case 'cover':
    case 'toc':
    case 'source':
    case 'notesIndex':
    case 'feature': {
      if (block.title.trim() === '') return block;
      const title = localizedBlockTitle(block.kind, block.title, lang);
      return title === block.title ? block : { ...block, title };
    }
    case 'grid':
    case 'divider':
    case 'blank':
    case 'pageSetup':
      return block;
  }
}

/**
 * Default titles and the book name put into the document language; titles the user typed stay.
 * The same model object comes back when nothing changes.
 */
export function localizeModel(model: DocumentModel, lang: string): DocumentModel {
  let changed = false;
  const headerText = localizedBookSuffix(model.page.header.text, lang);
  const page = headerText === model.page.header.text ? model.page : { ...model.page, header: { ...model.page.header, text: headerText } };
  if (page !== model.page) changed = true;
  const sections = model.sections.map((s) => {
    let own = s.page;
    const ownText = s.page?.header?.text;
    if (typeof ownText === 'string') {
      const next = localizedBookSuffix(ownText, lang);
      if (next !== ownText) own = { ...s.page, header: { ...s.page!.header, text: next } };
    }
    const blocks = s.blocks.map((b) => localizedBlock(b, lang));
    const same = own === s.page && blocks.every((b, i) => b === s.blocks[i]);
    if (same) return s;
    changed = true;
    return { ...s, page: own, blocks };
  });
  return changed ? { ...model, page, sections } : model;
}

// ---------------------------------------------------------------------------------------------
// Undo history of the update step

export const HISTORY_LIMIT = 100;

export interface History {
  model: DocumentModel;
  undo: DocumentModel[];
  redo: DocumentModel[];
}

/** One edit: the same object back records nothing, anything else is one undo step. */
export function applyEdit(h: History, edit: (m: DocumentModel) => DocumentModel): History {
  const next = edit(h.model);
  if (next === h.model) return h;
  return { model: next, undo: [...h.undo, h.model].slice(-HISTORY_LIMIT), redo: [] };
}

export function undoEdit(h: History): History {
  if (h.undo.length === 0) return h;
  return { model: h.undo[h.undo.length - 1], undo: h.undo.slice(0, -1), redo: [h.model, ...h.redo].slice(0, HISTORY_LIMIT) };
}

export function redoEdit(h: History): History {
  if (h.redo.length === 0) return h;
  return { model: h.redo[0], undo: [...h.undo, h.model].slice(-HISTORY_LIMIT), redo: h.redo.slice(1) };
}

// ---------------------------------------------------------------------------------------------
// Section settings

/** Where a section's own settings are stored: under its key, else its id. */
export function sectionSettingsKey(section: Pick<DocumentSection, 'id' | 'key'>): string {
  return section.key || section.id;
}

export function sectionSettingsOf(model: DocumentModel, section: DocumentSection): PartialPageSettings | undefined {
  return model.sectionSettings?.[sectionSettingsKey(section)];
}

/** Merges a change into the section's stored settings. */
export function patchSectionSettings(model: DocumentModel, section: DocumentSection, patch: PartialPageSettings): DocumentModel {
  const key = sectionSettingsKey(section);
  const prev = model.sectionSettings?.[key] ?? {};
  const merged: PartialPageSettings = { ...prev, ...patch };
  for (const part of ['margin', 'header', 'footer', 'font'] as const) {
    if (patch[part]) (merged as Record<string, unknown>)[part] = { ...prev[part], ...patch[part] };
  }
  return { ...model, sectionSettings: { ...model.sectionSettings, [key]: merged } };
}

export function clearSectionSettings(model: DocumentModel, section: DocumentSection): DocumentModel {
  const key = sectionSettingsKey(section);
  if (!model.sectionSettings || !(key in model.sectionSettings)) return model;
  const rest = { ...model.sectionSettings };
  delete rest[key];
  return { ...model, sectionSettings: rest };
}

// ---------------------------------------------------------------------------------------------
// File names

/** Backslash, slash, colon, asterisk, question mark, double quote, angle brackets and bar become "_". */
export function replaceReserved(name: string): string {
  return name.replace(/[\\/:*?"<>|]/g, '_');
}

const pad = (n: number) => String(n).padStart(2, '0');

export function localDateStamp(d: Date): string {
  return `${d.getFullYear()}${pad(d.getMonth() + 1)}${pad(d.getDate())}`;
}

export interface NameParts {
  itemName: string;
  /** The case default book title, empty when there is none. */
  caseBookTitle: string;
  /** The text of "doc.bookName". */
  bookName: string;
  /** The text of "doc.bookSuffix". */
  bookSuffix: string;
}

function namePrefix(p: NameParts): string {
  return replaceReserved(p.itemName || p.caseBookTitle || p.bookName);
}

/** The default export name without extension: item name, book title and today's local date. */
export function defaultExportName(p: NameParts, today: Date): string {
  return `${namePrefix(p)}_${p.caseBookTitle || p.bookSuffix}_${localDateStamp(today)}`;
}

/**
 * The file name of an export. `stamp` is the UTC stamp YYYYMMDD_hhmmss. A typed name gets the
 * same replacement of reserved characters as the default, so the file lands in the output folder.
 */
export function exportFileName(setting: string, p: NameParts, today: Date, stamp: string, ext: 'pdf' | 'docx'): string {
  const base = setting === '' ? defaultExportName(p, today) : setting;
  const trimmed = replaceReserved(base.trim());
  if (trimmed !== '') return `${trimmed}_${stamp.slice(9)}.${ext}`;
  return `${namePrefix(p)}_${p.caseBookTitle || p.bookSuffix}_${stamp}.${ext}`;
}

/** The cross-examination document's file name. */
export function crossFileName(p: NameParts, suffix: string, stamp: string): string {
  return `${namePrefix(p)}_${suffix}_${stamp}.docx`;
}

