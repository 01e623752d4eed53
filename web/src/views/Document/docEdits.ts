// The outline's edits of a model: new blocks, moves, removal, hiding sections, patches. Each
// returns a new model (or the same object when nothing changes) for the tab's update step.
import { newBlockId, type DocumentBlock, type DocumentModel, type DocumentSection, type ShotRef } from '../../document/model';
import { formatDatePattern } from '../../document/profiles';
import { documentTerms } from '../../document/terms';

export const addableKinds = ['heading', 'blank', 'text'] as const;
export type AddableKind = DocumentBlock['kind'];

export interface NewBlockContext {
  lang: string;
  dateFormat: string;
  /** The cover title: the evidence item's name, else the case default cover title, else the text of "doc.cover.defaultTitle". */
  coverTitle: string;
  /** Every shot of the item in order, for a new grid. */
  shots: readonly { id: number; fileId: number }[];
}

function featuredRefs(model: DocumentModel): ShotRef[] {
  const seen = new Map<number, ShotRef>();
  for (const s of model.sections) {
    for (const b of s.blocks) {
      const refs = b.kind === 'grid' ? b.shotRefs : b.kind === 'feature' ? b.refs : [];
      for (const r of refs) if (r.featured && !seen.has(r.shotId)) seen.set(r.shotId, { shotId: r.shotId, fileId: r.fileId, featured: true });
    }
  }
  return [...seen.values()];
}

export function newBlock(kind: AddableKind, model: DocumentModel, section: DocumentSection, ctx: NewBlockContext): DocumentBlock {
  const terms = documentTerms(ctx.lang);
  const id = newBlockId();
  switch (kind) {
    case 'heading': {
      const hasH1 = section.blocks.some((b) => b.kind === 'heading' && b.level === 1);
      return { id, kind, text: terms.newHeading, level: hasH1 ? 2 : 1, inToc: true };
    }
    case 'text':
      return { id, kind, text: terms.newText, align: 'left', indentFirst: true };
    case 'blank':
      return { id, kind, pages: 1, note: '' };
    case 'divider':
      return { id, kind, style: 'page' };
    case 'cover':
      return { id, kind, title: ctx.coverTitle, subtitle: '', org: '', author: '', date: formatDatePattern(ctx.dateFormat) };
    case 'toc':
      return { id, kind, title: terms.btToc, levels: [1, 2], showPageNo: true, leader: true };
    case 'source':
      return { id, kind, title: terms.btSource, showVideos: true, showImages: true };
    case 'feature':
      return { id, kind, title: terms.btFeature, refs: featuredRefs(model), breakBefore: true, showMeta: true, showPurpose: true };
    case 'notesIndex':
      return { id, kind, title: terms.btNotes, includeCaptions: true, includeNotes: true };
    case 'pageSetup':
      return { id, kind, setup: { landscape: true } };
    case 'grid':
      return {
        id, kind, cols: 2, rows: 2, fillPct: 95, gap: 4, showCaption: true, captionSource: 'caption-or-name',
        shotRefs: ctx.shots.map((s) => ({ shotId: s.id, fileId: s.fileId })),
      };
  }
}

export function sectionOfBlock(model: DocumentModel, blockId: string | null): DocumentSection | undefined {
  if (!blockId) return undefined;
  return model.sections.find((s) => s.blocks.some((b) => b.id === blockId));
}

/**
 * Inserts a block into the selected section, else the selected block's section, else the first;
 * right after the selected block when it lies there, else at the end.
 */
export function insertBlock(model: DocumentModel, block: DocumentBlock, sectionId: string | null, selectedBlockId: string | null): DocumentModel {
  const target =
    model.sections.find((s) => s.id === sectionId) ?? sectionOfBlock(model, selectedBlockId) ?? model.sections[0];
  if (!target) return model;
  const sections = model.sections.map((s) => {
    if (s !== target) return s;
    const at = s.blocks.findIndex((b) => b.id === selectedBlockId);
    const blocks = [...s.blocks];
    blocks.splice(at >= 0 ? at + 1 : blocks.length, 0, block);
    return { ...s, blocks };
  });
  return { ...model, sections };
}

export function moveBlock(model: DocumentModel, blockId: string, delta: -1 | 1): DocumentModel {
  const section = sectionOfBlock(model, blockId);
  if (!section) return model;
  const i = section.blocks.findIndex((b) => b.id === blockId);
  const j = i + delta;
  if (j < 0 || j >= section.blocks.length) return model;
  const blocks = [...section.blocks];
  [blocks[i], blocks[j]] = [blocks[j], blocks[i]];
  return { ...model, sections: model.sections.map((s) => (s === section ? { ...s, blocks } : s)) };
}

export function removeBlock(model: DocumentModel, blockId: string): DocumentModel {
  const section = sectionOfBlock(model, blockId);
  if (!section) return model;
  const blocks = section.blocks.filter((b) => b.id !== blockId);
  return { ...model, sections: model.sections.map((s) => (s === section ? { ...s, blocks } : s)) };
}

/** The eye of a section: false becomes true, anything else false (stored as an absent member for true). */
export function toggleSection(model: DocumentModel, sectionId: string): DocumentModel {
  return {
    ...model,
    sections: model.sections.map((s) => {
      if (s.id !== sectionId) return s;
      if (s.exportEnabled === false) {
        const { exportEnabled: _drop, ...rest } = s;
        return rest;
      }
      return { ...s, exportEnabled: false as const };
    }),
  };
}

/** The outline head's eye: shows every section when all are hidden, else hides all. */
export function toggleAllSections(model: DocumentModel): DocumentModel {
  const allHidden = model.sections.every((s) => s.exportEnabled === false);
  return {
    ...model,
    sections: model.sections.map((s) => {
      if (allHidden) {
        const { exportEnabled: _drop, ...rest } = s;
        return rest;
      }
      return { ...s, exportEnabled: false as const };
    }),
  };
}

/** Merges a change into the block with the id. */
export function patchBlock(model: DocumentModel, blockId: string, patch: Partial<DocumentBlock> | ((b: DocumentBlock) => DocumentBlock)): DocumentModel {
  let changed = false;
  const sections = model.sections.map((s) => {
    if (!s.blocks.some((b) => b.id === blockId)) return s;
    changed = true;
    return {
      ...s,
      blocks: s.blocks.map((b) => (b.id !== blockId ? b : typeof patch === 'function' ? patch(b) : ({ ...b, ...patch } as DocumentBlock))),
    };
  });
  return changed ? { ...model, sections } : model;
}

/** A key image's purpose and note set on its item in the feature block. */
export function patchFeatureRef(model: DocumentModel, blockId: string, shotId: number, patch: { purpose?: string; note?: string }): DocumentModel {
  return patchBlock(model, blockId, (b) =>
    b.kind !== 'feature' ? b : { ...b, refs: b.refs.map((r) => (r.shotId === shotId ? { ...r, ...patch } : r)) },
  );
}

/** The whole margin set to one value: a value that is not a number, or 0, gives 56; held to 1..100. */
export function globalMargin(value: number): number {
  if (!Number.isFinite(value) || Math.round(value) === 0) return 56;
  return Math.min(100, Math.max(1, Math.round(value)));
}
